// The computer records under /computers/ on the server (one INI file per workstation, named by
// its identifier) and the console's digest of them, "GUID_IP_list": one text of "|"-delimited
// entries "GUID|IP|MAC|Uninstalled|Name", each entry quoted.
// Failure: readers give empty values or false; writers return false.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qor {

inline constexpr const char* kComputersDir = "/computers/";
inline constexpr const char* kComputerListName = "GUID_IP_list";
inline constexpr const char* kComputerRecordSection = "DATA";

struct ComputerRecord {
  std::string computerName;  // ComputerName
  std::string ipAddr;        // ComputerIPAddr
  std::string macAddr;       // ComputerMACAddr
  std::string createDate;    // CreateDate: short date and long time of writing
  bool uninstalled = false;  // Uninstalled: written only by the full uninstall
  std::string uninstalledText = "0";  // as read (the digest carries the text)
};

// A computer identifier in the GUID text form "{8-4-4-4-12 hex digits}": the only form that
// may name a local work file and a server record.
bool IsGuidText(const std::string& text);

// The record's keys in their order; Uninstalled only when set.
std::vector<std::pair<std::string, std::string>> ComputerRecordKeys(const ComputerRecord& record);
// Writes the record file whole (a work file to upload); false when it cannot be written.
bool WriteComputerRecord(const std::string& path, const ComputerRecord& record);
ComputerRecord ReadComputerRecord(const std::string& path);

// One digest entry of a record.
std::string ComputerListEntry(const std::string& guid, const ComputerRecord& record);
// The digest text of the entries, and back; ReadComputerList is false when the file cannot be
// read or is cut short.
std::string ComputerListText(const std::vector<std::string>& entries);
bool ReadComputerList(const std::string& path, std::vector<std::string>* entries);

}  // namespace qor
