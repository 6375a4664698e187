// Machine identity, operating-system version, network identity, system directories, GUIDs.
// Failure: an empty result, or an empty optional with the reason in 'error' when asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace qor::platform {

// The Windows, system and fonts directories of the machine (created on first use).
std::string WindowsDir();
std::string SystemDir();
std::string FontsDir();

// The current user's base directory for programs' settings, with trailing separator: on
// Windows the user's application-data folder (APPDATA); here $XDG_CONFIG_HOME when it is an
// absolute path, else $APPDATA, else $HOME/.config. Empty when there is none.
std::string UserConfigDirectory();

enum class OsFamily { Win9x, NT, Other };
struct OsVersion {
  OsFamily family = OsFamily::NT;
  int major = 0;
  int minor = 0;
  int build = 0;
  std::string servicePack;  // the CSD text
};
// The running system's family and numbers (the Linux implementation reports what QOR_OS
// says, e.g. "9x:4.10.2222:A", "nt:5.1.2600:Service Pack 2"; see platform/posix/README.md).
OsVersion GetOsVersion();

std::string ComputerName();  // empty on failure
std::string UserName();      // empty on failure
// First IPv4 address of the local host name; empty when it does not resolve, 'error' saying
// why (callers log it under their own name).
std::optional<std::string> LocalIPv4Address(std::string* error = nullptr);
// The address this machine's outgoing connections leave from; empty: the system chooses.
// Only an emulated machine that shares its host with others has one of its own (the Linux
// implementation reads QOR_MACHINE_ADDRESS; see platform/posix/README.md).
std::string MachineSourceAddress();
// Caps the kernel's send buffer of a socket (its native number) at about bytes, so what a
// sender counts as sent is close to what the peer received. False when the system refuses.
bool LimitSocketSendBuffer(long long socket, int bytes);
// Adapter addresses (six bytes each) in enumeration order; loopback left out.
struct AdapterAddress { unsigned char bytes[6]; };
bool EnumAdapterAddresses(std::vector<AdapterAddress>* out);

// A new GUID in registry text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.
std::string CreateGuidText();

}  // namespace qor::platform
