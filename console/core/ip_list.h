// The urgent sender's address list: the three ways to load it (the digest built from the
// server's computer records, a digest file, an old plain list) and the address check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "console/core/computer_items.h"
#include "console/core/computer_list.h"

namespace qor::console {

// Exactly three dots and four groups of decimal digits, each at most 255 (blanks around
// the address are ignored).
bool IsValidIPAddress(const std::string& text);
// The address in canonical dotted form ("010.0.0.1" -> "10.0.0.1"); nullopt when invalid.
std::optional<std::string> CanonicalIPAddress(const std::string& text);

inline constexpr std::size_t kMaxIpListSize = 1000001;  // addresses in one list

struct IpList {
  std::vector<std::string> addresses;  // in load order
  std::vector<bool> valid;             // IsValidIPAddress of each
  bool namesAvailable = false;         // loaded from a digest
  std::vector<ComputerItem> digest;    // the digest's entries, when namesAvailable
  bool HasBadAddresses() const;
  // Removes the invalid addresses (from the end backwards); returns how many.
  std::size_t RemoveBadAddresses();
  // The computer name of an address: the first digest entry with exactly that address.
  std::optional<std::string> ComputerName(const std::string& address) const;
};

// Loaders; the Error ("Failed load IP file.", "Unknown file format.", or a list too long)
// when the file gives no list.
Result<IpList> LoadDigestIpList(const std::string& path);
// One address per line; lines whose first character is not a digit are skipped.
Result<IpList> LoadPlainIpList(const std::string& path);
// A digest when the file is one, otherwise a plain list.
Result<IpList> LoadAnyIpList(const std::string& path);
class TConsole;
// Builds the digest of the current application's computer records in TempDir + application
// (the console's connection settings) and loads it. The Error ("Error retrieving ip list
// file from ftp, please use manual chooise." and the reason) when it cannot be built; an
// empty list when the server holds no records.
Result<IpList> LoadIpListFromServer(TConsole& console, const ComputerListProgress& progress = {});

// Addresses one per line, the plain form the old loader reads back.
bool SavePlainIpList(const std::string& path, const std::vector<std::string>& addresses);

}  // namespace qor::console
