// The registry on Linux: the emulated hive, read and changed under its lock; the shell
// folders seeded in the machine root.
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/posix/emulation/hive_p.h"
#include "platform/posix/internal_p.h"
#include "platform/system.h"

namespace qor::platform {
namespace {

using posix::Hive;
using posix::HiveKey;
using posix::RootLock;

// Damage is reported on standard error only; the caller then returns its empty or false result.
void ReportDamage(const std::string& operation, const std::string& error) {
  std::cerr << "Registry." << operation << " - " << error << std::endl;
}

// Runs a read of the hive under the shared lock.
template <typename Fn>
auto ReadHive(const char* operation, Fn fn) -> decltype(fn(std::declval<Hive&>())) {
  // The shared lock lets several readers load the hive at once while excluding a writer between
  // its load and save.
  RootLock lock("registry", false);
  Hive hive;
  std::string error;
  if (!posix::LoadHive(&hive, &error)) {
    ReportDamage(operation, error);
    // On a load failure the result is value-initialized: false, std::nullopt or an empty vector,
    // depending on what fn returns.
    return decltype(fn(hive))();
  }
  return fn(hive);
}

// Runs a change of the hive under the exclusive lock; the hive is written when fn says so.
template <typename Fn>
bool ChangeHive(const char* operation, Fn fn) {
  // The exclusive lock spans load, change and save, so two writers cannot each load the old hive
  // and overwrite the other's change.
  RootLock lock("registry", true);
  Hive hive;
  std::string error;
  if (!posix::LoadHive(&hive, &error)) {
    ReportDamage(operation, error);  // a damaged hive is kept as it is, never overwritten
    return false;
  }
  bool changed = false;
  // fn returning false ends without saving and reports failure, whatever it already changed in
  // memory.
  if (!fn(hive, &changed)) return false;
  // An unchanged hive is not written again and still counts as success.
  return !changed || posix::SaveHive(hive);
}

}  // namespace

bool RegKeyExists(RegRoot root, const std::string& key) {
  return ReadHive("RegKeyExists", [&](Hive& h) { return h.Walk(root, key, false) != nullptr; });
}

bool RegCreateKey(RegRoot root, const std::string& key) {
  return ChangeHive("RegCreateKey", [&](Hive& h, bool* changed) {
    // An existing key is left alone, so creating it again costs no write.
    if (h.Walk(root, key, false) == nullptr) {
      h.Walk(root, key, true);
      *changed = true;
    }
    return true;
  });
}

bool RegDeleteKey(RegRoot root, const std::string& key) {
  return ChangeHive("RegDeleteKey", [&](Hive& h, bool* changed) {
    *changed = h.Delete(root, key);
    return *changed;
  });
}

std::optional<std::string> RegReadString(RegRoot root, const std::string& key, const std::string& name) {
  return ReadHive("RegReadString", [&](Hive& h) -> std::optional<std::string> {
    HiveKey* k = h.Walk(root, key, false);
    RegValue* v = k == nullptr ? nullptr : k->FindValue(name);
    // A value stored as a DWORD is treated as absent when read as a string, and the reverse in
    // RegReadDword.
    if (v == nullptr || v->isDword) return std::nullopt;
    return v->text;
  });
}

std::optional<std::uint32_t> RegReadDword(RegRoot root, const std::string& key, const std::string& name) {
  return ReadHive("RegReadDword", [&](Hive& h) -> std::optional<std::uint32_t> {
    HiveKey* k = h.Walk(root, key, false);
    RegValue* v = k == nullptr ? nullptr : k->FindValue(name);
    if (v == nullptr || !v->isDword) return std::nullopt;
    return v->dword;
  });
}

bool RegWriteString(RegRoot root, const std::string& key, const std::string& name, const std::string& value) {
  return ChangeHive("RegWriteString", [&](Hive& h, bool* changed) {
    RegValue v;
    v.name = name;
    v.text = value;
    // Walk with create=true makes every missing key on the path, so writing a value never fails
    // for want of its key.
    h.Walk(root, key, true)->SetValue(v);
    *changed = true;
    return true;
  });
}

bool RegWriteDword(RegRoot root, const std::string& key, const std::string& name, std::uint32_t value) {
  return ChangeHive("RegWriteDword", [&](Hive& h, bool* changed) {
    RegValue v;
    v.name = name;
    v.isDword = true;
    v.dword = value;
    h.Walk(root, key, true)->SetValue(v);
    *changed = true;
    return true;
  });
}

bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  return ChangeHive("RegDeleteValue", [&](Hive& h, bool* changed) {
    HiveKey* k = h.Walk(root, key, false);
    *changed = k != nullptr && k->DeleteValue(name);
    return *changed;
  });
}

std::vector<RegValue> RegEnumValues(RegRoot root, const std::string& key) {
  return ReadHive("RegEnumValues", [&](Hive& h) {
    HiveKey* k = h.Walk(root, key, false);
    // A missing key gives an empty list, the same as a key without values.
    return k == nullptr ? std::vector<RegValue>() : k->values;
  });
}

std::vector<std::string> RegEnumKeys(RegRoot root, const std::string& key) {
  return ReadHive("RegEnumKeys", [&](Hive& h) {
    std::vector<std::string> names;
    if (HiveKey* k = h.Walk(root, key, false))
      for (const auto& sub : k->subkeys) names.push_back(sub->name);
    return names;
  });
}

bool RegImportFile(const std::string& path, std::string* error) {
  std::string bytes;
  // The file is read before the hive lock is taken, so a slow or large file does not hold up other
  // programs.
  if (!posix::ReadFile(path, &bytes) || !FileExists(path)) {
    if (error != nullptr) *error = "Cannot read " + path;
    return false;
  }
  std::string message;
  bool applied = false;
  const bool saved = ChangeHive("RegImportFile", [&](Hive& h, bool* changed) {
    applied = posix::ApplyRegFile(&h, bytes, &message);
    // A registry file with bad lines still imports its good ones; a file that is no
    // registry file changes nothing.
    *changed = applied || message.rfind("not a registry file", 0) != 0;
    return true;
  });
  // Without a message from the import, a failed save gets its own text.
  if (!saved && message.empty()) message = "Cannot write the registry hive";
  if (error != nullptr) *error = message;
  // Success needs both a saved hive and a fully applied file; error receives the import's message
  // in either case.
  return saved && applied;
}

namespace {

struct FolderDefault {
  const char* name;
  const char* relative;  // below the user's profile directory
};

// The shell folders of a Windows XP profile; "Documents and Settings" keeps the blanks in
// the paths that the programs meet on Windows.
constexpr FolderDefault kUserFolders[] = {
    {"Desktop", "Desktop"},
    {"AppData", "Application Data"},
    {"SendTo", "SendTo"},
    {"Start Menu", "Start Menu"},
    {"Programs", "Start Menu/Programs"},
    {"Startup", "Start Menu/Programs/Startup"},
    {"Favorites", "Favorites"},
    {"Personal", "My Documents"},
    {"Recent", "Recent"},
    {"Templates", "Templates"},
    {"NetHood", "NetHood"},
    {"PrintHood", "PrintHood"},
    {"Cookies", "Cookies"},
    {"Local AppData", "Local Settings/Application Data"},
    {"History", "Local Settings/History"},
    {"Cache", "Local Settings/Temporary Internet Files"},
};
// The common folders are seeded under HKEY_LOCAL_MACHINE with the "All Users" profile.
constexpr FolderDefault kCommonFolders[] = {
    {"Common Desktop", "Desktop"},
    {"Common Start Menu", "Start Menu"},
    {"Common Programs", "Start Menu/Programs"},
    {"Common Startup", "Start Menu/Programs/Startup"},
    {"Common AppData", "Application Data"},
    {"Common Documents", "Documents"},
    {"Common Favorites", "Favorites"},
};
// Quick Launch has no registry value; ShellFolder appends this path to the AppData folder.
constexpr const char* kQuickLaunch = "Microsoft/Internet Explorer/Quick Launch";

std::string ProfileDir(const std::string& user) {
  // MachineRoot() is concatenated directly, so its value ends in a separator.
  return posix::MachineRoot() + "Documents and Settings/" + user + "/";
}

// Writes every missing default value of the shell-folder keys and creates its directory.
void SeedShellFolders() {
  // Without a user name the profile directory is "Documents and Settings/User/".
  const std::string user = UserName().empty() ? "User" : UserName();
  std::vector<std::string> dirs;
  ChangeHive("ShellFolder", [&](Hive& h, bool* changed) {
    auto seed = [&](RegRoot root, const FolderDefault* begin, const FolderDefault* end,
                    const std::string& profile) {
      HiveKey* key = h.Walk(root, kShellFoldersKey, true);
      for (const FolderDefault* f = begin; f != end; ++f) {
        // Only missing values are written, so a folder the user has moved keeps its value.
        if (key->FindValue(f->name) != nullptr) continue;
        RegValue v;
        v.name = f->name;
        v.text = profile + f->relative;
        key->SetValue(v);
        // The directories are collected here and created only after the hive lock is released.
        dirs.push_back(v.text);
        *changed = true;
      }
    };
    seed(RegRoot::CurrentUser, std::begin(kUserFolders), std::end(kUserFolders), ProfileDir(user));
    seed(RegRoot::LocalMachine, std::begin(kCommonFolders), std::end(kCommonFolders),
         ProfileDir("All Users"));
    // The key exists here because the first seed call created it with create=true.
    HiveKey* key = h.Walk(RegRoot::CurrentUser, kShellFoldersKey, false);
    if (key->FindValue("Fonts") == nullptr) {
      RegValue v;
      v.name = "Fonts";
      v.text = ExcludeTrailingDelim(FontsDir());
      key->SetValue(v);
      *changed = true;
    }
    return true;
  });
  // Each directory is made from a value seeded in this run; folders whose values already existed
  // are not created here.
  for (const auto& dir : dirs) ForceDirectories(dir);
}

}  // namespace

std::string ShellFolder(const std::string& name) {
  // Common folders live under HKEY_LOCAL_MACHINE, as on Windows.
  const bool common = posix::UpperAscii(name).rfind("COMMON ", 0) == 0;
  const RegRoot root = common ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  if (posix::SameTextAscii(name, "Quick Launch")) {
    const std::string appData = ShellFolder("AppData");
    // Without an AppData folder there is no Quick Launch folder either.
    if (appData.empty()) return {};
    const std::string dir = IncludeTrailingDelim(appData) + kQuickLaunch;
    ForceDirectories(dir);
    return dir;
  }
  auto value = RegReadString(root, kShellFoldersKey, name);
  if (!value) {
    // A missing value triggers seeding of all defaults, then one more read; a name with no default
    // still yields an empty string.
    SeedShellFolders();
    value = RegReadString(root, kShellFoldersKey, name);
  }
  if (!value || value->empty()) return {};
  // A folder named in the registry is created on first use, so callers may write into it at once.
  if (!DirectoryExists(*value)) ForceDirectories(*value);
  return *value;
}

}  // namespace qor::platform
