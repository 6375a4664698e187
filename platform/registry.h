// The registry: keys with string and DWORD values, and the shell folders kept in it.
// Failure: false or an empty optional (RegImportFile gives the reason in 'error'); never an
// exception. A registry that cannot be read is reported by the implementation itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::platform {

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

struct RegValue {
  std::string name;
  bool isDword = false;
  std::string text;        // string data
  std::uint32_t dword = 0; // DWORD data
};

// Key paths use backslashes, without leading or trailing backslash significance
// ("Software\\Microsoft" and "\\Software\\Microsoft\\" name the same key); names compare
// without regard to case. Every write reads the hive, changes it and writes it back whole.
bool RegKeyExists(RegRoot root, const std::string& key);
bool RegCreateKey(RegRoot root, const std::string& key);
bool RegDeleteKey(RegRoot root, const std::string& key);  // with its subkeys
std::optional<std::string> RegReadString(RegRoot root, const std::string& key, const std::string& name);
std::optional<std::uint32_t> RegReadDword(RegRoot root, const std::string& key, const std::string& name);
bool RegWriteString(RegRoot root, const std::string& key, const std::string& name, const std::string& value);
bool RegWriteDword(RegRoot root, const std::string& key, const std::string& name, std::uint32_t value);
bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name);
// Values and subkeys in insertion order; empty when the key is missing.
std::vector<RegValue> RegEnumValues(RegRoot root, const std::string& key);
std::vector<std::string> RegEnumKeys(RegRoot root, const std::string& key);

// Imports a .reg file (REGEDIT4 or "Windows Registry Editor Version 5.00").
bool RegImportFile(const std::string& path, std::string* error = nullptr);

// The current user's shell folders ("Desktop", "AppData", "SendTo", "Start Menu",
// "Programs", ...) from "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
// with defaults made on first use.
std::string ShellFolder(const std::string& name);
inline constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace qor::platform
