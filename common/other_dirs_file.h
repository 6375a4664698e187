// QOROFile.upd: the update threads of other directories, shared by the console (which writes
// it into the upload directory) and the client (which copies the staged files into place).
// One section per thread, named by the thread's GUID. Its file and directory lists are
// record lists: records joined by "?", each record name=value items joined by "|", both with
// "*" as the quote character, and the whole text written as upper-case hexadecimal.
// Values may be of any length (the INI reader has no line limit).
#pragma once

#include <string>
#include <vector>

#include "common/ini.h"

namespace qor {

enum class UodKeyType { RecordList, Boolean };
struct UodKey {
  const char* name;
  UodKeyType type;
};
// The keys of a thread section, in the order the console writes them.
const std::vector<UodKey>& OtherDirsKeys();

struct OtherDirFile {
  std::string fileName;      // UOD_FILENAME: full path on the console's computer
  bool updateInUse = true;   // UOD_FILE_UIU: defer the copy of a file in use to the batch file
  bool moved = false;        // UOD_FILE_MFO: the console moved it into the staging folder
};
struct OtherDirDestination {
  std::string directory;     // UOD_DIRECTORYNAME: absolute path on the workstation
  bool create = false;       // UOD_DIR_CRTNW: create it with its parents before copying
};
struct OtherDirThread {
  std::string guid;  // the section name, also the staging folder's name
  std::vector<OtherDirFile> files;
  std::vector<OtherDirDestination> directories;
  bool windows = false, system = false, fonts = false;  // UOD_DIR_WINDOWS/_SYSTEM/_FONTS
};

// The hexadecimal layer: two upper-case digits per byte. Decoding takes two characters at a
// time; a pair that is not hexadecimal gives the byte 0, an odd last character is ignored.
std::string HexEncode(const std::string& bytes);
std::string HexDecode(const std::string& hex);

// A record list (records of name=value items) to and from its hexadecimal value.
using UodRecord = std::vector<std::string>;
std::string EncodeRecordList(const std::vector<UodRecord>& records);
std::vector<UodRecord> DecodeRecordList(const std::string& hexValue);
// The value of the first item called name (case-insensitive); empty when none.
std::string RecordValue(const UodRecord& record, const std::string& name);
// A flag item: an integer (non-numeric text is 0), true when its lowest byte is non-zero.
bool RecordFlag(const UodRecord& record, const std::string& name);

std::string EncodeFiles(const std::vector<OtherDirFile>& files);
std::vector<OtherDirFile> DecodeFiles(const std::string& hexValue);
std::string EncodeDirectories(const std::vector<OtherDirDestination>& dirs);
std::vector<OtherDirDestination> DecodeDirectories(const std::string& hexValue);

// The file-name part of UOD_FILENAME, whichever system's separators it was written with.
std::string ThreadFileName(const std::string& fileName);

// The data file of one directory (the upload directory or the application directory).
class OtherDirsFile {
 public:
  explicit OtherDirsFile(const std::string& path);

  const std::string& Path() const { return ini_.Path(); }
  bool Loaded() const { return ini_.Loaded(); }
  std::vector<std::string> Threads() const;  // section names in file order
  bool HasThread(const std::string& guid) const;
  OtherDirThread Read(const std::string& guid) const;

  // Each writer changes its key and writes the file at once; false when it cannot be written.
  bool WriteFiles(const std::string& guid, const std::vector<OtherDirFile>& files);
  bool WriteDirectories(const std::string& guid, const std::vector<OtherDirDestination>& dirs);
  bool WriteSystemDirectories(const std::string& guid, bool windows, bool system, bool fonts);
  bool Write(const OtherDirThread& thread);  // every key of the thread
  bool EraseThread(const std::string& guid);

 private:
  IniFile ini_;
};

}  // namespace qor
