// The emulated registry hive: keys and values in memory, one text file in the machine root
// (format in platform/posix/README.md), replaced whole on every write.
#include "platform/posix/emulation/hive_p.h"

#include "platform/posix/internal_p.h"

namespace qor::platform::posix {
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


}  // namespace qor::platform::posix
