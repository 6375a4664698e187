/*
 * Writes and reads the workstations' record INI files and the identity file, and converts between
 * entries and the GUID_IP_list digest text. WriteComputerRecord batches its four keys into one
 * flush, while MarkComputerUninstalled and the identity calls each write one key through a
 * temporary IniFile. ReadComputerEntry turns a downloaded record into an entry; FormatGuidIpList
 * and ParseGuidIpList convert entries to and from the digest, and the Save and Load calls add
 * whole-file I/O.
 */
#include "common/computer_records.h"

#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor {
namespace {
constexpr const char* kRecordSection = "DATA";
constexpr const char* kIdentitySection = "CompIndentGUIDSection";
constexpr const char* kIdentityKey = "ComputerGUID";
}  // namespace

bool WriteComputerRecord(const std::string& path, const ComputerRecord& record) {
  IniFile ini(path);
  ini.SetAutoFlush(false);
  ini.WriteString(kRecordSection, "ComputerName", record.name);
  ini.WriteString(kRecordSection, "ComputerIPAddr", record.ip);
  ini.WriteString(kRecordSection, "ComputerMACAddr", record.mac);
  ini.WriteString(kRecordSection, "CreateDate", record.createDate);
  return ini.Flush();
}

bool MarkComputerUninstalled(const std::string& path) {
  return IniFile(path).WriteBool(kRecordSection, "Uninstalled", true);
}

std::string ReadComputerGuid(const std::string& identityFile) {
  return IniFile(identityFile).ReadString(kIdentitySection, kIdentityKey, "");
}

bool WriteComputerGuid(const std::string& identityFile, const std::string& guid) {
  return IniFile(identityFile).WriteString(kIdentitySection, kIdentityKey, guid);
}

ComputerEntry ReadComputerEntry(const std::string& recordFile, const std::string& guid) {
  const IniFile ini(recordFile);
  ComputerEntry e;
  e.guid = guid;
  e.ip = ini.ReadString(kRecordSection, "ComputerIPAddr", "");
  e.mac = ini.ReadString(kRecordSection, "ComputerMACAddr", "");
  long long flag = 0;
  // A missing or non-numeric Uninstalled gives 0; a number is narrowed to int as parsed, so "1"
  // gives 1.
  e.uninstalled = ParseInteger(ini.ReadString(kRecordSection, "Uninstalled", "0"), &flag) ? static_cast<int>(flag) : 0;
  e.name = ini.ReadString(kRecordSection, "ComputerName", "");
  return e;
}

std::string FormatGuidIpList(const std::vector<ComputerEntry>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const auto& e : entries)
    lines.push_back(e.guid + "|" + e.ip + "|" + e.mac + "|" + std::to_string(e.uninstalled) + "|" + e.name);
  return MakeDelimitedText(lines, '|');
}

bool ParseGuidIpList(const std::string& text, std::vector<ComputerEntry>* entries) {
  // Surrounding whitespace is trimmed first, so a blank text is a valid digest with no entries.
  const std::string body = Trim(text);
  if (body.empty()) {
    entries->clear();
    return true;
  }
  // Every entry is quoted, so a digest must open with a quote; any other first character is
  // rejected before parsing.
  if (body.front() != '"') return false;
  bool complete = true;
  const auto items = ParseDelimitedText(body, '|', &complete);
  if (!complete) return false;
  std::vector<ComputerEntry> parsed;
  for (const auto& item : items) {
    const auto fields = SplitText(item, '|');
    // Each unquoted item still holds its inner "|" separators; fewer than five fields fails the
    // whole parse.
    if (fields.size() < 5) return false;
    ComputerEntry e;
    e.guid = Trim(fields[0]);
    e.ip = Trim(fields[1]);
    e.mac = Trim(fields[2]);
    long long flag = 0;
    e.uninstalled = ParseInteger(Trim(fields[3]), &flag) ? static_cast<int>(flag) : 0;
    // The name is taken from after the item's last "|" rather than from fields[4]; for
    // "g|i|m|0|PC" both give "PC".
    e.name = Trim(item.substr(item.rfind('|') + 1));
    parsed.push_back(std::move(e));
  }
  *entries = std::move(parsed);
  return true;
}

bool SaveGuidIpList(const std::string& path, const std::vector<ComputerEntry>& entries) {
  return platform::WriteFileAtomic(path, FormatGuidIpList(entries));
}

bool LoadGuidIpList(const std::string& path, std::vector<ComputerEntry>* entries, std::string* error) {
  const auto text = platform::ReadWholeFile(path);
  if (!text) {
    if (error) *error = "Failed load IP file.";
    return false;
  }
  if (!ParseGuidIpList(*text, entries)) {
    if (error) *error = "Unknown file format.";
    return false;
  }
  return true;
}

}  // namespace qor
