#include "console/core/list_editors.h"

#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console {
namespace {

// Splits a chosen file (backslashes or the native separator) into directory (with its
// trailing separator) and name.
void SplitChosen(const std::string& file, std::string* dir, std::string* name) {
  const auto cut = file.find_last_of("\\/");
  *dir = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  *name = cut == std::string::npos ? file : file.substr(cut + 1);
}

}  // namespace

std::string AddRegFile(std::vector<std::string>& list, const std::string& chosenFile) {
  std::string dir, name;
  SplitChosen(chosenFile, &dir, &name);
  for (const auto& e : list)
    if (SameText(e, name)) return kFileIsInList;
  list.push_back(name);
  return {};
}

std::string DllOcxRelativePath(const std::string& chosenFile, const std::string& uploadDir) {
  std::string dir, name;
  SplitChosen(chosenFile, &dir, &name);
  const std::string rel = RemovePathPrefix(dir, uploadDir);
  // Inside the upload directory the path goes into the list in the system's own form.
  return rel == dir ? chosenFile : platform::FilePath(rel) + name;
}

std::string AddDllOcx(std::vector<DllOcxEntry>& list, const std::string& chosenFile, const std::string& uploadDir,
                      int osMask) {
  const std::string path = DllOcxRelativePath(chosenFile, uploadDir);
  for (const auto& e : list)
    if (SameText(e.path, path)) return kFileIsInList;
  list.push_back({path, osMask});
  return {};
}

}  // namespace qor::console
