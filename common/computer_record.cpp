/*
 * Builds, writes and reads a workstation's computer record in section DATA of an INI file, and
 * turns records into "|"-delimited digest entries. ComputerRecordKeys fixes the key order that
 * WriteComputerRecord writes, and ReadComputerRecord reads the same keys back. The digest is
 * joined and split with MakeDelimitedText and ParseDelimitedText.
 */
#include "common/computer_record.h"

#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor {

bool IsGuidText(const std::string& text) {
  static constexpr const char kForm[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  // kForm is 38 characters, so any other length fails before the walk; each x position takes a hex
  // digit of either case, and every other position must be its exact brace or hyphen.
  if (text.size() != sizeof(kForm) - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (kForm[i] == 'x' ? !hex : c != kForm[i]) return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> ComputerRecordKeys(const ComputerRecord& record) {
  std::vector<std::pair<std::string, std::string>> keys = {{"ComputerName", record.computerName},
                                                           {"ComputerIPAddr", record.ipAddr},
                                                           {"ComputerMACAddr", record.macAddr},
                                                           {"CreateDate", record.createDate}};
  if (record.uninstalled) keys.emplace_back("Uninstalled", "1");
  return keys;
}

bool WriteComputerRecord(const std::string& path, const ComputerRecord& record) {
  IniFile ini(path);
  // With auto flush off the keys collect in memory and Flush writes them together, so its result
  // is the only failure reported.
  ini.SetAutoFlush(false);
  for (const auto& [key, value] : ComputerRecordKeys(record)) ini.WriteString(kComputerRecordSection, key, value);
  return ini.Flush();
}

ComputerRecord ReadComputerRecord(const std::string& path) {
  const IniFile ini(path);
  ComputerRecord r;
  r.computerName = ini.ReadString(kComputerRecordSection, "ComputerName", "");
  r.ipAddr = ini.ReadString(kComputerRecordSection, "ComputerIPAddr", "");
  r.macAddr = ini.ReadString(kComputerRecordSection, "ComputerMACAddr", "");
  r.createDate = ini.ReadString(kComputerRecordSection, "CreateDate", "");
  // Uninstalled is read twice: uninstalledText keeps the stored text, "0" when absent, for the
  // digest entry, while the flag goes through ReadBool.
  r.uninstalledText = ini.ReadString(kComputerRecordSection, "Uninstalled", "0");
  r.uninstalled = ini.ReadBool(kComputerRecordSection, "Uninstalled", false);
  return r;
}

std::string ComputerListEntry(const std::string& guid, const ComputerRecord& record) {
  return guid + "|" + record.ipAddr + "|" + record.macAddr + "|" + record.uninstalledText + "|" + record.computerName;
}

std::string ComputerListText(const std::vector<std::string>& entries) { return MakeDelimitedText(entries, '|'); }

bool ReadComputerList(const std::string& path, std::vector<std::string>* entries) {
  entries->clear();
  const auto text = platform::ReadWholeFile(path);
  if (!text) return false;
  bool complete = true;
  *entries = ParseDelimitedText(*text, '|', &complete);
  return complete;
}

}  // namespace qor
