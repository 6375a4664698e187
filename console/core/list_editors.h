// The registry-file and DLL/OCX list editors without their windows: the in-memory lists the
// version generator writes as QORRegImp.rif and QORDllOcx.rif, and the checks the windows
// make. Each function returns the text of the information box a window shows, empty when
// the list changed.
#pragma once

#include <string>
#include <vector>

#include "common/dll_ocx_list.h"

namespace qor::console {

inline constexpr const char* kFileIsInList = "File is in list.";
inline constexpr const char* kSelectFileInList = "Please select file in list.";
inline constexpr const char* kRemoveFromListQuestion = "Do you want remove selected file from list?";

// Add file: the chosen file's bare name, unless that name is listed (any case).
std::string AddRegFile(std::vector<std::string>& list, const std::string& chosenFile);
// Add file: the library's path relative to the upload directory (RemovePathPrefix of its
// directory, then its name) with the OS selector's mask, unless that path is listed.
std::string AddDllOcx(std::vector<DllOcxEntry>& list, const std::string& chosenFile, const std::string& uploadDir,
                      int osMask);
// The relative path a chosen library gets ("\ocx\grid.ocx"); the full path outside uploadDir.
std::string DllOcxRelativePath(const std::string& chosenFile, const std::string& uploadDir);
// The list an editor and the generator start from: the upload directory's QORRegImp.rif or
// QORDllOcx.rif (uploadDir with its trailing separator). No entries when the file is missing;
// false with *error set when it exists but cannot be read.
bool LoadRegImpList(const std::string& uploadDir, std::vector<std::string>* list, std::string* error);
bool LoadDllOcxList(const std::string& uploadDir, std::vector<DllOcxEntry>* list, std::string* error);
// The editors' Exit: the list into its file in the upload directory (CR LF lines); an emptied
// list takes the file away. False with *error set when it cannot be written.
bool SaveRegImpList(const std::string& uploadDir, const std::vector<std::string>& list, std::string* error);
bool SaveDllOcxList(const std::string& uploadDir, const std::vector<DllOcxEntry>& list, std::string* error);
// Remove: kSelectFileInList without a row (index < 0 or past the end); otherwise the row
// goes (the window has asked kRemoveFromListQuestion before).
template <class T>
std::string RemoveListRow(std::vector<T>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return kSelectFileInList;
  list.erase(list.begin() + index);
  return {};
}

}  // namespace qor::console
