// The emulated registry hive in memory and on disk (private to the Linux implementation).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace qor::platform::posix {

struct HiveKey {
  std::string name;
  std::vector<RegValue> values;                   // insertion order
  std::vector<std::unique_ptr<HiveKey>> subkeys;  // insertion order

  HiveKey* Find(const std::string& child) const;  // case-insensitive
  HiveKey* FindOrAdd(const std::string& child);
  RegValue* FindValue(const std::string& valueName);
  void SetValue(const RegValue& value);  // replaces in place or appends
  bool DeleteValue(const std::string& valueName);
  bool DeleteSubkey(const std::string& child);
};

struct Hive {
  HiveKey roots[3];  // indexed by RegRoot
  HiveKey& Root(RegRoot root) { return roots[static_cast<int>(root)]; }
  // The key at a backslash path; nullptr when a level is missing (create: add them).
  HiveKey* Walk(RegRoot root, const std::string& path, bool create);
  bool Delete(RegRoot root, const std::string& path);
};

// The key path's levels without empty parts ("\\a\\b\\" -> a, b).
std::vector<std::string> SplitKeyPath(const std::string& path);
const char* RootName(RegRoot root);
bool RootFromName(const std::string& name, RegRoot* root);

// Loads the machine's hive (an absent file is an empty hive). False when the file is damaged:
// then nothing may be written over it; 'error' says why.
bool LoadHive(Hive* hive, std::string* error);
bool SaveHive(const Hive& hive);

// Applies the text of a .reg file to the hive; false (with 'error') when the file is not a
// registry file or some of its lines could not be applied (the others are).
bool ApplyRegFile(Hive* hive, const std::string& bytes, std::string* error);

}  // namespace qor::platform::posix
