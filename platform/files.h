// Files, directories, attributes, drives: what the system needs of a file system.
// Paths given to these functions are native paths (platform::NativePath converts the
// backslash form used in the system's files).
// Failure: false, an empty optional or an empty string ('ok' tells for FindEntries); never an
// exception, never a log entry: callers log under their own operation names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::platform {

// The native directory separator ('\\' on Windows, '/' here).
char PathDelim();
// Executable suffix: ".exe" on Windows, empty here.
std::string ExeSuffix();
// A program's file name with the platform's executable suffix ("QORUpdateC" here).
std::string ExeName(const std::string& base);

// Turns a path written in the system's files (backslashes, maybe a drive letter) into a
// native path, and back. Relative paths stay relative.
std::string NativePath(const std::string& filePath);
std::string FilePath(const std::string& nativePath);
// True for a path that does not depend on the current directory ("/x" here; "C:\x",
// "\\host\share" and "\x" on Windows).
bool IsAbsolutePath(const std::string& nativePath);
// Appends the native separator unless the path already ends with one.
std::string IncludeTrailingDelim(const std::string& path);
std::string ExcludeTrailingDelim(const std::string& path);
// Directory part (with trailing separator) and file-name part of a native path.
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);

// Full path of the running program's executable, and its directory with trailing separator.
std::string ExeFilePath();
std::string ExeDirectory();

// The absolute form of a path with "." and ".." taken out by its text alone (links are not
// followed); a relative path starts at the current directory. No trailing separator but a
// root's own. Empty when it cannot be formed.
std::string AbsolutePath(const std::string& path);
// The absolute form of a path with every link of its existing part resolved and "." and ".."
// taken out; a part that does not exist yet is kept as written. No trailing separator but a
// root's own. Two paths name the same file when their canonical paths are equal. Empty when
// it cannot be formed (also for an empty path).
std::string CanonicalPath(const std::string& path);

// File attributes in the system's terms.
enum Attr : unsigned {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
constexpr unsigned kInvalidAttributes = 0xFFFFFFFFu;

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);  // a directory
unsigned GetFileAttributes(const std::string& path);  // kInvalidAttributes when missing
bool SetFileAttributes(const std::string& path, unsigned attrs);
std::optional<std::uint64_t> FileSize(const std::string& path);
// What identifies a regular file's present content without reading it: its number, size and
// last change and modification times (to the nanosecond where the file system keeps them).
// Writing the file, replacing it or changing its times gives another stamp. Empty when the
// path is not a regular file.
std::optional<std::string> FileStamp(const std::string& path);

// True when the current user may create files in the directory (false when it is missing
// or not a directory).
bool DirectoryWritable(const std::string& dir);

bool CreateDir(const std::string& path);         // one level
bool ForceDirectories(const std::string& path);  // every missing level
bool RemoveDir(const std::string& path);         // only an empty directory
// An exclusive lock on a lock file (created when missing), held while the object lives: runs
// that read, change and write one shared file take turns. Waits at most timeoutMs.
class WaitingFileLock {
 public:
  explicit WaitingFileLock(const std::string& lockPath, int timeoutMs = 10000);
  ~WaitingFileLock();
  WaitingFileLock(const WaitingFileLock&) = delete;
  WaitingFileLock& operator=(const WaitingFileLock&) = delete;
  bool Locked() const { return native_ != -1; }

 private:
  std::intptr_t native_ = -1;  // the backend's handle
};

// Removes a directory with everything below it. A symbolic link (junction) below it, or the
// path itself when it is one, is removed as a link: what it points to is never touched.
// True when nothing of it is left (also when it did not exist).
bool DeleteTree(const std::string& path);
// Fails for a directory and for a read-only file (as on Windows, also when running as root).
bool DeleteFile(const std::string& path);
// Fails when the target exists (as MoveFile does).
bool RenameFile(const std::string& from, const std::string& to);
// Moves a file over an existing one in one step (MoveFileEx with replace): at no moment is
// the target missing. Fails, changing nothing, when the target is a directory, read-only or
// open elsewhere.
bool MoveFileReplacing(const std::string& from, const std::string& to);
// Copies a file (whole or not at all, its content flushed to the disk); fails when the target
// exists and overwrite is false, or when the target is read-only. The copy keeps the source's read-only attribute;
// executables get their execute bits (see MarkExecutableIfProgram).
bool CopyFile(const std::string& from, const std::string& to, bool overwrite);
// A second name for an existing file on the same volume (fails across volumes or when the
// link name exists). Both names share the content: only for files replaced, never rewritten.
bool CreateHardLink(const std::string& existing, const std::string& link);
// A file that starts with an ELF header or "#!" gets its execute bits: downloads carry no
// file modes, and a downloaded program must start like its Windows counterpart.
void MarkExecutableIfProgram(const std::string& path);
// True for the first bytes (four are enough) of a file MarkExecutableIfProgram would mark, so
// a writer that saw them can leave the others alone.
bool LooksLikeProgram(const std::string& head);

// A symbolic link (a junction on Windows): the link itself, not what it points to.
bool IsLink(const std::string& path);
// Removes a directory and everything below it without ever following a link: a link is
// removed as a link. True when nothing is left.
bool RemoveTree(const std::string& path);
// Creates a new directory that only the current user can open; fails when it exists.
bool CreatePrivateDirectory(const std::string& path);
// The path itself (not a link's target) belongs to the current user.
bool IsOwnedByCurrentUser(const std::string& path);
// A real directory (no link) of the current user that nobody else can open.
bool IsPrivateDirectory(const std::string& path);

// Writes a file whole or not at all (temporary file in the same directory, then rename).
// Its content is on the disk before it takes the name; the rename reaches the disk with the
// directory (FlushDirectory). Fails when the file exists and is read-only. Programs get
// their execute bits.
// ownerOnly: the file is readable and writable by its owner alone (it holds secrets), where
// the platform has such permissions; otherwise an existing file keeps its permissions.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, bool ownerOnly = false);
// A name WriteFileAtomic or CopyFile gives the temporary file of a write to target (any
// target when it is empty): what a write a cut ended leaves beside its target.
bool IsWriteLeftoverName(const std::string& name, const std::string& target = {});
// Removes such leftovers in dir (not below it), of target only when one is given: each a
// regular file of the current user that no program holds open (a write still going on
// holds it). Links and other users' files stay. Returns how many it removed.
int RemoveWriteLeftovers(const std::string& dir, const std::string& target = {});
// Takes every permission of the group and of others off an existing file that holds a secret
// (POSIX permission bits; the owner's stay). Windows files keep the permissions they inherit
// from their directory: there the urgent service (SYSTEM) and every user who starts the
// application read the workstation's connect file. False when the file cannot be changed.
bool RestrictToOwner(const std::string& path);
std::optional<std::string> ReadWholeFile(const std::string& path);

// What a power cut takes: the system writes the bytes of a file, and the entries of a
// directory, to the disk some time after a program changed them (up to about 30 seconds).
// These calls wait until they are there. They change nothing (no kill point). With
// QOR_TEST_NO_FLUSH=1 they return true at once (benchmarks: the cost of durability).
//
// Waits until the file's content and size are on the disk: fdatasync here; FlushFileBuffers
// on Windows, which needs the file opened for writing (a read-only file fails there). False
// when the file cannot be opened or the system could not write it.
bool FlushFile(const std::string& path);
// The same for many files, flushed side by side: the disk completes waiting flushes together,
// one device flush serving many (on Linux a few threads; on Windows one after another). False
// when any of them failed; every one is tried.
bool FlushFiles(const std::vector<std::string>& paths);
// Waits until the entries of a directory (files created, renamed, linked or removed in it)
// are on the disk: fsync of the directory here; on Windows FlushFileBuffers on the directory
// opened with backup semantics (NTFS flushes its index and log). A file system that cannot
// flush a directory (EINVAL, ERROR_INVALID_FUNCTION: it keeps no entries to flush, or cannot)
// counts as success; a missing directory or a write error is false.
bool FlushDirectory(const std::string& path);
// The same for many directories, side by side as FlushFiles; false when any failed.
bool FlushDirectories(const std::vector<std::string>& paths);

// One directory entry as a search returns it.
struct FindEntry {
  std::string name;
  unsigned attrs = 0;
  std::uint64_t size = 0;
};
// Entries of a directory (without "." and ".."), in the order NTFS would return them:
// names compared by their upper-case forms. Empty when the directory cannot be read;
// 'ok' (when given) tells the two cases apart.
std::vector<FindEntry> FindEntries(const std::string& dir, bool* ok = nullptr);
// Windows wildcard match ("*.*" matches every name, also one without a dot).
bool MatchesMask(const std::string& name, const std::string& mask);

struct ExclusiveFilePrivate;  // the open file, defined by each implementation

// An exclusive-sharing open for writing: it succeeds only when nobody else has the file
// open at that moment (where the system has no share modes, others are not kept out
// afterwards).
class ExclusiveFile {
 public:
  ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  ExclusiveFile(ExclusiveFile&& other) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ~ExclusiveFile();
  // False when the file is missing, read-only, a running program or open elsewhere.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

 private:
  std::unique_ptr<ExclusiveFilePrivate> d_;
};

// An exclusive lock on a lock file, held until Unlock or destruction and released by the
// system when the process ends, however it ends. Not inherited by started programs.
class FileLock {
 public:
  FileLock();
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  enum class Result { Locked, Busy, Failed };
  // Busy: another holder has it; Failed: the lock file cannot be made or locked.
  Result TryLock(const std::string& path);
  void Unlock();
  bool Locked() const;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

// True when the file exists and cannot be opened for writing with exclusive sharing.
bool IsFileInUse(const std::string& path);

// Drives: the mount points that stand for Windows drive letters.
enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };
struct Drive {
  std::string root;  // native path with trailing separator
  DriveType type = DriveType::Unknown;
};
// The machine's drives (the Linux implementation: mount points, or the drives a test
// declares; see platform/posix/README.md).
std::vector<Drive> ListDrives();
// Free bytes for the caller; a drive declared with a "free" figure reports that figure. Empty
// when the path cannot be looked at, and when its file system reports no size at all (0
// blocks in total, as some FUSE file systems do): its free space is unknown, not 0.
std::optional<std::uint64_t> DiskFreeSpace(const std::string& path);
// The drive (root) that holds the path; empty when none matches.
std::string DriveOfPath(const std::string& path);

// Creates a new, empty scratch directory (in the system's temporary directory) for tests and
// work files;
// returns it with trailing separator, empty on failure.
std::string MakeTempDirectory(const std::string& prefix);

}  // namespace qor::platform
