// The workstations' computer records under /computers/ on the server (one INI file per
// workstation, named by its computer identifier, section DATA), the identity file
// QORCompGUID.ini, and the console's digest of all records, "GUID_IP_list": one line-less
// text, entries quoted and joined with "|", each entry "identifier|address|adapter
// address|uninstalled|name". The urgent sender, the report of updated computers and the
// remote uninstall read the digest.
#pragma once

#include <string>
#include <vector>

namespace qor {

inline constexpr const char* kGuidIpListName = "GUID_IP_list";
inline constexpr const char* kComputersDir = "/computers/";
inline constexpr const char* kCompGuidFileName = "QORCompGUID.ini";

// One record as the client writes it.
struct ComputerRecord {
  std::string name;        // ComputerName
  std::string ip;          // ComputerIPAddr
  std::string mac;         // ComputerMACAddr
  std::string createDate;  // CreateDate, short date and long time
};
// Writes the record's four keys into a work file (whole); false when it cannot be written.
bool WriteComputerRecord(const std::string& path, const ComputerRecord& record);
// Marks a record as that of an uninstalled workstation (Uninstalled=1).
bool MarkComputerUninstalled(const std::string& path);

// The computer identifier stored in the identity file; empty when there is none.
std::string ReadComputerGuid(const std::string& identityFile);
bool WriteComputerGuid(const std::string& identityFile, const std::string& guid);

struct ComputerEntry {
  std::string guid;        // the record's file name
  std::string ip;          // ComputerIPAddr
  std::string mac;         // ComputerMACAddr
  int uninstalled = 0;     // Uninstalled (0 when missing or not a number)
  std::string name;        // ComputerName
};

// The digest entry of a downloaded record file; guid is the record's name on the server.
ComputerEntry ReadComputerEntry(const std::string& recordFile, const std::string& guid);

// The digest text of the entries.
std::string FormatGuidIpList(const std::vector<ComputerEntry>& entries);
// Parses a digest text. False (entries untouched) when the text is not in the digest format:
// an entry that is not quoted, lacks its closing quote or has fewer than five fields.
bool ParseGuidIpList(const std::string& text, std::vector<ComputerEntry>* entries);

// Whole-file forms; Save writes whole or not at all. Load is false for a file that cannot
// be read (error: "Failed load IP file.") or is not a digest (error: "Unknown file format.").
bool SaveGuidIpList(const std::string& path, const std::vector<ComputerEntry>& entries);
bool LoadGuidIpList(const std::string& path, std::vector<ComputerEntry>* entries, std::string* error);

}  // namespace qor
