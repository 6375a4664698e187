// Machine identity, operating-system version, time, GUIDs, the machine root.
#pragma once

#include <string>
#include <vector>

namespace qor::platform {

// Directory that holds this emulated machine's state (QOR_PLATFORM_ROOT), with trailing
// separator; created on first use.
std::string MachineRoot();
// The Windows, system and fonts directories of the machine (created on first use).
std::string WindowsDir();
std::string SystemDir();
std::string FontsDir();

enum class OsFamily { Win9x, NT, Other };
struct OsVersion {
  OsFamily family = OsFamily::NT;
  int major = 0;
  int minor = 0;
  int build = 0;
  std::string servicePack;  // the CSD text
};
// QOR_OS ("9x:4.10.2222:A", "nt:5.1.2600:Service Pack 2") chooses the reported system;
// unset, the NT family with the running kernel's numbers and "Linux".
OsVersion GetOsVersion();

std::string ComputerName();  // empty on failure
std::string UserName();      // empty on failure
// First IPv4 address of the local host name; throws std::runtime_error when it does not
// resolve (callers log it under their own name).
std::string LocalIPv4Address();
// Adapter addresses (six bytes each) in enumeration order; loopback left out.
struct AdapterAddress { unsigned char bytes[6]; };
bool EnumAdapterAddresses(std::vector<AdapterAddress>* out);

// A new GUID in registry text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.
std::string CreateGuidText();

// Dates and times as the system holds them: days since 30 December 1899, fraction = time.
using DateTime = double;
DateTime Now();
DateTime Today();
// The machine's short date and long time formats (QOR_DATE_FORMAT, QOR_TIME_FORMAT
// override the defaults "dd.MM.yyyy" and "HH:mm:ss"; letters d, M, y, H, m, s).
std::string FormatShortDate(DateTime value);
std::string FormatLongTime(DateTime value);
std::string FormatDateTime(DateTime value);  // short date, blank, long time
// Parses a date in the short date format; false when it does not fit.
bool ParseShortDate(const std::string& text, DateTime* value);
struct DateParts { int year, month, day, hour, minute, second; };
DateParts DecodeDateTime(DateTime value);
DateTime EncodeDate(int year, int month, int day);

}  // namespace qor::platform
