/*
 * Inspects and manages the versions published on the FTP server. Each public operation of
 * TServerVersions opens its own FtpSession, disconnects it on success and on any exception, and
 * reports failure through Fail. Walk records a version directory as a ServerTree, which
 * Incompleteness, CheckFiles, OnServer and CompareWithLatest consult. LatestDir downloads the root
 * latest file to learn which directory it names. Every download goes through Fetch into one
 * scratch file of the work directory, so a downloaded file must be used and deleted before the
 * next Fetch. SetLatest refuses incomplete or lower versions before ReplaceLatest runs, and Prune
 * skips whatever latest names at that moment.
 */
#include "console/core/server_versions.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "common/crc32.h"
#include "common/ftp_routines.h"
#include "common/ftp_session.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/manifest.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "console/core/ftp_connect.h"
#include "console/core/server_publish.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// What a walk of a server directory found: files (path below it in the checksum list's
// form "\sub\a.dll", with size) and directories (same form).
struct ServerTree {
  // Keys are "\" plus the path below the version directory. The size is listing field 4, or 0 when
  // that field is absent, not an integer, or not positive.
  std::map<std::string, std::uint64_t> files;
  // Same form as files, without a trailing backslash, such as "\sub".
  std::set<std::string> dirs;
  // Fields 5 to 7 of the root version file's listing line, joined with spaces, such as "Dec 13
  // 16:55".
  std::string versionFileDate;
};

// Splits on runs of spaces and tabs and drops empty fields. For example, "-rw-r--r-- 1 u g 120 Dec
// 13 16:55 a.dll" gives nine fields, with "120" at index 4.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!field.empty()) out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) out.push_back(field);
  return out;
}

// Names of a listing that are real entries (not ".", "..", the total line).
template <typename Visit>
void ForEachEntry(FtpSession& ftp, Visit visit) {
  // Lists the session's current directory, so every caller changes into the wanted directory
  // first.
  for (const std::string& line : ftp.List()) {
    if (IsTotalLine(line)) continue;
    const std::string name = FileNameOfLine(line);
    if (name.empty() || name == "." || name == "..") continue;
    visit(line, name);
  }
}

// dir is absolute with a trailing "/", and rel is "" or ends in "\". For example, dir
// "/1.2.0/update/" with rel "sub\" changes to "/1.2.0/update/sub/".
void Walk(FtpSession& ftp, const std::string& dir, const std::string& rel, ServerTree* tree) {
  ftp.ChangeDir(dir + ReplaceAll(rel, "\\", "/"));
  std::vector<std::string> subdirs;
  ForEachEntry(ftp, [&](const std::string& line, const std::string& name) {
    if (IsDirectoryLine(line)) {
      // Subdirectories are only collected here, because the recursion's ChangeDir must not run
      // while this directory's listing is still being visited.
      subdirs.push_back(name);
      return;
    }
    const auto f = Fields(line);
    long long size = 0;
    // An empty file and an unreadable size both record 0, which later size comparisons treat as a
    // real size.
    tree->files["\\" + rel + name] = f.size() > 4 && ParseInteger(f[4], &size) && size > 0 ? static_cast<std::uint64_t>(size) : 0;
    // Only the root version file supplies the date.
    if (rel.empty() && name == kVersionFileName && f.size() > 7) tree->versionFileDate = f[5] + " " + f[6] + " " + f[7];
  });
  for (const auto& name : subdirs) {
    tree->dirs.insert("\\" + rel + name);
    Walk(ftp, dir, rel + name + "\\", tree);
  }
}

// Deletes dir (absolute, trailing "/") with everything below it.
void RemoveTree(FtpSession& ftp, const std::string& dir) {
  // Deletes files first, then subtrees, then steps to the parent and removes the emptied directory
  // by name.
  ftp.ChangeDir(dir);
  std::vector<std::string> subdirs, files;
  ForEachEntry(ftp, [&](const std::string& line, const std::string& name) {
    (IsDirectoryLine(line) ? subdirs : files).push_back(name);
  });
  for (const auto& name : files) ftp.Delete(name);
  for (const auto& name : subdirs) RemoveTree(ftp, dir + name + "/");
  // Searches for a "/" before the trailing one. For "/1.2.0/update/" (size 14), that slash is at
  // index 6, so the parent is "/1.2.0/" and the removed name is substr(7, 6), which is "update".
  const std::string parent = dir.substr(0, dir.find_last_of('/', dir.size() - 2) + 1);
  ftp.ChangeDir(parent);
  ftp.RemoveDir(dir.substr(parent.size(), dir.size() - parent.size() - 1));
}

// Exact, case-sensitive name match that ignores directories; it leaves the session in dir.
bool ListedFile(FtpSession& ftp, const std::string& dir, const std::string& name) {
  ftp.ChangeDir(dir);
  bool found = false;
  ForEachEntry(ftp, [&](const std::string& line, const std::string& n) {
    if (!IsDirectoryLine(line) && n == name) found = true;
  });
  return found;
}

// Downloads dir + name into a fresh local file of workDir; returns its path.
std::string Fetch(FtpSession& ftp, const std::string& dir, const std::string& name, const std::string& workDir) {
  if (!platform::DirectoryExists(workDir)) platform::ForceDirectories(workDir);
  const std::string local = workDir + "fetched.tmp";
  // Clears a leftover from an earlier fetch so Get writes a fresh file.
  platform::DeleteFile(local);
  ftp.ChangeDir(dir);
  ftp.Get(name, local);
  return local;
}

// The DIR of the root latest file; "" when there is none.
std::string LatestDir(FtpSession& ftp, const std::string& workDir) {
  // Without a listed latest file the result is "", which callers take as a server publishing
  // nothing.
  if (!ListedFile(ftp, "/", kLatestFileName)) return {};
  const std::string local = Fetch(ftp, "/", kLatestFileName, workDir);
  const std::string dir = ReadLatestDir(local);
  platform::DeleteFile(local);
  return dir;
}

// The checksum list of a server directory: path -> CRC; false when it has none.
bool ChecksumList(FtpSession& ftp, const std::string& dir, const std::string& workDir,
                  std::map<std::string, std::uint32_t>* out) {
  // false only when the list is absent; a list that is present but cannot be read throws instead.
  if (!ListedFile(ftp, dir, kCrcListName)) return false;
  // A separate "crc" subdirectory is used because LoadCRC32File takes a directory rather than a
  // file path.
  const std::string listDir = workDir + "crc" + platform::PathDelim();
  platform::ForceDirectories(listDir);
  const std::string local = listDir + kCrcListName;
  platform::DeleteFile(local);
  ftp.ChangeDir(dir);
  ftp.Get(kCrcListName, local);
  std::vector<std::string> entries;
  const bool loaded = LoadCRC32File(listDir, entries);
  platform::DeleteFile(local);
  if (!loaded) throw Error("the checksum list " + dir + kCrcListName + " cannot be read");
  for (const auto& e : entries) {
    const auto bar = e.find('|');
    long long crc = 0;
    // Entries have the form "crc|path". Malformed ones are skipped, and the value is masked to 32
    // bits, so -1 becomes 0xFFFFFFFF.
    if (bar == std::string::npos || !ParseInteger(e.substr(0, bar), &crc)) continue;
    (*out)[e.substr(bar + 1)] = static_cast<std::uint32_t>(static_cast<unsigned long long>(crc) & 0xFFFFFFFFull);
  }
  return true;
}

// Tries exact matches on files and directories first, then a case-insensitive scan over files
// only, which is linear in the file count.
bool OnServer(const ServerTree& tree, const std::string& path) {
  if (tree.files.count(path) || tree.dirs.count(path)) return true;
  for (const auto& [p, size] : tree.files)
    if (SameText(p, path)) return true;
  return false;
}

// The root manifest and its signature; CheckFiles skips both, and SignedManifest handles them.
bool IsSignatureFile(const std::string& path) {
  return path == std::string("\\") + kManifestName || path == std::string("\\") + kManifestSignatureName;
}

// The version's manifest when its signature holds for publicPem; out->signature says how
// the check went.
std::optional<Manifest> SignedManifest(FtpSession& ftp, const std::string& dir, const ServerTree& tree,
                                       const std::string& publicPem, const std::string& workDir, VerifyResult* out) {
  using Signature = VerifyResult::Signature;
  // Records the outcome in out and returns nullopt, so signature problems are results rather than
  // exceptions.
  auto fail = [out](Signature state, const std::string& text) {
    out->signature = state;
    out->signatureText = text;
    return std::nullopt;
  };
  // If either file is absent, the outcome is Missing and nothing is downloaded.
  for (const char* name : {kManifestName, kManifestSignatureName})
    if (!tree.files.count(std::string("\\") + name))
      return fail(Signature::Missing, std::string("no ") + name + " in the version directory");
  // An unreadable local copy is a local failure and throws, unlike a bad signature.
  const auto read = [&](const char* name) {
    const std::string local = Fetch(ftp, dir, name, workDir);
    const auto bytes = platform::ReadWholeFile(local);
    platform::DeleteFile(local);
    if (!bytes) throw Error(ErrorKind::LocalFile, "Cannot read " + local);
    return *bytes;
  };
  const std::string text = read(kManifestName);
  const std::string signature = read(kManifestSignatureName);
  std::string why;
  // The signature is checked over the raw bytes before the text is parsed.
  if (!platform::VerifySignature(publicPem, text, signature, &why))
    return fail(Signature::Bad, std::string(kManifestSignatureName) + " is not a signature of " + kManifestName +
                                    " by this key (" + why + ")");
  Result<Manifest> manifest = ParseManifest(text);
  if (!manifest) return fail(Signature::Bad, std::string(kManifestName) + " cannot be read: " + manifest.error().text());
  // out->version is set by Verify before this call. A well-signed manifest of another version
  // counts as Bad, so one copied into this directory does not pass.
  if (manifest->version != out->version)
    return fail(Signature::Bad, std::string(kManifestName) + " is signed for version " + manifest->version + ", not " +
                                    out->version);
  out->signature = Signature::Good;
  return *manifest;
}

// Every file of the version directory against the checksum list and the manifest (either may
// be absent). Without a manifest only the listed files are downloaded, as the CRC check
// needs no more.
void CheckFiles(FtpSession& ftp, const std::string& dir, const ServerTree& tree,
                const std::map<std::string, std::uint32_t>* listed, const Manifest* manifest,
                const std::string& workDir, VerifyResult* out) {
  // A path enters changed once, on its first reason; later reasons are joined to why with "; ".
  auto differs = [out](const std::string& path, const std::string& what) {
    if (out->why[path].empty()) out->changed.push_back(path);
    out->why[path] += (out->why[path].empty() ? "" : "; ") + what;
  };
  for (const auto& [path, size] : tree.files) {
    if (IsSignatureFile(path)) continue;
    const bool isList = path == std::string("\\") + kCrcListName;  // the manifest covers it
    const bool inList = listed && listed->count(path);
    const ManifestEntry* entry = manifest ? manifest->Find(path) : nullptr;
    // Without a manifest nothing names the checksum list, so it is neither flagged nor checked.
    if (isList && !manifest) continue;
    // A file is extra when a checksum list exists and lacks it (the list file itself excepted), or
    // when a manifest exists and lacks it. It is still checked below against whichever list names
    // it.
    if ((listed && !inList && !isList) || (manifest && !entry)) {
      out->extra.push_back(path);
      out->why[path] = std::string("not in ") + (manifest && !entry ? kManifestName : kCrcListName);
    }
    // Only files named by at least one list are downloaded.
    if (!inList && !entry) continue;
    const auto cut = path.rfind('\\');
    // For "\sub\a.dll", cut is 4, giving directory dir + "sub/" and name "a.dll". For "\a.dll",
    // cut is 0 and the directory is dir itself.
    const std::string local = Fetch(ftp, dir + ReplaceAll(path.substr(1, cut), "\\", "/"), path.substr(cut + 1), workDir);
    if (inList && FileCRC32(local).crc != listed->at(path)) differs(path, std::string("CRC-32 differs from ") + kCrcListName);
    if (entry) {
      std::uint64_t bytes = 0;
      const auto digest = platform::FileSha256(local, &bytes);
      if (!digest) throw Error(ErrorKind::LocalFile, "Cannot read " + local);
      // A size mismatch suppresses the SHA-256 comparison, so each manifest check adds at most one
      // reason.
      if (bytes != entry->size)
        differs(path, "size " + std::to_string(bytes) + ", " + kManifestName + " says " + std::to_string(entry->size));
      else if (*digest != entry->sha256)
        differs(path, std::string("SHA-256 differs from ") + kManifestName);
    }
    platform::DeleteFile(local);
    // Counts the downloaded files only.
    ++out->checked;
  }
  auto onServer = [&tree](const std::string& path) { return OnServer(tree, path); };
  // A set, so a path missing from both lists is reported once, in sorted order.
  std::set<std::string> missing;
  if (listed)
    for (const auto& [path, crc] : *listed)
      if (!onServer(path)) missing.insert(path);
  if (manifest)
    for (const ManifestEntry& e : manifest->files)
      if (!onServer(e.path)) missing.insert(e.path);
  out->missing.assign(missing.begin(), missing.end());
}

// What keeps a version directory from being a whole version; "" when it is whole. The
// upload stores the version file last, so without it the upload was cut short; the files
// its checksum list and manifest name must all be there, at the manifest's sizes.
std::string Incompleteness(FtpSession& ftp, const std::string& dir, const ServerTree& tree, const std::string& workDir) {
  // Returns the first problem found, in this order: no version file, a checksum-list file missing,
  // then a manifest file missing or of the wrong size.
  if (!tree.files.count(std::string("\\") + kVersionFileName)) return std::string("no ") + kVersionFileName;
  std::map<std::string, std::uint32_t> listed;
  if (tree.files.count(std::string("\\") + kCrcListName) && ChecksumList(ftp, dir, workDir, &listed))
    for (const auto& [path, crc] : listed)
      if (!OnServer(tree, path)) return path + " is missing";
  if (!tree.files.count(std::string("\\") + kManifestName)) return {};
  const std::string local = Fetch(ftp, dir, kManifestName, workDir);
  const auto text = platform::ReadWholeFile(local);
  platform::DeleteFile(local);
  if (!text) throw Error(ErrorKind::LocalFile, "Cannot read " + local);
  const Result<Manifest> manifest = ParseManifest(*text);
  // A manifest that cannot be parsed makes the version incomplete, while an unreadable local copy
  // throws.
  if (!manifest) return std::string(kManifestName) + " cannot be read";
  for (const ManifestEntry& e : manifest->files) {
    const auto it = tree.files.find(e.path);
    if (it == tree.files.end()) {
      // A path found only by its case-insensitive match skips the size comparison.
      if (!OnServer(tree, e.path)) return e.path + " is missing";
    } else if (it->second != e.size) {
      return e.path + " holds " + std::to_string(it->second) + " of " + std::to_string(e.size) + " bytes";
    }
  }
  return {};
}

// Accepts only a directory that ServerDir reproduces exactly from its number; "" gives nullopt.
std::optional<VersionNumber> NumberOfDir(const std::string& dir) {
  VersionNumber v;
  if (dir.empty() || !ParseVersionText(VersionTextOfDir(dir), &v) || v.ServerDir() != dir) return std::nullopt;
  return v;
}

// When the version in dir lacks QORUpdateC: the highest lower version directory that has it
// ("1.1.0"); "" otherwise.
std::string ClientDroppedAfter(FtpSession& ftp, const std::string& dir, const ServerTree& tree) {
  const std::string client = platform::ExeName("QORUpdateC");
  const auto mine = NumberOfDir(dir);
  // Reports nothing when dir is not in canonical form or already carries the client at its root.
  if (!mine || OnServer(tree, "\\" + client)) return {};
  std::vector<VersionNumber> lower;
  ftp.ChangeDir("/");
  ForEachEntry(ftp, [&](const std::string& line, const std::string& name) {
    VersionNumber v;
    if (IsDirectoryLine(line) && ParseVersionText(name, &v) && v < *mine) lower.push_back(v);
  });
  // Highest first, so the first lower version found to hold the client is the answer.
  std::sort(lower.begin(), lower.end(), [](const VersionNumber& a, const VersionNumber& b) { return b < a; });
  for (const VersionNumber& v : lower)
    if (FtpDirectoryExists(ftp, v.ServerDir()) && ListedFile(ftp, v.ServerDir(), client)) return v.Text();
  return {};
}

}  // namespace

// When a character follows the third number, sscanf converts four fields and the result is not 3,
// so trailing text is rejected.
bool ParseVersionText(const std::string& text, VersionNumber* out) {
  int parts[3];
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &tail) != 3) return false;
  for (int p : parts)
    if (p < 0 || p > 99) return false;
  *out = VersionNumber{parts[0], parts[1], parts[2]};
  // Requires the text to be exactly what Text() produces for those numbers. *out is already
  // written when this returns false.
  return out->Text() == text;
}

TServerVersions::TServerVersions(TConsole& console) : console_(console) {}

// Returns whatever failure_.Fail returns, so callers can write "return Fail(...)".
bool TServerVersions::Fail(const std::string& operation, const Error& error) {
  LogError("TServerVersions." + operation + " - " + error.text());
  return failure_.Fail(error);
}

bool TServerVersions::ListVersions(std::vector<PublishedVersion>* out) {
  // Cleared first, so out is empty on a configuration failure. A failure during the walk can leave
  // the versions gathered so far in out.
  out->clear();
  if (!console_.CfgComplete()) return Fail("ListVersions", Error(ErrorKind::Configuration, console_.Msg().Text(kMainForm, "msg09")));
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  try {
    ftp.Connect(console_.ServerOptions());
    const std::string latest = LatestDir(ftp, console_.TempDir());
    std::vector<std::string> names;
    ftp.ChangeDir("/");
    // Names are collected before any Walk, because Walk changes the session's directory.
    ForEachEntry(ftp, [&](const std::string& line, const std::string& name) {
      VersionNumber v;
      if (IsDirectoryLine(line) && ParseVersionText(name, &v)) names.push_back(name);
    });
    for (const auto& name : names) {
      PublishedVersion p;
      ParseVersionText(name, &p.number);
      p.dir = p.number.ServerDir();
      // Skips an "x.y.z" directory that has no update directory.
      if (!FtpDirectoryExists(ftp, p.dir)) continue;
      ServerTree tree;
      Walk(ftp, p.dir, "", &tree);
      for (const auto& [path, size] : tree.files) p.bytes += size;
      p.files = tree.files.size();
      // May download the checksum list and the manifest of each version.
      p.incomplete = Incompleteness(ftp, p.dir, tree, console_.TempDir());
      p.complete = p.incomplete.empty();
      p.date = tree.versionFileDate;
      p.latest = p.dir == latest;
      out->push_back(p);
    }
    ftp.Disconnect();
  } catch (const std::exception& e) {
    ftp.Disconnect();
    return Fail("ListVersions", ErrorOf(e));
  }
  // Sorted by number rather than by listing order.
  std::sort(out->begin(), out->end(),
            [](const PublishedVersion& a, const PublishedVersion& b) { return a.number < b.number; });
  return true;
}

bool TServerVersions::Verify(const std::string& version, const std::string& publicPem, VerifyResult* out) {
  *out = VerifyResult{};
  if (!console_.CfgComplete()) return Fail("Verify", Error(ErrorKind::Configuration, console_.Msg().Text(kMainForm, "msg09")));
  VersionNumber wanted;
  if (!version.empty() && !ParseVersionText(version, &wanted))
    return Fail("Verify", Error(ErrorKind::Usage, "A version is three numbers 0..99, like 1.2.0, not " + version + "."));
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  try {
    ftp.Connect(console_.ServerOptions());
    // An empty version means the one latest names.
    std::string dir = version.empty() ? LatestDir(ftp, console_.TempDir()) : wanted.ServerDir();
    if (dir.empty()) throw Error("The server publishes no version: name one (see versions).");
    out->version = VersionTextOfDir(dir);
    if (!FtpDirectoryExists(ftp, dir)) throw Error("Version " + out->version + " is not on the server (see versions).");
    ServerTree tree;
    Walk(ftp, dir, "", &tree);
    const std::string work = console_.TempDir() + "verify" + platform::PathDelim();
    std::map<std::string, std::uint32_t> listed;
    // The checksum list goes through TempDir, while manifest and file downloads use the separate
    // verify directory.
    const bool haveList = ChecksumList(ftp, dir, console_.TempDir(), &listed);
    std::optional<Manifest> manifest;
    // If the signature check fails, manifest stays empty, and CheckFiles then runs against the
    // checksum list alone.
    if (!publicPem.empty()) manifest = SignedManifest(ftp, dir, tree, publicPem, work, out);
    // With a key but no list, the run continues and the signature state decides Whole().
    if (!haveList && publicPem.empty())
      throw Error("Version " + out->version + " has no checksum list " + kCrcListName + ": nothing to verify against.");
    CheckFiles(ftp, dir, tree, haveList ? &listed : nullptr, manifest ? &*manifest : nullptr, work, out);
    out->clientDroppedAfter = ClientDroppedAfter(ftp, dir, tree);
    ftp.Disconnect();
  } catch (const std::exception& e) {
    ftp.Disconnect();
    return Fail("Verify", ErrorOf(e));
  }
  return true;
}

bool TServerVersions::SetLatest(const std::string& version, bool allowDowngrade) {
  if (!console_.CfgComplete()) return Fail("SetLatest", Error(ErrorKind::Configuration, console_.Msg().Text(kMainForm, "msg09")));
  VersionNumber wanted;
  if (!ParseVersionText(version, &wanted))
    return Fail("SetLatest", Error(ErrorKind::Usage, "A version is three numbers 0..99, like 1.2.0, not " + version + "."));
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  try {
    ftp.Connect(console_.ServerOptions());
    const std::string dir = wanted.ServerDir();
    if (!FtpDirectoryExists(ftp, dir)) throw Error("Version " + version + " is not on the server (see versions).");
    ServerTree tree;
    Walk(ftp, dir, "", &tree);
    const std::string incomplete = Incompleteness(ftp, dir, tree, console_.TempDir());
    if (!incomplete.empty())
      throw Error("Version " + version + " is incomplete (" + incomplete + "): workstations would get a broken "
                  "version. Upload it again (upload --overwrite), then point latest at it.");
    // A missing or non-canonical latest gives no current version, so no downgrade check applies.
    const auto current = NumberOfDir(LatestDir(ftp, console_.TempDir()));
    if (current && wanted < *current && !allowDowngrade) {
      // This return bypasses the catch, so the session is closed here.
      ftp.Disconnect();
      return Fail("SetLatest", Error(ErrorKind::VersionExists,
                                     "The server publishes version " + current->Text() + ", newer than " + version +
                                         ": workstations that took it keep it; give --allow-downgrade to point "
                                         "latest at " + version + " anyway."));
    }
    // Only remoteDir is set before the latest file is written.
    TVersionInfo info;
    info.remoteDir = dir;
    // Not "latest": the generator keeps the server's latest file there under that name.
    const std::string work = console_.TempDir() + "set-latest" + platform::PathDelim();
    platform::ForceDirectories(work);
    // Removes a leftover so WriteLatestFile starts fresh.
    platform::DeleteFile(work + kLatestFileName);
    if (!WriteLatestFile(work, info)) throw Error(ErrorKind::LocalFile, "Cannot write " + work + kLatestFileName);
    ReplaceLatest(ftp, work + kLatestFileName);
    platform::DeleteFile(work + kLatestFileName);
    ftp.Disconnect();
  } catch (const std::exception& e) {
    ftp.Disconnect();
    return Fail("SetLatest", ErrorOf(e));
  }
  return true;
}

// Needs no complete configuration, unlike ListVersions, Verify and SetLatest.
bool TServerVersions::HasVersion(const std::string& version, bool* exists) {
  *exists = false;
  VersionNumber wanted;
  if (!ParseVersionText(version, &wanted))
    return Fail("HasVersion", Error(ErrorKind::Usage, "A version is three numbers 0..99, like 1.2.0, not " + version + "."));
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  try {
    ftp.Connect(console_.ServerOptions());
    *exists = FtpDirectoryExists(ftp, wanted.ServerDir());
    ftp.Disconnect();
  } catch (const std::exception& e) {
    ftp.Disconnect();
    return Fail("HasVersion", ErrorOf(e));
  }
  return true;
}

// Walks from highest to lowest. For versions 1.0.0 to 1.3.0 with keep 2 and latest 1.0.0, it keeps
// 1.3.0 and 1.2.0, lists 1.1.0, and leaves 1.0.0. A keep of 0 or less lists every version but
// latest.
bool TServerVersions::PruneCandidates(int keep, std::vector<PublishedVersion>* out) {
  out->clear();
  std::vector<PublishedVersion> all;
  if (!ListVersions(&all)) return false;
  // The keep highest stay, latest among them when it is one of them; a latest below them
  // (after a set-latest back) stays besides.
  int kept = 0;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (kept < keep) {
      ++kept;
      continue;
    }
    // Inserting at the front keeps the candidates in ascending order.
    if (!it->latest) out->insert(out->begin(), *it);
  }
  return true;
}

// Checks no configuration and trusts the given directories. It only rereads latest, because latest
// may have moved since the list was made.
bool TServerVersions::Prune(const std::vector<PublishedVersion>& versions) {
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  try {
    ftp.Connect(console_.ServerOptions());
    const std::string latest = LatestDir(ftp, console_.TempDir());
    for (const auto& v : versions) {
      if (v.dir == latest) continue;  // latest may have moved since the list was made
      RemoveTree(ftp, v.dir);
      // The "/x.y.z/" parent is removed only when nothing is left in it after its update directory
      // is gone.
      const std::string parent = "/" + v.number.Text() + "/";
      ftp.ChangeDir(parent);
      bool empty = true;
      ForEachEntry(ftp, [&](const std::string&, const std::string&) { empty = false; });
      if (empty) {
        ftp.ChangeDir("/");
        ftp.RemoveDir(v.number.Text());
      }
    }
    ftp.Disconnect();
  } catch (const std::exception& e) {
    ftp.Disconnect();
    return Fail("Prune", ErrorOf(e));
  }
  return true;
}

bool TServerVersions::CompareWithLatest(const std::vector<std::string>& localFiles, std::vector<FileChange>* out,
                                        std::string* latest) {
  out->clear();
  latest->clear();
  if (!console_.CfgComplete()) return Fail("CompareWithLatest", Error(ErrorKind::Configuration, console_.Msg().Text(kMainForm, "msg09")));
  const std::string base = console_.UploadDir();
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  try {
    ftp.Connect(console_.ServerOptions());
    const std::string dir = LatestDir(ftp, console_.TempDir());
    ServerTree tree;
    std::map<std::string, std::uint32_t> listed;
    bool haveList = false;
    // latest stays "" when the named directory is absent, and every local file then counts as
    // Added.
    if (!dir.empty() && FtpDirectoryExists(ftp, dir)) {
      *latest = VersionTextOfDir(dir);
      Walk(ftp, dir, "", &tree);
      haveList = ChecksumList(ftp, dir, console_.TempDir(), &listed);
    }
    // Closed before the local comparison, since the remaining work only reads local files and the
    // gathered lists.
    ftp.Disconnect();
    std::set<std::string> seen;
    for (const auto& file : localFiles) {
      // Turns the upload-directory file into the tree's form, such as "\sub\a.dll", so both sides
      // match by key.
      const std::string path = platform::FilePath(RemovePathPrefix(file, base));
      seen.insert(path);
      FileChange c;
      c.path = path;
      c.listed = listed.count(path) > 0;
      // Absent from the server tree means Added, even when the checksum list names the file.
      if (!tree.files.count(path)) {
        c.kind = FileChange::Kind::Added;
      } else if (haveList && listed.count(path)) {
        c.kind = FileCRC32(file).crc == listed[path] ? FileChange::Kind::Same : FileChange::Kind::Changed;
      } else {
        c.kind = platform::FileSize(file).value_or(0) == tree.files[path] ? FileChange::Kind::Same
                                                                           : FileChange::Kind::Changed;
      }
      out->push_back(c);
    }
    // Server files with no local counterpart are Removed, keeping whether the list names them.
    for (const auto& [path, size] : tree.files)
      if (!seen.count(path)) out->push_back({FileChange::Kind::Removed, path, listed.count(path) > 0});
  } catch (const std::exception& e) {
    ftp.Disconnect();
    return Fail("CompareWithLatest", ErrorOf(e));
  }
  // Sorted by byte order of the path.
  std::sort(out->begin(), out->end(), [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  return true;
}

}  // namespace qor::console
