// Files, directories, attributes, exclusive opens and drives on Linux.
#include "platform/files.h"

#include <dirent.h>
#include <locale.h>
#include <wctype.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/kill_point.h"
#include "platform/posix/internal_p.h"
#include "platform/process.h"

namespace qor::platform {
namespace {

using posix::ReadFile;
using posix::RootFile;
using posix::RootLock;
using posix::SplitLines;
using posix::Trim;
using posix::UpperAscii;

constexpr unsigned kRecordedBits = kAttrHidden | kAttrSystem | kAttrArchive;

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Hidden, system and archive have no counterpart in a Linux inode. They are kept in
// <root>/attributes.db, one line per file that differs from the default (archive for files,
// nothing for directories): "<bits hex>\t<dev>:<inode>\t<absolute path>". The inode guards
// against a record outliving its file: a new file under the same name starts with defaults.
struct AttrRecord {
  unsigned bits = 0;
  std::string identity;
};
using AttrRecords = std::map<std::string, AttrRecord>;

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

AttrRecords LoadAttrRecords() {
  AttrRecords records;
  std::string text;
  if (!ReadFile(RootFile("attributes.db"), &text)) return records;
  for (const auto& line : SplitLines(text)) {
    const auto t1 = line.find('\t');
    const auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    AttrRecord r;
    r.bits = static_cast<unsigned>(std::strtoul(line.substr(0, t1).c_str(), nullptr, 16));
    r.identity = line.substr(t1 + 1, t2 - t1 - 1);
    records[line.substr(t2 + 1)] = r;
  }
  return records;
}

bool SaveAttrRecords(const AttrRecords& records) {
  std::string text;
  char bits[16];
  for (const auto& [path, r] : records) {
    std::snprintf(bits, sizeof bits, "%x", r.bits);
    text += std::string(bits) + "\t" + r.identity + "\t" + path + "\n";
  }
  return posix::ReplaceFile(RootFile("attributes.db"), text);
}

unsigned DefaultBits(const struct stat& st) { return S_ISDIR(st.st_mode) ? 0u : kAttrArchive; }

unsigned RecordedBits(const AttrRecords& records, const std::string& absPath, const struct stat& st) {
  const auto it = records.find(absPath);
  if (it == records.end() || it->second.identity != Identity(st)) return DefaultBits(st);
  return it->second.bits;
}

unsigned AttributesOf(const struct stat& st, unsigned recorded) {
  unsigned attrs = recorded & kRecordedBits;
  if (S_ISDIR(st.st_mode)) attrs |= kAttrDirectory;
  if (IsReadOnlyMode(st.st_mode)) attrs |= kAttrReadOnly;
  return attrs;
}

// Moves or drops the attribute record of a path that was renamed or deleted.
void UpdateAttrRecord(const std::string& from, const std::string* to) {
  const std::string absFrom = AbsolutePath(from);
  // Most files have no record: a look without the lock (the records are replaced whole,
  // never rewritten in place) spares them the lock.
  if (!LoadAttrRecords().count(absFrom)) return;
  RootLock lock("attributes", true);
  AttrRecords records = LoadAttrRecords();
  const auto it = records.find(absFrom);
  if (it == records.end()) return;
  const AttrRecord r = it->second;
  records.erase(it);
  if (to != nullptr) records[AbsolutePath(*to)] = r;
  SaveAttrRecords(records);
}


// Execute bits wherever read bits are: the program runs for whoever may read it.
mode_t WithExecuteBits(mode_t mode) {
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return mode;
}

// Writes bytes whole or not at all with exactly the given mode (programs get execute bits).
bool WriteReplacing(const std::string& path, const std::string& bytes, mode_t mode) {
  if (LooksLikeProgram(bytes.substr(0, 4))) mode = WithExecuteBits(mode);
  return posix::ReplaceFileWithMode(path, bytes, mode);
}

// Is any descriptor other than 'ownFd' (in any process) open on the file? Used only where the
// file system refuses leases.
bool OpenedElsewhere(const struct stat& target, int ownFd) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (!found) {
    const dirent* p = ::readdir(proc);
    if (p == nullptr) break;
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr) continue;
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      if (self == p->d_name && std::to_string(ownFd) == f->d_name) continue;
      struct stat st {};
      if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        found = true;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

DriveType MountDriveType(const std::string& fsType) {
  static const char* const kLocal[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos",
                                       "exfat", "ntfs", "ntfs3", "fuseblk", "f2fs", "jfs",
                                       "reiserfs", "zfs", "overlay", "hfsplus", "nilfs2"};
  static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs",
                                        "9p", "afs", "ceph", "glusterfs"};
  static const char* const kCd[] = {"iso9660", "udf"};
  for (const char* t : kLocal)
    if (fsType == t) return DriveType::Fixed;
  for (const char* t : kRemote)
    if (fsType == t) return DriveType::Remote;
  for (const char* t : kCd)
    if (fsType == t) return DriveType::CdRom;
  if (fsType == "tmpfs" || fsType == "ramfs") return DriveType::RamDisk;
  return DriveType::Unknown;  // proc, sysfs, cgroup and the other pseudo file systems
}

struct DeclaredDrive {
  Drive drive;
  bool hasFree = false;
  std::uint64_t free = 0;
};

DriveType ParseDriveType(const std::string& text) {
  const std::string t = posix::LowerAscii(Trim(text));
  if (t == "fixed") return DriveType::Fixed;
  if (t == "removable") return DriveType::Removable;
  if (t == "remote") return DriveType::Remote;
  if (t == "cdrom" || t == "cd") return DriveType::CdRom;
  if (t == "ramdisk") return DriveType::RamDisk;
  return DriveType::Unknown;
}

// <root>/drives.ini: when it declares drives, they are the machine's whole drive list.
//   [/path/of/drive/root]
//   type=fixed|removable|remote|cdrom|ramdisk
//   free=20000000          (optional: bytes reported as free, whatever the disk holds)
std::vector<DeclaredDrive> DeclaredDrives() {
  std::vector<DeclaredDrive> drives;
  std::string text;
  if (!ReadFile(RootFile("drives.ini"), &text)) return drives;
  for (const auto& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      DeclaredDrive d;
      d.drive.root = IncludeTrailingDelim(Trim(line.substr(1, line.size() - 2)));
      drives.push_back(d);
      continue;
    }
    if (drives.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = posix::LowerAscii(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "type") {
      drives.back().drive.type = ParseDriveType(value);
    } else if (key == "free" && !value.empty() &&
               std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      drives.back().hasFree = true;
      drives.back().free = std::strtoull(value.c_str(), nullptr, 10);
    }
  }
  return drives;
}

bool PathIsUnder(const std::string& path, const std::string& root) {
  const std::string r = ExcludeTrailingDelim(root);
  if (r.empty() || r == "/") return !path.empty() && path[0] == '/';
  return path == r || path.rfind(r + "/", 0) == 0;
}

// The kill point of a change, and the failure a test may ask for in its place (reported as
// for a file another program holds).
bool BeginChange(const char* what, const std::string& path) {
  KillPoint(what, path);
  if (!FailPoint(what, path)) return true;
  errno = EBUSY;
  return false;
}

}  // namespace

char PathDelim() { return '/'; }
std::string ExeSuffix() { return {}; }

std::string NativePath(const std::string& filePath) {
  std::string path = filePath;
  // A drive letter stands for the file system's root here.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path = path.substr(2);
    if (path.empty() || (path[0] != '\\' && path[0] != '/')) path = "/" + path;
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsAbsolutePath(const std::string& nativePath) { return !nativePath.empty() && nativePath[0] == '/'; }

std::string FilePath(const std::string& nativePath) {
  std::string path = nativePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string ExeFilePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return {};
  std::string full = path;
  if (full[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    full = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    auto slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    const std::string part = full.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string CanonicalPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return {};
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return {};
  return ExcludeTrailingDelim(canonical.string());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return kInvalidAttributes;
  // No lock: the records are replaced whole, so a reader sees the old or the new ones.
  return AttributesOf(st, RecordedBits(LoadAttrRecords(), AbsolutePath(path), st));
}

bool SetFileAttributes(const std::string& path, unsigned attrs) {
  KillPoint("attributes", path);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  // Read-only is the write permission: all write bits off, or the owner's back on.
  mode_t mode = st.st_mode & 07777;
  if (attrs & kAttrReadOnly)
    mode &= ~static_cast<mode_t>(0222);
  else if (IsReadOnlyMode(mode))
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return false;

  const std::string abs = AbsolutePath(path);
  const unsigned wanted = attrs & kRecordedBits;
  RootLock lock("attributes", true);
  AttrRecords records = LoadAttrRecords();
  if (RecordedBits(records, abs, st) == wanted) return true;
  if (wanted == DefaultBits(st))
    records.erase(abs);
  else
    records[abs] = AttrRecord{wanted, Identity(st)};
  return SaveAttrRecords(records);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> FileStamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The change time cannot be set back by a program: touching a file back to its old
  // modification time still gives a new stamp.
  const auto ns = [](const timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
  };
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         ns(st.st_ctim) + ":" + ns(st.st_mtim);
}

bool DirectoryWritable(const std::string& dir) {
  // The effective user's rights: creating an entry takes write and search permission.
  return DirectoryExists(dir) && ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreateDir(const std::string& path) {
  KillPoint("create-dir", path);
  return !path.empty() && ::mkdir(ExcludeTrailingDelim(path).c_str(), 0777) == 0;
}

bool ForceDirectories(const std::string& path) {
  const std::string dir = ExcludeTrailingDelim(path);
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  const std::string parent = ExcludeTrailingDelim(ExtractFileDir(dir));
  if (!parent.empty() && parent != dir && !DirectoryExists(parent) && !ForceDirectories(parent))
    return false;
  KillPoint("create-dir", dir);
  return ::mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

bool RemoveDir(const std::string& path) {
  KillPoint("remove-dir", path);
  if (path.empty() || ::rmdir(ExcludeTrailingDelim(path).c_str()) != 0) return false;
  UpdateAttrRecord(ExcludeTrailingDelim(path), nullptr);
  return true;
}

WaitingFileLock::WaitingFileLock(const std::string& lockPath, int timeoutMs) {
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const long long until = TickCountMs() + timeoutMs;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || TickCountMs() >= until) {
      ::close(fd);
      return;
    }
    SleepMs(10);
  }
  native_ = fd;
}

WaitingFileLock::~WaitingFileLock() {
  if (native_ != -1) ::close(static_cast<int>(native_));  // closing releases the lock
}

bool DeleteTree(const std::string& pathIn) {
  const std::string path = ExcludeTrailingDelim(pathIn);
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return DeleteFile(path);
  if (!S_ISDIR(st.st_mode)) {
    // A link to anything (or another special entry): only the entry itself goes.
    if (::unlink(path.c_str()) != 0) return false;
    UpdateAttrRecord(path, nullptr);
    return true;
  }
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  bool ok = true;
  for (const auto& name : names) ok = DeleteTree(path + "/" + name) && ok;
  return ok && RemoveDir(path);
}

bool DeleteFile(const std::string& path) {
  if (!BeginChange("delete", path)) return false;
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // A read-only file cannot be deleted, as on Windows (also when running as root).
  if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  // A file another process holds open (or a running program) cannot be deleted on Windows;
  // callers rely on that to keep such files in place.
  if (S_ISREG(st.st_mode) && IsFileInUse(path)) {
    errno = EBUSY;
    return false;
  }
  if (::unlink(path.c_str()) != 0) return false;
  UpdateAttrRecord(path, nullptr);
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (!BeginChange("rename", to)) return false;
  if (from.empty() || to.empty()) return false;
  // An existing target is never replaced, as with MoveFile.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
  }
  UpdateAttrRecord(from, &to);
  return true;
}


bool MoveFileReplacing(const std::string& from, const std::string& to) {
  if (!BeginChange("move-replacing", to)) return false;
  struct stat src {};
  if (from.empty() || to.empty() || ::lstat(from.c_str(), &src) != 0 || S_ISDIR(src.st_mode)) return false;
  struct stat dst {};
  if (::lstat(to.c_str(), &dst) == 0) {
    // As MoveFileEx: a directory, a read-only file or a file open elsewhere is not replaced.
    if (S_ISDIR(dst.st_mode)) return false;
    if (S_ISREG(dst.st_mode) && IsReadOnlyMode(dst.st_mode)) { errno = EACCES; return false; }
    if (S_ISREG(dst.st_mode) && IsFileInUse(to)) { errno = EBUSY; return false; }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  UpdateAttrRecord(to, nullptr);
  UpdateAttrRecord(from, &to);
  return true;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(ExcludeTrailingDelim(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {
// Removes everything below an open directory without following a link: links are removed
// as links, subdirectories are opened with O_NOFOLLOW relative to their parent.
bool RemoveBelow(int dirFd, const std::string& shown) {
  DIR* d = ::fdopendir(dirFd);
  if (d == nullptr) { ::close(dirFd); return false; }
  bool ok = true;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  for (const std::string& n : names) {
    struct stat st {};
    if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) { ok = false; continue; }
    KillPoint(S_ISDIR(st.st_mode) ? "remove-dir" : "delete", shown + n);
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !RemoveBelow(sub, shown + n + "/")) { ok = false; continue; }
      if (::unlinkat(::dirfd(d), n.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(::dirfd(d), n.c_str(), 0) != 0) {
      ok = false;
    } else {
      UpdateAttrRecord(shown + n, nullptr);
    }
  }
  ::closedir(d);
  return ok;
}
}  // namespace

bool RemoveTree(const std::string& path) {
  const std::string dir = ExcludeTrailingDelim(path);
  struct stat st {};
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) {
    KillPoint("delete", dir);
    return ::unlink(dir.c_str()) == 0;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !RemoveBelow(fd, dir + "/")) return false;
  KillPoint("remove-dir", dir);
  if (::rmdir(dir.c_str()) != 0) return false;
  UpdateAttrRecord(dir, nullptr);
  return true;
}

bool CreatePrivateDirectory(const std::string& path) {
  const std::string dir = ExcludeTrailingDelim(path);
  KillPoint("create-dir", dir);
  if (dir.empty() || ::mkdir(dir.c_str(), 0700) != 0) return false;
  return ::chmod(dir.c_str(), 0700) == 0;  // whatever the umask says
}

bool IsOwnedByCurrentUser(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(ExcludeTrailingDelim(path).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

bool IsPrivateDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(ExcludeTrailingDelim(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

struct FileLock::Private {
  int fd = -1;
};
FileLock::FileLock() : d_(std::make_unique<Private>()) {}
FileLock::~FileLock() { Unlock(); }
FileLock::Result FileLock::TryLock(const std::string& path) {
  if (d_->fd >= 0) return Result::Locked;
  KillPoint("lock", path);
  // O_CLOEXEC: a started program must not keep the lock after this process ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Result::Busy : Result::Failed;
  }
  d_->fd = fd;
  return Result::Locked;
}
void FileLock::Unlock() {
  if (d_->fd < 0) return;
  ::close(d_->fd);   // the lock goes with the descriptor
  d_->fd = -1;
}
bool FileLock::Locked() const { return d_->fd >= 0; }

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  KillPoint("copy", to);
  struct stat src {};
  if (::stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return false;
  struct stat dst {};
  if (::stat(to.c_str(), &dst) == 0) {
    if (!overwrite || !S_ISREG(dst.st_mode) || IsReadOnlyMode(dst.st_mode)) return false;
  }
  // Streamed into a temporary file beside the target, then renamed: memory stays bounded
  // whatever the size, and the target is replaced whole or not at all.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string tmp = to + ".~qor~XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int out = ::mkstemp(name.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  tmp.assign(name.data());
  bool ok = true;
  char head[4] = {};
  const ssize_t headLen = ::pread(in, head, sizeof head, 0);
  for (off_t left = src.st_size; ok && left > 0;) {
    // copy_file_range stays in the kernel (and may share extents); plain reads elsewhere.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      char buf[1 << 16];
      n = ::read(in, buf, sizeof buf);
      if (n > 0) ok = posix::WriteAll(out, std::string(buf, static_cast<size_t>(n)));
    }
    if (n <= 0) ok = ok && n == 0 && left == 0;
    if (n == 0) break;
    if (n > 0) left -= n;
  }
  ::close(in);
  // The copy keeps the source's permission bits (so also its read-only attribute).
  mode_t mode = src.st_mode & 07777;
  if (headLen > 0 && LooksLikeProgram(std::string(head, static_cast<size_t>(headLen)))) mode = WithExecuteBits(mode);
  ok = ok && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool CreateHardLink(const std::string& existing, const std::string& link) {
  KillPoint("link", link);
  if (existing.empty() || link.empty()) return false;
  return ::link(existing.c_str(), link.c_str()) == 0;
}

void MarkExecutableIfProgram(const std::string& path) {
  KillPoint("mark-executable", path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!ok || n <= 0 || !LooksLikeProgram(std::string(head, static_cast<std::size_t>(n)))) return;
  const mode_t mode = WithExecuteBits(st.st_mode & 07777);
  if (mode != (st.st_mode & 07777)) ::chmod(path.c_str(), mode);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, bool ownerOnly) {
  if (!BeginChange("write", path)) return false;
  if (path.empty()) return false;
  mode_t mode = 0666 & ~static_cast<mode_t>(posix::CurrentUmask());
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A read-only file cannot be written, as on Windows (also when running as root).
    if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
      errno = EACCES;
      return false;
    }
    mode = st.st_mode & 07777;
  }
  if (ownerOnly) mode &= 0700;
  return WriteReplacing(path, bytes, mode);
}

bool RestrictToOwner(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const mode_t mode = st.st_mode & 0700;
  return mode == (st.st_mode & 07777) || ::chmod(path.c_str(), mode) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::string bytes;
  if (!FileExists(path) || !ReadFile(path, &bytes)) return std::nullopt;
  return bytes;
}

namespace {

// fsync or fdatasync of a path opened for reading (Linux flushes through any descriptor).
bool SyncPath(const std::string& path, int flags, bool dataOnly) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
  if (fd < 0) return false;
  int rc;
  do {
    rc = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  errno = error;
  return rc == 0;
}

// Flushes waiting side by side: ext4 and the block layer merge them into a few journal
// commits and device flushes, where one after another each pays for its own (2000 small
// files: about 0.15 s against 1 to 2 s here).
constexpr std::size_t kFlushThreads = 8;

// Runs flush(path) for every path on up to kFlushThreads threads; true when all succeeded.
bool FlushSideBySide(const std::vector<std::string>& paths, bool (*flush)(const std::string&)) {
  if (paths.empty()) return true;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < paths.size();)
      if (!flush(paths[i])) ok = false;
  };
  std::vector<std::thread> helpers;
  const std::size_t count = std::min(kFlushThreads, paths.size()) - 1;
  for (std::size_t t = 0; t < count; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one does the rest
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  return ok;
}

bool SyncFile(const std::string& path) { return SyncPath(path, 0, true); }

bool SyncDirectory(const std::string& path) {
  if (SyncPath(ExcludeTrailingDelim(path), O_DIRECTORY, false)) return true;
  // A file system that cannot flush a directory has nothing more to offer.
  return errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EROFS;
}

}  // namespace

bool FlushFile(const std::string& path) { return FlushesSkipped() || SyncFile(path); }

bool FlushFiles(const std::vector<std::string>& paths) { return FlushesSkipped() || FlushSideBySide(paths, SyncFile); }

bool FlushDirectory(const std::string& path) { return FlushesSkipped() || SyncDirectory(path); }

bool FlushDirectories(const std::vector<std::string>& paths) {
  return FlushesSkipped() || FlushSideBySide(paths, SyncDirectory);
}

// The key NTFS sorts a name by: UTF-16 code units of its Unicode simple upper-case form
// (glibc's C.UTF-8 tables; a byte that is not UTF-8 becomes a lone surrogate, as Windows
// keeps unpaired UTF-16 units).
static std::u16string NtfsKey(const std::string& name) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::u16string key;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    char32_t cp = b;
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= name.size();
    if (valid && len > 1) {
      cp = b & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(name[i + k]);
        if ((c & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (!valid) {
      key.push_back(static_cast<char16_t>(0xDC00 + b));
      ++i;
      continue;
    }
    i += len;
    if (utf8 != static_cast<locale_t>(nullptr)) cp = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(cp), utf8));
    else if (cp < 0x80) cp = static_cast<char32_t>(UpperAscii(std::string(1, static_cast<char>(cp)))[0]);
    if (cp >= 0x10000) {
      key.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      key.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      key.push_back(static_cast<char16_t>(cp));
    }
  }
  return key;
}

std::vector<FindEntry> FindEntries(const std::string& dir, bool* ok) {
  std::vector<FindEntry> entries;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (ok != nullptr) *ok = d != nullptr;
  if (d == nullptr) return entries;
  AttrRecords records;
  {
    RootLock lock("attributes", false);
    records = LoadAttrRecords();
  }
  const std::string base = IncludeTrailingDelim(dir.empty() ? "." : dir);
  const std::string absBase = IncludeTrailingDelim(AbsolutePath(base));
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::stat((base + name).c_str(), &st) != 0 && ::lstat((base + name).c_str(), &st) != 0) continue;
    FindEntry entry;
    entry.name = name;
    entry.attrs = AttributesOf(st, RecordedBits(records, absBase + name, st));
    entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  std::vector<std::pair<std::u16string, std::size_t>> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(NtfsKey(entries[i].name), i);
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].name < entries[b.second].name;
  });
  std::vector<FindEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  entries = std::move(sorted);
  return entries;
}

struct ExclusiveFilePrivate {
  int fd = -1;
};

ExclusiveFile::ExclusiveFile() : d_(std::make_unique<ExclusiveFilePrivate>()) {}
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : d_(std::exchange(other.d_, std::make_unique<ExclusiveFilePrivate>())) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    Close();
    std::swap(d_, other.d_);
  }
  return *this;
}

ExclusiveFile::~ExclusiveFile() { Close(); }

bool ExclusiveFile::IsOpen() const { return d_->fd >= 0; }

namespace {

// Opens a writable regular file for writing when nobody else has it open; -1 otherwise.
int OpenAlone(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || IsReadOnlyMode(st.st_mode)) return -1;  // no write access, also for root
  // O_NONBLOCK: a lease held by someone else must not make the open wait for its break.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;  // ETXTBSY: a running program; EWOULDBLOCK: leased elsewhere
  // Another open in the moment between taking the lease and dropping it breaks it with
  // SIGIO, whose default action ends the process; nothing of the system uses SIGIO.
  static const bool sigioIgnored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    return ::sigaction(SIGIO, &ignore, nullptr) == 0;
  }();
  (void)sigioIgnored;
  bool alone = false;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    // Nobody else had the file open. The lease is dropped at once: holding it would make
    // every other opener wait for the break (and SIGIO would end this process).
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    alone = true;
  } else if (errno == EAGAIN || errno == EBUSY) {
    alone = false;
  } else {
    // The file system (or a file owned by someone else without CAP_LEASE) refuses leases.
    struct stat own {};
    alone = ::fstat(fd, &own) == 0 && !OpenedElsewhere(own, fd);
  }
  if (!alone) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool ExclusiveFile::Open(const std::string& path) {
  Close();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  const int fd = OpenAlone(path, st);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  d_->fd = fd;
  return true;
}

void ExclusiveFile::Close() {
  if (d_->fd >= 0) ::close(d_->fd);
  d_->fd = -1;
}

bool IsFileInUse(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = OpenAlone(path, st);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

std::vector<Drive> ListDrives() {
  std::vector<Drive> drives;
  const auto declared = DeclaredDrives();
  if (!declared.empty()) {
    for (const auto& d : declared) drives.push_back(d.drive);
    return drives;
  }
  std::string mounts;
  if (!ReadFile("/proc/mounts", &mounts)) return drives;
  std::map<std::string, std::size_t> seen;
  for (const auto& line : SplitLines(mounts)) {
    std::istringstream fields(line);
    std::string device, mountPoint, fsType;
    if (!(fields >> device >> mountPoint >> fsType)) continue;
    const DriveType type = MountDriveType(fsType);
    if (type == DriveType::Unknown) continue;
    Drive drive{IncludeTrailingDelim(DecodeMountField(mountPoint)), type};
    const auto it = seen.find(drive.root);
    if (it != seen.end()) {
      drives[it->second] = drive;  // a later mount on the same point hides the earlier one
      continue;
    }
    seen[drive.root] = drives.size();
    drives.push_back(drive);
  }
  return drives;
}

std::optional<std::uint64_t> DiskFreeSpace(const std::string& path) {
  const std::string abs = AbsolutePath(path);
  const DeclaredDrive* best = nullptr;
  const auto declared = DeclaredDrives();
  for (const auto& d : declared) {
    if (PathIsUnder(abs, AbsolutePath(d.drive.root)) &&
        (best == nullptr || d.drive.root.size() > best->drive.root.size()))
      best = &d;
  }
  if (best != nullptr && best->hasFree) return best->free;
  struct statvfs vfs {};
  // No blocks at all: a file system that does not tell its size (LazyFS and other FUSE file
  // systems without statfs), not a full one.
  if (::statvfs(path.c_str(), &vfs) != 0 || vfs.f_blocks == 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string DriveOfPath(const std::string& path) {
  const std::string abs = AbsolutePath(path);
  std::string best;
  for (const auto& d : ListDrives()) {
    if (PathIsUnder(abs, AbsolutePath(d.root)) && (best.empty() || d.root.size() > best.size()))
      best = d.root;
  }
  return best;
}

bool IsWriteLeftoverName(const std::string& name, const std::string& target) {
  // target + ".~qor~" + mkstemp's six letters and digits.
  static const std::string kMark = ".~qor~";
  constexpr std::size_t kRandom = 6;
  if (name.size() < 1 + kMark.size() + kRandom) return false;
  const std::size_t mark = name.size() - kMark.size() - kRandom;
  if (name.compare(mark, kMark.size(), kMark) != 0) return false;
  if (!target.empty() && (mark != target.size() || name.compare(0, mark, target) != 0)) return false;
  for (std::size_t i = mark + kMark.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

std::string MakeTempDirectory(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = IncludeTrailingDelim(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        (prefix.empty() ? "qor" : prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return {};
  return IncludeTrailingDelim(name.data());
}

}  // namespace qor::platform
