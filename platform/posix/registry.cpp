// The registry on Linux: one hive file in the machine root, changed under a lock and
// replaced whole on every write.
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/files.h"
#include "platform/posix/hive.h"
#include "platform/posix/internal.h"
#include "platform/system.h"

namespace qor::platform {
namespace posix {
namespace {

constexpr const char* kHiveHeader = "QOR-HIVE 1";


std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    fields.push_back(UnescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

void WriteKey(const HiveKey& key, const std::string& pathLine, std::string* out) {
  *out += "K" + pathLine + "\n";
  for (const auto& v : key.values) {
    if (v.isDword)
      *out += "D\t" + EscapeField(v.name) + "\t" + std::to_string(v.dword) + "\n";
    else
      *out += "S\t" + EscapeField(v.name) + "\t" + EscapeField(v.text) + "\n";
  }
  for (const auto& sub : key.subkeys) WriteKey(*sub, pathLine + "\t" + EscapeField(sub->name), out);
}

std::string HivePath() { return RootFile("registry.hive"); }

}  // namespace

HiveKey* HiveKey::Find(const std::string& child) const {
  for (const auto& k : subkeys)
    if (SameTextAscii(k->name, child)) return k.get();
  return nullptr;
}

HiveKey* HiveKey::FindOrAdd(const std::string& child) {
  if (HiveKey* k = Find(child)) return k;
  subkeys.push_back(std::make_unique<HiveKey>());
  subkeys.back()->name = child;
  return subkeys.back().get();
}

RegValue* HiveKey::FindValue(const std::string& valueName) {
  for (auto& v : values)
    if (SameTextAscii(v.name, valueName)) return &v;
  return nullptr;
}

void HiveKey::SetValue(const RegValue& value) {
  if (RegValue* v = FindValue(value.name)) {
    const std::string keptName = v->name;
    *v = value;
    v->name = keptName;
    return;
  }
  values.push_back(value);
}

bool HiveKey::DeleteValue(const std::string& valueName) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (SameTextAscii(it->name, valueName)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

bool HiveKey::DeleteSubkey(const std::string& child) {
  for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
    if (SameTextAscii((*it)->name, child)) {
      subkeys.erase(it);
      return true;
    }
  }
  return false;
}

HiveKey* Hive::Walk(RegRoot root, const std::string& path, bool create) {
  HiveKey* key = &Root(root);
  for (const auto& level : SplitKeyPath(path)) {
    key = create ? key->FindOrAdd(level) : key->Find(level);
    if (key == nullptr) return nullptr;
  }
  return key;
}

bool Hive::Delete(RegRoot root, const std::string& path) {
  auto levels = SplitKeyPath(path);
  if (levels.empty()) return false;  // a root key cannot be deleted
  const std::string last = levels.back();
  levels.pop_back();
  HiveKey* parent = &Root(root);
  for (const auto& level : levels) {
    parent = parent->Find(level);
    if (parent == nullptr) return false;
  }
  return parent->DeleteSubkey(last);
}

std::vector<std::string> SplitKeyPath(const std::string& path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('\\', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) levels.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return levels;
}

const char* RootName(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "";
}

bool RootFromName(const std::string& name, RegRoot* root) {
  const std::string n = UpperAscii(Trim(name));
  if (n == "HKEY_CURRENT_USER" || n == "HKCU") *root = RegRoot::CurrentUser;
  else if (n == "HKEY_LOCAL_MACHINE" || n == "HKLM") *root = RegRoot::LocalMachine;
  else if (n == "HKEY_CLASSES_ROOT" || n == "HKCR") *root = RegRoot::ClassesRoot;
  else return false;
  return true;
}

bool LoadHive(Hive* hive, std::string* error) {
  for (int i = 0; i < 3; ++i) hive->roots[i] = HiveKey{RootName(static_cast<RegRoot>(i)), {}, {}};
  std::string text;
  if (!ReadFile(HivePath(), &text)) return true;  // no hive yet: an empty registry
  const auto lines = SplitLines(text);
  if (lines.empty() || lines[0] != kHiveHeader) {
    *error = "hive file " + HivePath() + " has no valid header";
    return false;
  }
  HiveKey* current = nullptr;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.empty()) continue;
    const auto fields = SplitTabs(line.substr(1));
    bool ok = false;
    if (line[0] == 'K' && fields.size() >= 2) {
      RegRoot root;
      if (RootFromName(fields[1], &root)) {
        current = &hive->Root(root);
        for (std::size_t i = 2; i < fields.size(); ++i) current = current->FindOrAdd(fields[i]);
        ok = true;
      }
    } else if ((line[0] == 'S' || line[0] == 'D') && fields.size() == 3 && current != nullptr) {
      RegValue v;
      v.name = fields[1];
      v.isDword = line[0] == 'D';
      if (v.isDword)
        v.dword = static_cast<std::uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 10));
      else
        v.text = fields[2];
      current->SetValue(v);
      ok = true;
    }
    if (!ok) {
      *error = "hive file " + HivePath() + " is damaged at line " + std::to_string(n + 1);
      return false;
    }
  }
  return true;
}

bool SaveHive(const Hive& hive) {
  std::string text = std::string(kHiveHeader) + "\n";
  for (const auto& root : hive.roots) WriteKey(root, "\t" + root.name, &text);
  return ReplaceFile(HivePath(), text, 0600);
}

}  // namespace posix

namespace {

using posix::Hive;
using posix::HiveKey;
using posix::RootLock;

void ReportDamage(const std::string& operation, const std::string& error) {
  std::cerr << "Registry." << operation << " - " << error << std::endl;
}

// Runs a read of the hive under the shared lock.
template <typename Fn>
auto ReadHive(const char* operation, Fn fn) -> decltype(fn(std::declval<Hive&>())) {
  RootLock lock("registry", false);
  Hive hive;
  std::string error;
  if (!posix::LoadHive(&hive, &error)) {
    ReportDamage(operation, error);
    return decltype(fn(hive))();
  }
  return fn(hive);
}

// Runs a change of the hive under the exclusive lock; the hive is written when fn says so.
template <typename Fn>
bool ChangeHive(const char* operation, Fn fn) {
  RootLock lock("registry", true);
  Hive hive;
  std::string error;
  if (!posix::LoadHive(&hive, &error)) {
    ReportDamage(operation, error);  // a damaged hive is kept as it is, never overwritten
    return false;
  }
  bool changed = false;
  if (!fn(hive, &changed)) return false;
  return !changed || posix::SaveHive(hive);
}

}  // namespace

bool RegKeyExists(RegRoot root, const std::string& key) {
  return ReadHive("RegKeyExists", [&](Hive& h) { return h.Walk(root, key, false) != nullptr; });
}

bool RegCreateKey(RegRoot root, const std::string& key) {
  return ChangeHive("RegCreateKey", [&](Hive& h, bool* changed) {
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
  if (!saved && message.empty()) message = "Cannot write the registry hive";
  if (error != nullptr) *error = message;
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
constexpr FolderDefault kCommonFolders[] = {
    {"Common Desktop", "Desktop"},
    {"Common Start Menu", "Start Menu"},
    {"Common Programs", "Start Menu/Programs"},
    {"Common Startup", "Start Menu/Programs/Startup"},
    {"Common AppData", "Application Data"},
    {"Common Documents", "Documents"},
    {"Common Favorites", "Favorites"},
};
constexpr const char* kQuickLaunch = "Microsoft/Internet Explorer/Quick Launch";

std::string ProfileDir(const std::string& user) {
  return MachineRoot() + "Documents and Settings/" + user + "/";
}

// Writes every missing default value of the shell-folder keys and creates its directory.
void SeedShellFolders() {
  const std::string user = UserName().empty() ? "User" : UserName();
  std::vector<std::string> dirs;
  ChangeHive("ShellFolder", [&](Hive& h, bool* changed) {
    auto seed = [&](RegRoot root, const FolderDefault* begin, const FolderDefault* end,
                    const std::string& profile) {
      HiveKey* key = h.Walk(root, kShellFoldersKey, true);
      for (const FolderDefault* f = begin; f != end; ++f) {
        if (key->FindValue(f->name) != nullptr) continue;
        RegValue v;
        v.name = f->name;
        v.text = profile + f->relative;
        key->SetValue(v);
        dirs.push_back(v.text);
        *changed = true;
      }
    };
    seed(RegRoot::CurrentUser, std::begin(kUserFolders), std::end(kUserFolders), ProfileDir(user));
    seed(RegRoot::LocalMachine, std::begin(kCommonFolders), std::end(kCommonFolders),
         ProfileDir("All Users"));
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
  for (const auto& dir : dirs) ForceDirectories(dir);
}

}  // namespace

std::string ShellFolder(const std::string& name) {
  // Common folders live under HKEY_LOCAL_MACHINE, as on Windows.
  const bool common = posix::UpperAscii(name).rfind("COMMON ", 0) == 0;
  const RegRoot root = common ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  if (posix::SameTextAscii(name, "Quick Launch")) {
    const std::string appData = ShellFolder("AppData");
    if (appData.empty()) return {};
    const std::string dir = IncludeTrailingDelim(appData) + kQuickLaunch;
    ForceDirectories(dir);
    return dir;
  }
  auto value = RegReadString(root, kShellFoldersKey, name);
  if (!value) {
    SeedShellFolders();
    value = RegReadString(root, kShellFoldersKey, name);
  }
  if (!value || value->empty()) return {};
  if (!DirectoryExists(*value)) ForceDirectories(*value);
  return *value;
}

}  // namespace qor::platform
