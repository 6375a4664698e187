// QORIconConf.ini, the shortcut list of a version: one section per shortcut (named by a GUID)
// and the section SECTION_LNK_IN_PROGRAMS_PATH with the folder tree below Programs. The
// console's shortcut editors write it, the client's shortcut action reads it. This unit owns
// its key names.
// Failure: readers give empty text, 0 or false for missing keys; writers return false.
#pragma once

#include <string>
#include <vector>

#include "common/action_files.h"
#include "common/ini.h"

namespace qor {

// One shortcut section.
struct IconEntry {
  std::string guid;            // the section name
  std::string name;            // LNK_NAME: file name without ".lnk"
  std::string target;          // \relative\to\the\application.exe
  std::string params;
  std::string startIn;
  std::string iconFile;        // empty: the target's own icon
  int iconIndex = 0;
  std::string comment;
  bool desktop = false;
  bool quickLaunch = false;
  bool startMenu = false;
  bool programs = false;
  bool sendTo = false;
  bool inPrograms = false;     // in the folder inProgramsPath below Programs
  std::string inProgramsPath;  // \A\B\ ; a lone backslash: Programs itself
  bool deleted = false;        // LNK_DELETE: removed from all its places
};

// Every key of SECTION_LNK_IN_PROGRAMS_PATH is LNK_POSITION_LNK_IN_PROGRAMS_PATH + index.
inline constexpr const char* kIconFolderKeyPrefix = "LNK_POSITION_LNK_IN_PROGRAMS_PATH";

// The shortcut sections in file order (every section but SECTION_LNK_IN_PROGRAMS_PATH,
// compared exactly as the client does).
std::vector<std::string> IconSections(const IniFile& ini);
IconEntry ReadIconEntry(const IniFile& ini, const std::string& guid);
std::vector<IconEntry> ReadIconEntries(const IniFile& ini);
// The folder tree's values in file order, whatever their keys are called.
std::vector<std::string> ReadIconFolders(const IniFile& ini);

// Writes the entry's keys in the order the configurator saves them (into entry.guid); the
// removal mark has its own writer.
void WriteIconEntry(IniFile& ini, const IconEntry& entry);
void WriteIconDeleted(IniFile& ini, const std::string& guid, bool deleted);
// Replaces the folder section with these folders (parents before children), keys counted
// from 0.
void WriteIconFolders(IniFile& ini, const std::vector<std::string>& folders);

// The file name of a client shortcut's target decides the parameters the client passes on:
// LNK_PARAMS of the first section whose target's file name is 'program' (any case); false
// when there is none.
bool FindClientShortcutParams(const IniFile& ini, const std::string& program, std::string* params);

}  // namespace qor
