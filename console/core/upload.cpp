#include "console/core/upload.h"

#include <exception>

#include "common/file_lists.h"
#include "common/ftp_routines.h"
#include "common/ftp_session.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console/core/ftp_connect.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// A version directory as the generator writes it: "/x.y.z/update/", nothing that climbs.
bool IsVersionDir(const std::string& dir) {
  if (dir.size() < 3 || dir.front() != '/' || dir.back() != '/') return false;
  for (const auto& part : SplitText(dir.substr(1, dir.size() - 2), '/'))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// A native relative path in the server's form ("sub/deeper/").
std::string ServerPath(const std::string& rel) {
  return ReplaceAll(rel, std::string(1, platform::PathDelim()), "/");
}

}  // namespace

TUploadData::TUploadData(TConsole& console) : console_(console) {}

bool TUploadData::Fail(const std::string& text) {
  lastError_ = text;
  return false;
}

void TUploadData::Phase(const std::string& text) const {
  if (onPhase) onPhase(text);
}

std::string TUploadData::ReadLatestDir() const {
  return qor::ReadLatestDir(console_.UploadDir() + kLatestFileName);
}

std::string TUploadData::ShortenPath(const std::string& path) {
  const char d = platform::PathDelim();
  const std::string name = platform::ExtractFileName(path);
  size_t pos = std::string::npos, count = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == d && ++count == 3) {
      pos = i;
      break;
    }
  const std::string dots = std::string(1, d) + "..." + d;
  return (pos == std::string::npos ? path : path.substr(0, pos)) + dots + name;
}

bool TUploadData::ProgressUpdate() {
  const Messages& msg = console_.Msg();
  cancelled_ = false;
  if (!console_.CfgComplete()) return Fail(msg.Text(kUploadForm, "msg01"));
  const std::string up = console_.UploadDir();
  if (!platform::DirectoryExists(up)) return Fail("Upload directory " + up + " does not exist.");
  const std::string versionDir = ReadLatestDir();
  if (!IsVersionDir(versionDir))
    return Fail("No version generated in " + up + " (latest file missing or without DIR).");

  // The list is made before anything reaches the server, so a bad upload directory leaves
  // the server untouched.
  Phase(msg.Text(kUploadForm, "msg03"));
  std::vector<std::string> list;
  std::uint64_t totalBytes = 0;
  if (!FillFileList(up, "*.*", list, false, totalBytes))
    return Fail("Cannot list the upload directory " + up);

  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  UploadProgress p;
  p.count = list.size();
  p.totalBytes = totalBytes;
  ftp.onTransferStart = [&] { p.fileBytes = 0; };
  ftp.onWork = [&](std::uint64_t bytes) {
    p.fileBytes = bytes;
    if (onProgress) {
      UploadProgress shown = p;
      shown.doneBytes += bytes;
      onProgress(shown);
    }
  };
  const char d = platform::PathDelim();
  try {
    ftp.Connect(FtpOptionsOf(console_.Cfg()));
    if (FtpDirectoryExists(ftp, versionDir)) {
      if (!confirmOverwrite || !confirmOverwrite()) {
        ftp.Disconnect();
        cancelled_ = true;
        return Fail(msg.Text(kUploadForm, "msg02"));
      }
    } else {
      ftp.ChangeDir("/");
      FtpForceDirectories(ftp, versionDir);
    }
    Phase(msg.Text(kUploadForm, "msg04"));
    const std::string noSubdir = std::string(1, '\0');  // matches no real subdirectory
    std::string lastSubdir = noSubdir;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& entry = list[i];
      const std::string rel = entry.substr(up.size());  // native, no leading separator
      p.index = i;
      if (platform::DirectoryExists(entry)) {
        ftp.ChangeDir("/");
        FtpForceDirectories(ftp, versionDir + ServerPath(rel) + "/");
      } else {
        const size_t cut = rel.rfind(d);
        const std::string subdir =
            cut == std::string::npos ? std::string() : ServerPath(rel.substr(0, cut + 1));
        const std::string name = cut == std::string::npos ? rel : rel.substr(cut + 1);
        p.from = ShortenPath(entry);
        p.to = "ftp:" + versionDir + name;
        p.fileSize = platform::FileSize(entry).value_or(0);
        p.fileBytes = 0;
        if (subdir != lastSubdir) {
          ftp.ChangeDir("/");
          FtpForceDirectories(ftp, versionDir + subdir);
          lastSubdir = subdir;
        }
        if (onProgress) onProgress(p);
        ftp.Put(entry, name);
        p.doneBytes += p.fileSize;
        p.fileBytes = p.fileSize;
      }
      if (onProgress) onProgress(p);
    }
    // Publication: only now do workstations see the version.
    ftp.onWork = nullptr;
    ftp.ChangeDir("/");
    try {
      ftp.Delete(kLatestFileName);
    } catch (const FtpError&) {
      // No latest yet (first version) or not deletable: the store below decides.
    }
    ftp.Put(up + kLatestFileName, kLatestFileName);
    ftp.Disconnect();
  } catch (const std::exception& e) {
    LogError(std::string("TfrmUploadData.ProgressUpdate ") + e.what());
    ftp.Disconnect();
    return Fail(msg.Text(kUploadForm, "msg06") + " " + e.what());
  }
  Phase(msg.Text(kUploadForm, "msg05"));
  return true;
}

}  // namespace qor::console
