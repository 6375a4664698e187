#include "client/version_plan.h"

#include <algorithm>

#include "client/update.h"
#include "common/ftp_routines.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/system_info.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::client {
namespace {

constexpr const char* kCrcCacheName = "QORcrc32.cache";
// Files from this size on have their checksum kept between runs: reading them again costs
// more than a look at their stamp; a small file is simply read again.
constexpr std::uint64_t kCachedCrcSize = 1u << 20;

std::string SortKey(const std::string& line) {
  std::string key;
  key.reserve(line.size());
  for (char c : line)
    if (c != '-' && c != '\'') key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return key;
}

// The listener of the other Windows family never arrives.
bool OtherFamilysListener(const std::string& name, bool nt) {
  return (nt && name == platform::ExeName("QORUpdateN")) || (!nt && name == platform::ExeName("QORUpdateNsvr"));
}

// A cache line's checksum field: the CRC-32 (8 hex digits) a checksum list asked for, or ':'
// and the SHA-256 a signed version asked for.
bool ParseCacheSums(const std::string& field, std::optional<std::uint32_t>* crc,
                    std::optional<platform::Sha256Digest>* sha) {
  if (field.size() == 1 + 64 && field[0] == ':') {
    platform::Sha256Digest digest{};
    if (!ParseSha256Hex(field.substr(1), &digest)) return false;
    *sha = digest;
    return true;
  }
  if (field.size() != 8) return false;
  std::uint32_t value = 0;
  for (const char c : field) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  *crc = value;
  return true;
}

}  // namespace

void SortListing(std::vector<std::string>& lines) {
  // Keys made once per line, not once per comparison.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(lines.size());
  for (auto& line : lines) keyed.emplace_back(SortKey(line), std::move(line));
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i) lines[i] = std::move(keyed[i].second);
}

TVersionPlan::TVersionPlan(const ClientRun& run) : run_(run), nt_(!IsWin9x()) {}

bool TVersionPlan::LoadChecksumList(const std::string& directory) {
  if (!qor::LoadCRC32File(directory, entries_)) return false;
  index_ = CRC32Index(entries_);
  crcCheck_ = true;
  return true;
}

void TVersionPlan::Walk(FtpSession& ftp, const std::string& versionDir, const std::vector<std::string>& listing) {
  if (crcCheck_ || signed_) LoadCrcCache();
  ListDir(ftp, versionDir, "", &listing);
  CheckComplete();
  if (!crcCheck_ && !signed_) return;
  std::size_t files = 0;
  for (const Step& step : steps_) files += !step.dir;
  WriteStatusLine("Unchanged files, not downloaded: " + std::to_string(unchanged_.size()) + " of " +
                      std::to_string(files + unchanged_.size()),
                  true, false);
}

bool TVersionPlan::Skipped(const std::string& relFilePath) const {
  // What the walk leaves out never arrives: the running client, the version file (it comes
  // last, see CloseVersion) and the workstation's own files, matched by exact name as the
  // walk does, the checksum list, and the listener of the other Windows family.
  const std::size_t slash = relFilePath.rfind('\\');
  const std::string name = slash == std::string::npos ? relFilePath : relFilePath.substr(slash + 1);
  const bool inAppRoot = slash == std::string::npos || slash == 0;
  if (IsKeptLocalFile(name, run_.exeName, inAppRoot)) return true;
  return name == kCrcListName || OtherFamilysListener(name, nt_);
}

bool TVersionPlan::IsUnchanged(const Step& step, const std::string& rel) {
  if (signed_) return step.existed && HoldsSigned(step, rel);
  if (!crcCheck_ || !step.existed || !step.size) return false;
  const auto listed = index_.Crc(rel);
  if (!listed || platform::FileSize(step.local) != step.size || platform::IsLink(step.local)) return false;
  // The stamp is taken before the bytes are read: a change while they are read gives the
  // file another stamp, so the checksum is never kept for content it was not taken from.
  const auto stamp = *step.size >= kCachedCrcSize ? platform::FileStamp(step.local) : std::nullopt;
  std::optional<std::uint32_t> crc = stamp ? CachedCrc(step.local, *stamp) : std::nullopt;
  if (!crc) {
    try {
      const FileCrc local = FileCRC32(step.local);
      if (local.size != *step.size) return false;
      crc = local.crc;
    } catch (const std::exception&) {
      return false;  // unreadable: downloaded like any changed file
    }
  }
  if (stamp) crcKnown_[step.local] = {*stamp, *crc, std::nullopt};
  return *crc == *listed;
}

bool TVersionPlan::HoldsSigned(const Step& step, const std::string& rel) {
  const ManifestEntry* entry = signed_->Find(rel);
  if (!entry || platform::FileSize(step.local) != entry->size || platform::IsLink(step.local)) return false;
  // As for the CRC-32: the stamp is taken before the bytes are read.
  const auto stamp = entry->size >= kCachedCrcSize ? platform::FileStamp(step.local) : std::nullopt;
  const StampedCrc* cached = stamp ? Cached(step.local, *stamp) : nullptr;
  std::optional<platform::Sha256Digest> sha = cached ? cached->sha256 : std::nullopt;
  if (!sha) {
    std::uint64_t size = 0;
    sha = platform::FileSha256(step.local, &size);
    if (!sha || size != entry->size) return false;  // unreadable or changed: fetched
  }
  if (stamp) crcKnown_[step.local] = {*stamp, std::nullopt, sha};
  return *sha == entry->sha256;
}

void TVersionPlan::MatchManifest(const std::vector<std::string>& lines, const std::string& serverDir, bool root) {
  for (const std::string& line : lines) {
    if (IsDirectoryLine(line) || IsTotalLine(line)) continue;
    const std::string name = FileNameOfLine(line);
    if (root && TSignedVersion::IsManifestFile(name)) continue;
    const ManifestEntry& entry = signed_->Expect(serverDir, name);
    const std::optional<std::uint64_t> listed = FileSizeOfLine(line);
    if (listed && *listed != entry.size)
      throw signed_->Refusal("is not the signed one: " + entry.path + " is listed with " + std::to_string(*listed) +
                             " bytes, its signed manifest " + std::to_string(entry.size));
    inManifest_.insert(entry.path);
  }
}

void TVersionPlan::ListDir(FtpSession& ftp, const std::string& versionDir, const std::string& relPath,
                           const std::vector<std::string>* listing) {
  const std::string here = run_.exeDir + relPath;
  const std::string serverDir = versionDir + SlashPath(platform::FilePath(relPath));
  ftp.ChangeDir(serverDir);

  std::vector<std::string> lines = listing ? *listing : ftp.List();
  if (signed_) MatchManifest(lines, ftp.CurrentDir(), relPath.empty());
  SortListing(lines);
  // The manifest and its signature describe the version; they are not part of it.
  std::erase_if(lines, [&](const std::string& l) {
    const std::string name = FileNameOfLine(l);
    return IsKeptLocalFile(name, run_.exeName, relPath.empty()) ||
           (relPath.empty() && TSignedVersion::IsManifestFile(name));
  });
  if (!lines.empty() && IsTotalLine(lines.back())) lines.pop_back();

  const std::string workDir = platform::ExtractFileName(platform::ExcludeTrailingDelim(run_.tempDir));
  std::vector<std::string> dirs;
  for (const std::string& line : lines) {
    const std::string name = FileNameOfLine(line);
    // Names come from the server: never let one reach outside the application directory,
    // nor into the client's own bookkeeping.
    if (!IsSafeFileName(name)) throw Error("Refused unsafe name in server listing: " + name);
    if (relPath.empty() && SameText(name, workDir))
      throw Error("Refused the client's work directory in the version: " + name);
    const std::string rel = platform::FilePath(platform::PathDelim() + relPath + name);
    Step step;
    step.name = name;
    step.serverDir = ftp.CurrentDir();
    if (IsDirectoryLine(line)) {
      dirs.push_back(name);
      step.dir = true;
      step.local = here + name + platform::PathDelim();
      steps_.push_back(std::move(step));
      arrived_.insert(rel);
      continue;
    }
    if (OtherFamilysListener(name, nt_) || name == kCrcListName) continue;
    step.local = here + name;
    step.size = FileSizeOfLine(line);
    step.existed = platform::FileExists(step.local);
    arrived_.insert(rel);
    if (IsUnchanged(step, rel)) {
      unchanged_.insert(step.local);
      continue;
    }
    steps_.push_back(std::move(step));
  }
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ListDir(ftp, versionDir, relPath + *it + platform::PathDelim());
}

void TVersionPlan::CheckComplete() const {
  if (signed_)
    for (const ManifestEntry& entry : signed_->Content().files)
      if (!inManifest_.count(entry.path))
        throw signed_->Refusal("is not the signed one: " + entry.path + " of its signed manifest is not in " +
                               signed_->VersionDir());
  if (!crcCheck_) return;
  for (const std::string& entry : entries_) {
    const std::string rel = entry.substr(entry.find('|') + 1);
    if (Skipped(rel) || arrived_.count(rel)) continue;
    throw Error("Incomplete version: " + rel + " is in " + std::string(kCrcListName) + " but was not received");
  }
}

// --- The checksum cache ----------------------------------------------------------------

void TVersionPlan::RememberInstalled(const std::string& path, std::uint64_t bytes, std::uint32_t crc,
                                     const platform::Sha256Digest& sha256) {
  if ((!crcCheck_ && !signed_) || bytes < kCachedCrcSize) return;
  const auto stamp = platform::FileStamp(path);
  if (!stamp) return;
  // What the file was checked with: the manifest's SHA-256 or the list's CRC-32.
  if (signed_) crcKnown_[path] = {*stamp, std::nullopt, sha256};
  else crcKnown_[path] = {*stamp, crc, std::nullopt};
}

std::string TVersionPlan::CrcCacheFile() const { return run_.tempDir + kCrcCacheName; }

// One line per file: checksums (ParseCacheSums), stamp, path. A damaged line is ignored:
// the file is then read again.
void TVersionPlan::LoadCrcCache() {
  const std::optional<std::string> text = platform::ReadWholeFile(CrcCacheFile());
  if (!text) return;
  for (const std::string& line : SplitText(*text, '\n')) {
    const std::size_t a = line.find('|');
    const std::size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos || b + 1 >= line.size()) continue;
    StampedCrc known;
    if (!ParseCacheSums(line.substr(0, a), &known.crc, &known.sha256)) continue;
    known.stamp = line.substr(a + 1, b - a - 1);
    crcCache_[line.substr(b + 1)] = known;
  }
}

// Only the files of this version are kept: the cache never grows beyond the application.
void TVersionPlan::SaveCrcCache() const {
  if (!crcCheck_ && !signed_) return;
  std::string text;
  for (const auto& [path, known] : crcKnown_)
    text += (known.sha256 ? ":" + Sha256Hex(*known.sha256) : Hex8(known.crc.value_or(0))) + "|" + known.stamp + "|" +
            path + "\n";
  if (!platform::WriteFileAtomic(CrcCacheFile(), text))
    LogError("TFTPTransaction - cannot write " + CrcCacheFile() + " (checksums are taken again next time)");
}

std::optional<std::uint32_t> TVersionPlan::CachedCrc(const std::string& path, const std::string& stamp) const {
  const StampedCrc* cached = Cached(path, stamp);
  return cached ? cached->crc : std::nullopt;
}

const TVersionPlan::StampedCrc* TVersionPlan::Cached(const std::string& path, const std::string& stamp) const {
  const auto it = crcCache_.find(path);
  return it == crcCache_.end() || it->second.stamp != stamp ? nullptr : &it->second;
}

}  // namespace qor::client
