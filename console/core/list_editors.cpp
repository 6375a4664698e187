/*
 * Edits the two upload-directory lists behind the registry-file and DLL/OCX editors. The load
 * functions read a list file into memory, the add and remove helpers change the in-memory vector,
 * and the save functions write it back. Loading and saving both go through LoadLines and
 * SaveLines. These treat a missing file as an empty list and an empty list as a file to remove, so
 * loading after saving an emptied list gives no entries again.
 */
#include "console/core/list_editors.h"

#include "common/action_files.h"
#include "common/list_file.h"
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

// The non-blank lines of a list file; none when it is missing.
bool LoadLines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
  lines->clear();
  // A missing path is an empty list, not an error; *error is set only when a path that is present
  // cannot be read.
  if (!platform::FileExists(path) && !platform::DirectoryExists(path)) return true;
  std::vector<std::string> all;
  if (!ReadListFile(path, &all)) {
    *error = "Cannot read " + path;
    return false;
  }
  for (const auto& l : all)
    if (!Trim(l).empty()) lines->push_back(Trim(l));
  return true;
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
  // An emptied list removes the file, and a delete that fails still counts as saved when the file
  // is already gone.
  const bool saved = lines.empty() ? platform::DeleteFile(path) || !platform::FileExists(path)
                                   : WriteListFile(path, lines);
  if (!saved) *error = "Cannot write " + path;
  return saved;
}

}  // namespace

bool SaveRegImpList(const std::string& uploadDir, const std::vector<std::string>& list, std::string* error) {
  return SaveLines(uploadDir + kRegImpListFile, list, error);
}

bool SaveDllOcxList(const std::string& uploadDir, const std::vector<DllOcxEntry>& list, std::string* error) {
  std::vector<std::string> lines;
  for (const auto& e : list) lines.push_back(FormatDllOcxLine(e));
  return SaveLines(uploadDir + kDllOcxListFile, lines, error);
}

bool LoadRegImpList(const std::string& uploadDir, std::vector<std::string>* list, std::string* error) {
  return LoadLines(uploadDir + kRegImpListFile, list, error);
}

bool LoadDllOcxList(const std::string& uploadDir, std::vector<DllOcxEntry>* list, std::string* error) {
  std::vector<std::string> lines;
  // The list is cleared first, so a failed load leaves the caller with no entries.
  list->clear();
  if (!LoadLines(uploadDir + kDllOcxListFile, &lines, error)) return false;
  for (const auto& l : lines) {
    DllOcxEntry e = ParseDllOcxLine(l);
    // A line without its mask keeps its text, so that the generator's refusal names it.
    if (e.path.empty()) e.path = l;
    list->push_back(e);
  }
  return true;
}

std::string AddRegFile(std::vector<std::string>& list, const std::string& chosenFile) {
  std::string dir, name;
  SplitChosen(chosenFile, &dir, &name);
  // Duplicates are judged by bare name only, so the same name chosen from two directories is
  // refused the second time and the list stays unchanged.
  for (const auto& e : list)
    if (SameText(e, name)) return kFileIsInList;
  list.push_back(name);
  return {};
}

std::string DllOcxRelativePath(const std::string& chosenFile, const std::string& uploadDir) {
  std::string dir, name;
  SplitChosen(chosenFile, &dir, &name);
  // When RemovePathPrefix hands the directory back unchanged, the file counts as outside uploadDir
  // and keeps its full chosen path.
  const std::string rel = RemovePathPrefix(dir, uploadDir);
  // Inside the upload directory the path goes into the list in the system's own form.
  return rel == dir ? chosenFile : platform::FilePath(rel) + name;
}

std::string AddDllOcx(std::vector<DllOcxEntry>& list, const std::string& chosenFile, const std::string& uploadDir,
                      int osMask) {
  const std::string path = DllOcxRelativePath(chosenFile, uploadDir);
  // The comparison runs on the relative path, so the same library chosen twice gives the same path
  // and is refused.
  for (const auto& e : list)
    if (SameText(e.path, path)) return kFileIsInList;
  list.push_back({path, osMask});
  return {};
}

}  // namespace qor::console
