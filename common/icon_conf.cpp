/*
 * Maps each shortcut section of the icon configuration onto an IconEntry and back through an
 * IniFile, and keeps all its key names in one place. Readers treat every section except the folder
 * section as a shortcut, and a missing key gives empty text, 0 or false. Writers go key by key
 * through IniFile::WriteString, so with autoflush on, each key is its own file write. The deletion
 * mark is read with the entry but written only by WriteIconDeleted.
 */
#include "common/icon_conf.h"

#include "common/text.h"

namespace qor {
namespace {

// These key names are used for both reading and writing, so renaming one here changes the file
// format itself.
constexpr const char* kName = "LNK_NAME";
constexpr const char* kTarget = "LNK_TARGET";
constexpr const char* kParams = "LNK_PARAMS";
constexpr const char* kStartIn = "LNK_START_IN";
constexpr const char* kIconFile = "LNK_SHORTCUT_ICON_FILE";
constexpr const char* kIconIndex = "LNK_SHORTCUT_ICON_INDEX";
constexpr const char* kComment = "LNK_COMMENT";
constexpr const char* kDesktop = "LNK_POSITION_DESKTOP";
constexpr const char* kQuickLaunch = "LNK_POSITION_QUICKLAUNCH";
constexpr const char* kStartMenu = "LNK_POSITION_STARTMENU";
constexpr const char* kPrograms = "LNK_POSITION_PROGRAMS";
constexpr const char* kSendTo = "LNK_POSITION_SENDTO";
constexpr const char* kInPrograms = "LNK_POSITION_LNK_IN_PROGRAMS";
constexpr const char* kInProgramsPath = "LNK_POSITION_LNK_IN_PROGRAMS_PATH";
constexpr const char* kDelete = "LNK_DELETE";

// The part after the last backslash (or slash).
std::string LastComponent(const std::string& path) {
  // find_last_of accepts either separator, so "\A\b.exe" and "A/b.exe" both give "b.exe". A path
  // with no separator comes back whole, and a trailing separator gives "".
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<std::string> IconSections(const IniFile& ini) {
  std::vector<std::string> out;
  // std::string != const char* compares exactly, with no case folding, unlike the merging done
  // inside Sections().
  for (const auto& s : ini.Sections())
    if (s != kIconProgramsSection) out.push_back(s);
  return out;
}

IconEntry ReadIconEntry(const IniFile& ini, const std::string& guid) {
  IconEntry e;
  e.guid = guid;
  e.name = ini.ReadString(guid, kName, "");
  e.target = ini.ReadString(guid, kTarget, "");
  e.params = ini.ReadString(guid, kParams, "");
  e.startIn = ini.ReadString(guid, kStartIn, "");
  e.iconFile = ini.ReadString(guid, kIconFile, "");
  e.iconIndex = static_cast<int>(ini.ReadInteger(guid, kIconIndex, 0));
  e.comment = ini.ReadString(guid, kComment, "");
  e.desktop = ini.ReadBool(guid, kDesktop, false);
  e.quickLaunch = ini.ReadBool(guid, kQuickLaunch, false);
  e.startMenu = ini.ReadBool(guid, kStartMenu, false);
  e.programs = ini.ReadBool(guid, kPrograms, false);
  e.sendTo = ini.ReadBool(guid, kSendTo, false);
  e.inPrograms = ini.ReadBool(guid, kInPrograms, false);
  e.inProgramsPath = ini.ReadString(guid, kInProgramsPath, "");
  // The deletion mark is read here, but WriteIconEntry leaves it alone; only WriteIconDeleted
  // changes it.
  e.deleted = ini.ReadBool(guid, kDelete, false);
  return e;
}

std::vector<IconEntry> ReadIconEntries(const IniFile& ini) {
  std::vector<IconEntry> out;
  for (const auto& s : IconSections(ini)) out.push_back(ReadIconEntry(ini, s));
  return out;
}

std::vector<std::string> ReadIconFolders(const IniFile& ini) {
  std::vector<std::string> out;
  // Values follow the order Keys returns, which is first appearance in the file. A key repeated in
  // another case is listed once, and the value of its first line is read.
  for (const auto& k : ini.Keys(kIconProgramsSection)) out.push_back(ini.ReadString(kIconProgramsSection, k, ""));
  return out;
}

void WriteIconEntry(IniFile& ini, const IconEntry& e) {
  // Keys go into section e.guid, which is appended at the end of the file when missing. A value
  // holding a line break is refused by WriteString, so that key keeps its old text.
  const std::string& s = e.guid;
  ini.WriteString(s, kName, e.name);
  ini.WriteString(s, kTarget, e.target);
  ini.WriteString(s, kParams, e.params);
  ini.WriteString(s, kStartIn, e.startIn);
  ini.WriteString(s, kIconFile, e.iconFile);
  ini.WriteInteger(s, kIconIndex, e.iconIndex);
  ini.WriteString(s, kComment, e.comment);
  ini.WriteBool(s, kDesktop, e.desktop);
  ini.WriteBool(s, kQuickLaunch, e.quickLaunch);
  ini.WriteBool(s, kStartMenu, e.startMenu);
  ini.WriteBool(s, kPrograms, e.programs);
  ini.WriteBool(s, kSendTo, e.sendTo);
  ini.WriteBool(s, kInPrograms, e.inPrograms);
  ini.WriteString(s, kInProgramsPath, e.inProgramsPath);
}

void WriteIconDeleted(IniFile& ini, const std::string& guid, bool deleted) { ini.WriteBool(guid, kDelete, deleted); }

void WriteIconFolders(IniFile& ini, const std::vector<std::string>& folders) {
  // Erasing first drops stale keys beyond the new count. For example, two folders leave exactly
  // the prefix plus "0" and "1" in a fresh section at the end of the file.
  ini.EraseSection(kIconProgramsSection);
  for (std::size_t i = 0; i < folders.size(); ++i)
    ini.WriteString(kIconProgramsSection, kIconFolderKeyPrefix + std::to_string(i), folders[i]);
}

bool FindClientShortcutParams(const IniFile& ini, const std::string& program, std::string* params) {
  for (const std::string& section : ini.Sections()) {
    // Sections are scanned in file order and the first match wins. Example: target
    // "\bin\client.exe" yields "client.exe", which is then compared with SameText against program.
    if (SameText(LastComponent(ini.ReadString(section, kTarget, "")), program)) {
      *params = ini.ReadString(section, kParams, "");
      return true;
    }
  }
  return false;
}

}  // namespace qor
