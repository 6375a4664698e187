#include "console/core/upload.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "common/crc32.h"
#include "common/file_lists.h"
#include "common/ftp_routines.h"
#include "common/ftp_session.h"
#include "common/connect_file.h"
#include "common/ini.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/manifest.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console/core/ftp_connect.h"
#include "console/core/server_publish.h"
#include "console/core/upload_filter.h"
#include "console/core/version_generator.h"
#include "console/core/version_signing.h"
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

// Deletes below dir + rel what the upload did not bring (keep holds the uploaded paths in
// the server's form, "sub/a.txt", "sub"), so a replaced version holds exactly the new set.
void RemoveStale(FtpSession& ftp, const std::string& dir, const std::string& rel,
                 const std::set<std::string>& keep) {
  if (ftp.CurrentDir() != dir + rel) ftp.ChangeDir(dir + rel);
  std::vector<std::string> subdirs, stale;
  for (const std::string& line : ftp.List()) {
    if (IsTotalLine(line)) continue;
    const std::string name = FileNameOfLine(line);
    if (name.empty() || name == "." || name == "..") continue;
    const bool isDir = IsDirectoryLine(line);
    const bool kept = keep.count(rel + name) > 0;
    if (isDir) subdirs.push_back(name);
    if (!kept) stale.push_back(name + (isDir ? "/" : ""));
  }
  for (const std::string& name : subdirs) {
    // A stale directory is emptied (nothing below it is kept), then removed.
    RemoveStale(ftp, dir, rel + name + "/", keep);
  }
  if (!stale.empty() && ftp.CurrentDir() != dir + rel) ftp.ChangeDir(dir + rel);
  for (const std::string& name : stale) {
    if (name.back() == '/') ftp.RemoveDir(name);
    else ftp.Delete(name);
  }
}

// The server directories of one upload. Entering one costs as few commands as the session
// allows: a level already entered or made is not asked for again, and below a level this
// upload made nothing can exist yet, so it is made without trying to enter it first.
class ServerDirs {
 public:
  explicit ServerDirs(FtpSession& ftp) : ftp_(ftp) {}
  // What the server was seen to hold: an absolute directory ("/1.0.0/update/") with its
  // parents, or one that is missing.
  void Exists(const std::string& dir) {
    for (std::size_t end = dir.find('/', 1); end != std::string::npos; end = dir.find('/', end + 1))
      known_.insert(dir.substr(0, end + 1));
  }
  void Missing(const std::string& dir) { missing_.insert(dir); }
  // Enters an absolute directory ("/1.0.0/update/sub/"), making the levels that are missing.
  void Enter(const std::string& dir);

 private:
  FtpSession& ftp_;
  std::set<std::string> known_, made_, missing_;
};

void ServerDirs::Enter(const std::string& dir) {
  if (ftp_.CurrentDir() == dir) return;
  if (known_.count(dir) == 0) {
    for (std::size_t end = dir.find('/', 1); end != std::string::npos; end = dir.find('/', end + 1)) {
      // Levels from the top: the parent of each is known by the time it is made.
      const std::string level = dir.substr(0, end + 1);
      if (known_.count(level)) continue;
      const std::size_t cut = level.rfind('/', level.size() - 2) + 1;
      const std::string parent = level.substr(0, cut);
      if (made_.count(parent) == 0 && missing_.count(level) == 0) {
        try {
          ftp_.ChangeDir(level);
          known_.insert(level);
          continue;
        } catch (const FtpError&) {
          // Missing: made below.
        }
      }
      if (ftp_.CurrentDir() != parent) ftp_.ChangeDir(parent);
      ftp_.MakeDir(level.substr(cut));
      made_.insert(level);
      known_.insert(level);
    }
  }
  if (ftp_.CurrentDir() != dir) ftp_.ChangeDir(dir);
}

// The generator's whole set: a version file for the latest file's directory, the connect
// file and the run file the version file names.
std::string IncompleteSet(const std::string& up, const std::string& versionDir) {
  if (!platform::FileExists(up + kVersionFileName)) return "its version file " + std::string(kVersionFileName);
  if (ReadVersionNumber(up + kVersionFileName).ServerDir() != versionDir)
    return "a version file of the version the latest file names";
  if (!platform::FileExists(up + kConnectFileName)) return "its connect file " + std::string(kConnectFileName);
  const std::string runFile = ReadRunFileName(up + kVersionFileName);
  if (!IsValidRunFileName(runFile) || !platform::FileExists(up + platform::NativePath(runFile.substr(runFile[0] == '\\'))))
    return "the run file \"" + runFile + "\" its version file names";
  return {};
}

// The number of a version directory ("/1.2.0/update/"); nullopt when it has none.
std::optional<VersionNumber> VersionOfDir(const std::string& dir) {
  const auto parts = SplitText(VersionTextOfDir(dir), '.');
  if (parts.size() != 3) return std::nullopt;
  long long n[3];
  for (int i = 0; i < 3; ++i)
    if (!ParseInteger(parts[static_cast<size_t>(i)], &n[i]) || n[i] < 0 || n[i] > 2147483647) return std::nullopt;
  return VersionNumber{static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2])};
}

// The DIR of the server's root latest file; "" when there is none.
std::string ServerLatestDir(FtpSession& ftp, const std::string& workDir) {
  ftp.ChangeDir("/");
  bool present = false;
  std::optional<std::uint64_t> size;  // the listing's: the download then needs no SIZE
  for (const std::string& line : ftp.List())
    if (!IsTotalLine(line) && !IsDirectoryLine(line) && FileNameOfLine(line) == kLatestFileName) {
      present = true;
      size = FileSizeOfLine(line);
    }
  if (!present) return {};
  if (!platform::DirectoryExists(workDir)) platform::ForceDirectories(workDir);
  const std::string local = workDir + "server-" + kLatestFileName;
  platform::DeleteFile(local);
  ftp.Get(kLatestFileName, local, size);
  const std::string dir = qor::ReadLatestDir(local);
  platform::DeleteFile(local);
  return dir;
}

// The checksum list's entries by path ("\\sub\\a.dll" -> entry); empty without a list.
std::map<std::string, std::string> ChecksumEntries(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::vector<std::string> entries;
  if (!platform::FileExists(dir + kCrcListName) || !LoadCRC32File(dir, entries)) return out;
  for (const auto& e : entries)
    if (const auto bar = e.find('|'); bar != std::string::npos) out[e.substr(bar + 1)] = e;
  return out;
}

// The files that make a version whole go last, the version file the very last: a version
// directory that holds its version file holds every other file of the version, whole.
void SealLast(const std::string& up, std::vector<UploadEntry>* list) {
  auto rank = [&up](const UploadEntry& e) {
    const std::string rel = e.path.substr(up.size());
    if (rel == kCrcListName) return 1;
    if (rel == kManifestName) return 2;
    if (rel == kManifestSignatureName) return 3;
    if (rel == kVersionFileName) return 4;
    return 0;
  };
  std::stable_sort(list->begin(), list->end(),
                   [&](const UploadEntry& a, const UploadEntry& b) { return rank(a) < rank(b); });
}

}  // namespace

TUploadData::TUploadData(TConsole& console) : console_(console) {}

bool TUploadData::Reseal() {
  const std::string up = console_.UploadDir();
  const Result<SigningKey> key = LoadSigningKey(console_);
  if (!key) return Fail(key.error());
  // A version made before the key was set carries none yet; one that carries another (a
  // rotation's) keeps it.
  if (!platform::FileExists(up + kPublicKeyName)) {
    if (const Status written = WritePublicKey(up, key->publicPem); !written) return Fail(written.error());
  }
  // A file changed since generate no longer fits the checksum list: the list is made anew
  // with the signature, so the version stays whole, and the administrator hears which.
  if (platform::FileExists(up + kCrcListName)) {
    const auto before = ChecksumEntries(up);
    TVersionGenerator gen(console_);
    if (!gen.WriteCheckSumList()) return Fail(gen.LastError());
    std::string changed;
    for (const auto& [path, entry] : ChecksumEntries(up)) {
      const auto old = before.find(path);
      if (old == before.end() || old->second != entry) changed += (changed.empty() ? "" : ", ") + path;
    }
    if (!changed.empty())
      console_.Notify(Notice::Warning, "Changed since generate: " + changed + ". The checksum list and the signature "
                      "now describe these files as they are uploaded.");
  }
  const Status signedNow = SignUploadDir(console_, *key);
  if (!signedNow) return Fail(signedNow.error());
  return true;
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
  if (!console_.CfgComplete()) return Fail(ErrorKind::Configuration, msg.Text(kUploadForm, "msg01"));
  const std::string up = console_.UploadDir();
  if (!platform::DirectoryExists(up)) return Fail(ErrorKind::LocalFile, "Upload directory " + up + " does not exist.");
  const std::string versionDir = ReadLatestDir();
  if (!IsVersionDir(versionDir))
    return Fail(ErrorKind::Other, "No version generated in " + up + " (latest file missing or without DIR).");
  const std::string missing = IncompleteSet(up, versionDir);
  if (!missing.empty())
    return Fail(ErrorKind::Other, "The version in " + up + " is incomplete: it lacks " + missing +
                ". Generate the version again, then upload.");

  // Signed just before the list is made: the manifest and signature travel with the version,
  // before latest changes.
  if (SigningKeySet(console_)) {
    Phase(msg.Text(kUploadForm, "msg07"));
    if (!Reseal()) {
      LogError("TfrmUploadData.ProgressUpdate " + LastError().text());
      return false;
    }
  }
  // The list is made before anything reaches the server, so a bad upload directory leaves
  // the server untouched.
  Phase(msg.Text(kUploadForm, "msg03"));
  std::vector<UploadEntry> list;
  std::uint64_t totalBytes = 0;
  const TUploadFilter filter(up, console_.ExcludePatterns());
  if (!filter.List(&list, nullptr, &totalBytes)) return Fail(ErrorKind::LocalFile, "Cannot list the upload directory " + up);
  SealLast(up, &list);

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
    ftp.Connect(console_.ServerOptions());
    if (!allowDowngrade) {
      // Workstations never go back to a lower number: such an upload would only strand them.
      const std::string published = ServerLatestDir(ftp, console_.TempDir());
      const auto server = VersionOfDir(published);
      const auto mine = VersionOfDir(versionDir);
      if (server && mine && *mine < *server) {
        ftp.Disconnect();
        return Fail(ErrorKind::VersionExists, "The server publishes version " + server->Text() + ", newer than " + mine->Text() +
                    ": generate a higher number, or upload with --allow-downgrade to publish it anyway.");
      }
    }
    bool replacing = false;
    ServerDirs dirs(ftp);
    if (FtpDirectoryExists(ftp, versionDir)) {
      if (!confirmOverwrite || !confirmOverwrite()) {
        ftp.Disconnect();
        cancelled_ = true;
        return Fail(ErrorKind::VersionExists, msg.Text(kUploadForm, "msg02"));
      }
      replacing = true;
      dirs.Exists(versionDir);
      // Until the new set is whole, the directory must not pass for a whole version.
      ftp.ChangeDir(versionDir);
      try {
        ftp.Delete(kVersionFileName);
      } catch (const FtpError&) {
        // Already without one (an upload cut short).
      }
    } else {
      dirs.Missing(versionDir);
      dirs.Enter(versionDir);
    }
    Phase(msg.Text(kUploadForm, "msg04"));
    // What each server directory was sent (name -> bytes): checked against its listing
    // before the version file seals the version.
    std::map<std::string, std::map<std::string, std::uint64_t>> sent;
    auto checkSent = [&] {
      for (const auto& [dir, files] : sent) CheckStoredSizes(ftp, dir, files);
      sent.clear();
    };
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& entry = list[i].path;
      const std::string rel = entry.substr(up.size());  // native, no leading separator
      p.index = i;
      if (list[i].isDirectory) {
        dirs.Enter(versionDir + ServerPath(rel) + "/");
      } else {
        const size_t cut = rel.rfind(d);
        const std::string subdir =
            cut == std::string::npos ? std::string() : ServerPath(rel.substr(0, cut + 1));
        const std::string name = cut == std::string::npos ? rel : rel.substr(cut + 1);
        p.from = ShortenPath(entry);
        p.to = "ftp:" + versionDir + subdir + name;
        p.fileSize = list[i].size;
        p.fileBytes = 0;
        // The list holds a directory's files together, right after the directory itself.
        if (subdir.empty() && name == kVersionFileName) checkSent();
        dirs.Enter(versionDir + subdir);
        if (onProgress) onProgress(p);
        ftp.Put(entry, name);
        sent[versionDir + subdir][name] = list[i].size;
        p.doneBytes += p.fileSize;
        p.fileBytes = p.fileSize;
      }
      if (onProgress) onProgress(p);
    }
    ftp.onWork = nullptr;
    checkSent();
    if (replacing) {
      // What the old upload left and the new set does not hold would stay on the server
      // outside the checksum list: every workstation would refuse the version.
      std::set<std::string> keep;
      for (const UploadEntry& entry : list) {
        std::string rel = ServerPath(entry.path.substr(up.size()));
        while (!rel.empty() && rel.back() == '/') rel.pop_back();
        keep.insert(rel);
      }
      RemoveStale(ftp, versionDir, "", keep);
    }
    // Publication: only now do workstations see the version.
    ReplaceLatest(ftp, up + kLatestFileName);
    ftp.Disconnect();
  } catch (const std::exception& e) {
    LogError(std::string("TfrmUploadData.ProgressUpdate ") + e.what());
    ftp.Disconnect();
    return Fail(ErrorOf(e).Prefixed(msg.Text(kUploadForm, "msg06") + " "));
  }
  Phase(msg.Text(kUploadForm, "msg05"));
  return true;
}

}  // namespace qor::console
