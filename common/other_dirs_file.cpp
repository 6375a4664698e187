/*
 * Stores one section per update thread in an IniFile and converts its lists to and from text. A
 * list is encoded in two layers: each record's name=value items are joined with '|' and the
 * records with '?', both quoting with '*', and the result is written as upper-case hex. Decoding
 * undoes the layers in reverse and looks items up by name. The three directory flags are plain INI
 * booleans. Writers that set several keys turn auto flush off, so the file is written only once.
 */
#include "common/other_dirs_file.h"

#include "common/text.h"

namespace qor {
namespace {

// These names are the text stored in the file; a changed name no longer finds values already
// written.
constexpr const char* kFileData = "UOD_FILE_DATA";
constexpr const char* kDirData = "UOD_DIRECTORIE_DATA";
constexpr const char* kDirWindows = "UOD_DIR_WINDOWS";
constexpr const char* kDirSystem = "UOD_DIR_SYSTEM";
constexpr const char* kDirFonts = "UOD_DIR_FONTS";
constexpr const char* kFileName = "UOD_FILENAME";
constexpr const char* kFileUiu = "UOD_FILE_UIU";
constexpr const char* kFileMfo = "UOD_FILE_MFO";
constexpr const char* kDirName = "UOD_DIRECTORYNAME";
constexpr const char* kDirCreate = "UOD_DIR_CRTNW";

constexpr char kRecordDelimiter = '?';
constexpr char kItemDelimiter = '|';
constexpr char kQuote = '*';

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Flag writes "1" or "0", which RecordFlag reads back as true or false.
std::string Item(const char* name, const std::string& value) { return std::string(name) + "=" + value; }
std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

const std::vector<UodKey>& OtherDirsKeys() {
  static const std::vector<UodKey> keys = {
      {kFileData, UodKeyType::RecordList}, {kDirData, UodKeyType::RecordList},
      {kDirWindows, UodKeyType::Boolean},  {kDirSystem, UodKeyType::Boolean},
      {kDirFonts, UodKeyType::Boolean},
  };
  return keys;
}

// For example, the bytes "A|" (0x41, 0x7C) give "417C".
std::string HexEncode(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string HexDecode(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // A bad pair still adds a byte, so later bytes keep their positions. The test i + 1 < size
  // leaves an odd last character out.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    out += static_cast<char>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
  }
  return out;
}

std::string EncodeRecordList(const std::vector<UodRecord>& records) {
  std::vector<std::string> texts;
  // Records are joined first and the joined texts are then joined with '?', so the outer join sees
  // each record as one field.
  for (const auto& r : records) texts.push_back(DelimitedText(r, kItemDelimiter, kQuote));
  return HexEncode(DelimitedText(texts, kRecordDelimiter, kQuote));
}

std::vector<UodRecord> DecodeRecordList(const std::string& hexValue) {
  std::vector<UodRecord> records;
  // Reverses EncodeRecordList: hex first, then records on '?', then items on '|'.
  for (const auto& text : ParseDelimitedText(HexDecode(hexValue), kRecordDelimiter, kQuote, nullptr))
    records.push_back(ParseDelimitedText(text, kItemDelimiter, kQuote, nullptr));
  return records;
}

std::string RecordValue(const UodRecord& record, const std::string& name) {
  for (const auto& item : record) {
    const auto eq = item.find('=');
    // The item is split at its first '=', so a value may itself hold '='. Items without '=' are
    // skipped, and the first matching name wins.
    if (eq != std::string::npos && SameText(item.substr(0, eq), name)) return item.substr(eq + 1);
  }
  return {};
}

bool RecordFlag(const UodRecord& record, const std::string& name) {
  long long v = 0;
  if (!ParseInteger(RecordValue(record, name), &v)) return false;
  // Only the lowest byte counts: 1 gives true and 256 gives false. A missing item is empty text
  // and gives false.
  return (v & 0xFF) != 0;
}

std::string EncodeFiles(const std::vector<OtherDirFile>& files) {
  std::vector<UodRecord> records;
  for (const auto& f : files)
    records.push_back({Item(kFileName, f.fileName), Item(kFileUiu, Flag(f.updateInUse)), Item(kFileMfo, Flag(f.moved))});
  return EncodeRecordList(records);
}

std::vector<OtherDirFile> DecodeFiles(const std::string& hexValue) {
  std::vector<OtherDirFile> files;
  for (const auto& r : DecodeRecordList(hexValue))
    files.push_back({RecordValue(r, kFileName), RecordFlag(r, kFileUiu), RecordFlag(r, kFileMfo)});
  return files;
}

std::string EncodeDirectories(const std::vector<OtherDirDestination>& dirs) {
  std::vector<UodRecord> records;
  for (const auto& d : dirs) records.push_back({Item(kDirName, d.directory), Item(kDirCreate, Flag(d.create))});
  return EncodeRecordList(records);
}

std::vector<OtherDirDestination> DecodeDirectories(const std::string& hexValue) {
  std::vector<OtherDirDestination> dirs;
  for (const auto& r : DecodeRecordList(hexValue)) dirs.push_back({RecordValue(r, kDirName), RecordFlag(r, kDirCreate)});
  return dirs;
}

std::string ThreadFileName(const std::string& fileName) {
  // The name is cut after the last backslash, slash or colon, so "C:\a\b.txt" and "C:b.txt" both
  // give "b.txt".
  const auto cut = fileName.find_last_of("\\/:");
  return cut == std::string::npos ? fileName : fileName.substr(cut + 1);
}

OtherDirsFile::OtherDirsFile(const std::string& path) : ini_(path) {}

std::vector<std::string> OtherDirsFile::Threads() const { return ini_.Sections(); }

bool OtherDirsFile::HasThread(const std::string& guid) const { return ini_.SectionExists(guid); }

OtherDirThread OtherDirsFile::Read(const std::string& guid) const {
  OtherDirThread t;
  t.guid = guid;
  t.files = DecodeFiles(ini_.ReadString(guid, kFileData, ""));
  t.directories = DecodeDirectories(ini_.ReadString(guid, kDirData, ""));
  // Flags missing from the section read as false.
  t.windows = ini_.ReadBool(guid, kDirWindows, false);
  t.system = ini_.ReadBool(guid, kDirSystem, false);
  t.fonts = ini_.ReadBool(guid, kDirFonts, false);
  return t;
}

bool OtherDirsFile::WriteFiles(const std::string& guid, const std::vector<OtherDirFile>& files) {
  return ini_.WriteString(guid, kFileData, EncodeFiles(files));
}

bool OtherDirsFile::WriteDirectories(const std::string& guid, const std::vector<OtherDirDestination>& dirs) {
  return ini_.WriteString(guid, kDirData, EncodeDirectories(dirs));
}

bool OtherDirsFile::WriteSystemDirectories(const std::string& guid, bool windows, bool system, bool fonts) {
  // Auto flush is off for the three writes, so Flush writes the file once. The writes' own results
  // are not checked; only Flush's result is returned.
  ini_.SetAutoFlush(false);
  ini_.WriteBool(guid, kDirWindows, windows);
  ini_.WriteBool(guid, kDirSystem, system);
  ini_.WriteBool(guid, kDirFonts, fonts);
  ini_.SetAutoFlush(true);
  return ini_.Flush();
}

bool OtherDirsFile::Write(const OtherDirThread& t) {
  // Same pattern as WriteSystemDirectories: five keys are changed in memory, then the file is
  // written once.
  ini_.SetAutoFlush(false);
  ini_.WriteString(t.guid, kFileData, EncodeFiles(t.files));
  ini_.WriteString(t.guid, kDirData, EncodeDirectories(t.directories));
  ini_.WriteBool(t.guid, kDirWindows, t.windows);
  ini_.WriteBool(t.guid, kDirSystem, t.system);
  ini_.WriteBool(t.guid, kDirFonts, t.fonts);
  ini_.SetAutoFlush(true);
  return ini_.Flush();
}

bool OtherDirsFile::EraseThread(const std::string& guid) { return ini_.EraseSection(guid); }

}  // namespace qor
