// The computer's identity and record under /computers/, the finish marks and the update
// report under /updatedcomp/.

#include "client/update.h"
#include "common/computer_record.h"
#include "common/error.h"
#include "common/ftp_routines.h"
#include "common/ini.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::client {
namespace {

// The address of the interface that reaches the FTP server (the host name may resolve to
// loopback); the host name's address only when the connection has no IPv4 one.
std::string IpOrEmpty(const FtpSession& ftp) {
  const std::string& local = ftp.LocalAddress();
  if (!local.empty() && local.find(':') == std::string::npos) return local;
  try {
    return GetLocalIPAddress();
  } catch (const std::exception&) {
    return {};
  }
}

// Writes the record keys into the local work file and uploads it under the identifier into
// the current server directory; the work file goes in every case.
void UploadRecord(FtpSession& ftp, const std::string& workFile, const std::string& guid,
                  const std::string& section, const std::vector<std::pair<std::string, std::string>>& keys) {
  struct Remove {
    std::string path;
    ~Remove() { platform::DeleteFile(path); }
  } remove{workFile};
  IniFile ini(workFile);
  ini.SetAutoFlush(false);
  for (const auto& [key, value] : keys) ini.WriteString(section, key, value);
  if (!ini.Flush()) throw Error(ErrorKind::LocalFile, "Cannot write file " + workFile);
  ftp.Put(workFile, guid);
}

// This computer's record as of now.
ComputerRecord LocalComputerRecord(const FtpSession& ftp, bool uninstalled) {
  ComputerRecord r;
  r.computerName = GetLocalComputerName();
  r.ipAddr = IpOrEmpty(ftp);
  r.macAddr = GetMACAddress();
  r.createDate = platform::FormatDateTime(platform::Now());
  r.uninstalled = uninstalled;
  return r;
}

}  // namespace

void TUpdate::UploadComputerRecord(const std::string& guid, bool uninstalled) {
  // The identifier names a local file and a server file: refuse anything else.
  if (!IsGuidText(guid)) throw Error("Invalid computer identifier " + guid);
  UploadRecord(*ftp_, run_.exeDir + guid, guid, kComputerRecordSection,
               ComputerRecordKeys(LocalComputerRecord(*ftp_, uninstalled)));
}

void TUpdate::UpdateIPListForUrgentServer() {
  if (!Connect()) {
    LogError("ERROR: UpdateIPListForUrgentServer - cannot connect to frp server...");
    return;
  }
  // The record is bookkeeping for the console: a server that refuses it must not keep the
  // application from starting, so its failures end here.
  try {
    WriteComputerRecord();
  } catch (const std::exception& e) {
    LogError(std::string("UpdateIPListForUrgentServer - ") + e.what());
  }
}

void TUpdate::WriteComputerRecord() {
  const std::string idFile = CompGuidFile(run_.exeDir);
  std::string guid = ComputerGuid();
  ftp_->ChangeDir("/");
  FtpForceDirectories(*ftp_, kComputersDir);
  if (guid.empty() && !ReadComputerGuid(run_.exeDir).empty())
    LogError("WriteComputerRecord - The computer identifier in " + idFile +
             " is not a GUID; a new one replaces it.");
  if (!guid.empty()) {
    UploadComputerRecord(guid, false);
    computerGuid_ = guid;
    return;
  }
  std::vector<std::string> names;
  for (const std::string& line : ftp_->List())
    if (!IsTotalLine(line)) names.push_back(UpperCase(FileNameOfLine(line)));
  auto taken = [&names](const std::string& g) {
    for (const auto& n : names)
      if (n == UpperCase(g)) return true;
    return false;
  };
  do guid = platform::CreateGuidText();
  while (taken(guid));
  UploadComputerRecord(guid, false);
  IniFile(idFile).WriteString("CompIndentGUIDSection", "ComputerGUID", guid);
  computerGuid_ = guid;
}

void TUpdate::WriteFinishInfo() {
  try {
    qor::ConnectFile file(run_.exeDir);
    file.Ini().SetAutoFlush(false);
    file.Set(&ConnectSettings::CfgUrgentUpdate, false);
    file.Set(&ConnectSettings::CfgDateLastUpdate, platform::Today());
    if (!file.Ini().Flush()) throw Error(ErrorKind::LocalFile, "Cannot write file " + file.Path());
  } catch (const std::exception& e) {
    LogError(std::string("ERROR: Write finish info... - ") + e.what());
  }
}

void TUpdate::WriteReportUpdateToServer() {
  try {
    const std::string guid = ComputerGuid();
    if (guid.empty())
      throw Error("No computer identifier in " + CompGuidFile(run_.exeDir));
    const std::string workFile = run_.exeDir + guid;
    const VersionNumber v = ReadVersionNumber(run_.exeDir + kVersionFileName);
    ftp_->ChangeDir("/");
    FtpForceDirectories(*ftp_, "/updatedcomp/" + v.Text() + "/");
    UploadRecord(*ftp_, workFile, guid, "REPORT-DATA",
                 {{"RepComputerName", GetLocalComputerName()},
                  {"RepComputerIPAddr", IpOrEmpty(*ftp_)},
                  {"RepComputerMACAddr", GetMACAddress()},
                  {"RepUpdateDateTime", platform::FormatDateTime(platform::Now())}});
    WriteStatusLine("Report update information writed successful.", true, false);
  } catch (const std::exception& e) {
    WriteStatusLine("Report update information writed ERROR.", false, true);
    LogError(std::string("ERROR: WriteReportUpdateToServer; Write report update to server... - ") + e.what());
  }
}

}  // namespace qor::client
