// Files, directories, attributes, exclusive opens and drives on Windows.
#include "platform/files.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include <aclapi.h>
#include <sddl.h>

#include "platform/file_stream.h"
#include "platform/kill_point.h"
#include "platform/process.h"
#include "platform/text_ascii.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

// Long paths and the odd names Windows would otherwise refuse are not needed: plain paths,
// with forward slashes made native.
std::wstring W(const std::string& path) {
  // Wide turns the UTF-8 text into UTF-16, and every '/' then becomes '\'. No prefix is added and
  // nothing else changes.
  std::wstring w = Wide(path);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  return w;
}

// The kill point of a change, and the failure a test may ask for in its place (reported as
// for a file another program holds).
bool BeginChange(const char* what, const std::string& path) {
  // The kill point runs first, then the failure point. A requested failure leaves the file
  // untouched; the caller returns false, and GetLastError reads ERROR_SHARING_VIOLATION.
  KillPoint(what, path);
  if (!FailPoint(what, path)) return true;
  SetLastError(ERROR_SHARING_VIOLATION);
  return false;
}

// Maps the Windows bits to the program's kAttr flags; all other bits are dropped. For example,
// READONLY|ARCHIVE gives kAttrReadOnly|kAttrArchive.
unsigned ToAttr(DWORD a) {
  unsigned r = 0;
  if (a & FILE_ATTRIBUTE_READONLY) r |= kAttrReadOnly;
  if (a & FILE_ATTRIBUTE_HIDDEN) r |= kAttrHidden;
  if (a & FILE_ATTRIBUTE_SYSTEM) r |= kAttrSystem;
  if (a & FILE_ATTRIBUTE_DIRECTORY) r |= kAttrDirectory;
  if (a & FILE_ATTRIBUTE_ARCHIVE) r |= kAttrArchive;
  return r;
}

// A handle closed with the object.
class Handle {
 public:
  // Both INVALID_HANDLE_VALUE and null count as no handle, since CreateFileW reports failure with
  // the first and other calls use null. release() gives up ownership without closing.
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
    h_ = h;
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

// WriteFile may write fewer bytes than asked, so the loop goes on from where it stopped. Each
// chunk is at most 2^30 bytes so that it fits a DWORD. A call that writes 0 bytes counts as a
// failure, so the loop cannot spin forever.
bool WriteAllTo(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Upper-cases the name in place with the system's rules. FindEntries sorts by this key.
std::wstring UpperW(std::wstring s) {
  CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// INVALID_FILE_ATTRIBUTES has every bit set, reparse included, so it is excluded first. A missing
// path is therefore not a link.
bool IsReparsePoint(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT); }

// The SIDs that count as "the current user": the token's user and its default owner (an
// elevated administrator's new files belong to the Administrators group).
struct CurrentUser {
  // Both SIDs are copied out of the token buffers as owned bytes. An empty vector means that SID
  // could not be read, and it never matches.
  std::vector<BYTE> user;
  std::vector<BYTE> owner;
  // A null SID never matches, and neither does an SID that was never read.
  bool Is(PSID sid) const {
    return sid != nullptr && ((!user.empty() && EqualSid(sid, PSID(user.data()))) ||
                              (!owner.empty() && EqualSid(sid, PSID(owner.data()))));
  }
};

// The first call, with no buffer, only learns the size. An empty result means either call failed.
std::vector<BYTE> TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token, what, info.data(), size, &size)) return {};
  return info;
}

// Copies the SID out of the token information buffer so that it outlives that buffer. An invalid
// or null SID gives an empty vector.
std::vector<BYTE> CopySid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  std::vector<BYTE> out(GetLengthSid(sid));
  ::CopySid(static_cast<DWORD>(out.size()), PSID(out.data()), sid);
  return out;
}

// When the process token cannot be opened, both SIDs stay empty, so Is is false for every SID.
CurrentUser TheCurrentUser() {
  CurrentUser me;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return me;
  const auto user = TokenInfo(token, TokenUser);
  if (!user.empty()) me.user = CopySid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  const auto owner = TokenInfo(token, TokenOwner);
  if (!owner.empty()) me.owner = CopySid(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
  CloseHandle(token);
  return me;
}

// A protected DACL with one entry: full access for the current user, nobody else.
class OwnerOnlySecurity {
 public:
  // In the SDDL, "D:P" is a protected DACL that inherits nothing from the parent. OICI passes the
  // entry on to files and subdirectories, and FA is full access for the token's user SID. If any
  // step fails, get() returns null and the callers refuse to create anything.
  OwnerOnlySecurity() {
    const CurrentUser me = TheCurrentUser();
    wchar_t* sid = nullptr;
    if (me.user.empty() || !ConvertSidToStringSidW(PSID(me.user.data()), &sid)) return;
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    LocalFree(sid);
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr)) {
      attributes_.nLength = sizeof attributes_;
      attributes_.lpSecurityDescriptor = sd_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~OwnerOnlySecurity() {
    if (sd_ != nullptr) LocalFree(sd_);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return sd_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Owner and DACL of the path itself (a link is not followed).
struct PathSecurity {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  // READ_CONTROL is the only access that reading the security needs. Backup semantics lets a
  // directory open, and FILE_FLAG_OPEN_REPARSE_POINT opens the link itself. owner and dacl point
  // into sd, so they are valid only while this object lives; sd is null after any failure.
  explicit PathSecurity(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
      sd = nullptr;
    CloseHandle(h);
  }
  ~PathSecurity() {
    if (sd != nullptr) LocalFree(sd);
  }
  PathSecurity(const PathSecurity&) = delete;
  PathSecurity& operator=(const PathSecurity&) = delete;
};

// Every entry of the DACL that grants anything grants it to the current user alone, or to
// the system itself (Wine always adds it; SYSTEM can open anything anyway).
bool OnlyTheUserIsAllowed(PACL dacl, const CurrentUser& me) {
  if (dacl == nullptr) return false;  // a NULL DACL lets everybody in
  // Only ACCESS_ALLOWED entries can grant anything, so entries of every other type are passed
  // over. A single allowed entry for another SID makes the answer false.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = PSID(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    if (!me.Is(sid) && !IsWellKnownSid(sid, WinLocalSystemSid)) return false;
  }
  return true;
}

// Removes what lies below dir and dir itself; a reparse point (junction, symbolic link) is
// removed as the link and never entered. clearReadOnly: read-only files go too.
bool RemoveTreeW(const std::wstring& dir, const std::string& shown, bool clearReadOnly) {
  // The walk is depth first. It goes on after a failed removal, so as much as possible is removed,
  // and the result is false if anything stayed. Writing "ok = call && ok" puts the call first, so
  // it always runs.
  bool ok = true;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      const std::string shownPath = shown + "\\" + Utf8(name);
      const DWORD a = data.dwFileAttributes;
      // A directory that is a reparse point fails this test. It drops to the removal below, where
      // RemoveDirectoryW takes away the link and not what it points to.
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ok = RemoveTreeW(path, shownPath, clearReadOnly) && ok;
        continue;
      }
      KillPoint((a & FILE_ATTRIBUTE_DIRECTORY) ? "remove-dir" : "delete", shownPath);
      if (clearReadOnly && (a & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
      const BOOL removed = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
      ok = removed && ok;
    } while (FindNextFileW(h, &data));
    FindClose(h);
  }
  // The kill point for dir itself comes only after everything below it has been handled.
  KillPoint("remove-dir", shown);
  return RemoveDirectoryW(dir.c_str()) && ok;
}

// A path that does not exist counts as removed. When the top is a file or a link, only that entry
// is removed and nothing below a link is entered.
bool RemoveTreeAt(const std::string& path, bool clearReadOnly) {
  const std::string dir = ExcludeTrailingDelim(NativePath(path));
  if (dir.empty()) return false;
  const std::wstring w = W(dir);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  }
  if (IsReparsePoint(a) || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    KillPoint((a & FILE_ATTRIBUTE_DIRECTORY) ? "remove-dir" : "delete", dir);
    if (clearReadOnly && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY))
      SetFileAttributesW(w.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) != 0 : DeleteFileW(w.c_str()) != 0;
  }
  return RemoveTreeW(w, dir, clearReadOnly);
}

// Length of a full path's root: "C:\" or "\\server\share\" (0 when it has neither).
std::size_t RootLength(const std::wstring& full) {
  // "C:\x" gives 3. For "\\srv\share\a", the second '\' after the host is at 11, giving 12.
  // "\\srv\share" gives its whole length, and a relative "C:x" gives 0.
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return 3;
  if (full.rfind(L"\\\\", 0) != 0) return 0;
  const auto share = full.find(L'\\', 2);
  if (share == std::wstring::npos) return full.size();
  const auto end = full.find(L'\\', share + 1);
  return end == std::wstring::npos ? full.size() : end + 1;
}

// A full path without its trailing backslash, but a root keeps its own.
std::wstring NoTrailingDelim(std::wstring full) {
  // For example, "C:\dir\" becomes "C:\dir", while "C:\" and "\\srv\share\" keep their trailing
  // backslash.
  if (full.size() > RootLength(full) && full.back() == L'\\') full.pop_back();
  return full;
}

// GetFullPathName: the current directory in front of a relative path, "." and ".." taken out
// by the text (as Windows does for every path it is given).
std::wstring FullPathW(const std::wstring& path) {
  // When the buffer is too small, the call returns the size needed including the terminator; when
  // it succeeds, it returns the length without one. So n < size means success, and otherwise the
  // buffer grows to n and the call is repeated.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return {};
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.resize(n);
  }
}

// The final path of an existing file or directory (links and junctions followed), in the
// drive-letter form; empty when it cannot be opened.
std::wstring FinalPathW(const std::wstring& full) {
  // Access 0 is enough to query the name, so a file that others hold still opens. Backup semantics
  // opens directories, and without FILE_FLAG_OPEN_REPARSE_POINT links and junctions are followed.
  Handle h(CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return {};
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    // A buffer that is too small gets back the size needed. The extra character leaves room for
    // the terminator on the next try.
    buffer.resize(n + 1);
  }
  // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\x" becomes "C:\x".
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + buffer.substr(8);
  if (buffer.rfind(L"\\\\?\\", 0) == 0) return buffer.substr(4);
  return buffer;
}

}  // namespace

char PathDelim() { return '\\'; }
std::string ExeSuffix() { return ".exe"; }

// Only the separators change: nothing is resolved, made absolute or case-folded.
std::string NativePath(const std::string& filePath) {
  std::string path = filePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string FilePath(const std::string& nativePath) { return NativePath(nativePath); }

// A drive letter with a colon counts, even "C:x" with no separator after it. So does any path that
// starts with a slash or backslash.
bool IsAbsolutePath(const std::string& p) {
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') return true;
  return !p.empty() && (p[0] == '\\' || p[0] == '/');
}

// When the path does not fit, GetModuleFileNameW returns the full buffer size. So n equal to the
// size means the buffer doubles and the call is tried again.
std::string ExeFilePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Utf8(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

// The path does not have to exist. The result is empty for empty input or when GetFullPathNameW
// fails.
std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return {};
  const std::wstring full = FullPathW(W(path));
  return full.empty() ? std::string() : Utf8(NoTrailingDelim(full));
}

// The longest part of the path that exists is resolved; the rest is appended as written.
std::string CanonicalPath(const std::string& path) {
  // Example: for "C:\a\b\c" where only "C:\a" exists, head becomes "C:\a\b" with tail "c", then
  // "C:\a" with tail "b\c". The final path of "C:\a" followed by "\b\c" is returned.
  if (path.empty()) return {};
  const std::wstring full = NoTrailingDelim(FullPathW(W(path)));
  if (full.empty()) return {};
  const std::size_t root = RootLength(full);
  std::wstring head = full, tail;
  for (;;) {
    const std::wstring resolved = FinalPathW(head);
    if (!resolved.empty()) {
      if (tail.empty()) return Utf8(NoTrailingDelim(resolved));
      return Utf8(NoTrailingDelim(resolved.back() == L'\\' ? resolved + tail : resolved + L'\\' + tail));
    }
    const auto cut = head.find_last_of(L'\\');
    // Once only the root is left, nothing shorter can be tried, so the full path is returned
    // unresolved.
    if (cut == std::wstring::npos || head.size() <= root) return Utf8(full);  // nothing of it exists
    tail = tail.empty() ? head.substr(cut + 1) : head.substr(cut + 1) + L'\\' + tail;
    // max keeps the root's own backslash. For "C:\a", cut is 2 and root is 3, so head becomes
    // "C:\" rather than "C:".
    head = head.substr(0, std::max(cut, root));
  }
}

bool FileExists(const std::string& path) {
  // A directory is not a file here; DirectoryExists is the mirror case.
  const DWORD a = GetFileAttributesW(W(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = GetFileAttributesW(W(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

unsigned GetFileAttributes(const std::string& path) {
  const DWORD a = GetFileAttributesW(W(path).c_str());
  return a == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : ToAttr(a);
}

// The four settable bits are cleared and rebuilt from attrs, and any other bits are kept. The
// directory bit is dropped, and when nothing is left FILE_ATTRIBUTE_NORMAL is used, since it is
// only valid on its own.
bool SetFileAttributes(const std::string& path, unsigned attrs) {
  KillPoint("attributes", path);
  const std::wstring w = W(path);
  const DWORD old = GetFileAttributesW(w.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) return false;
  DWORD a = old & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
  if (attrs & kAttrReadOnly) a |= FILE_ATTRIBUTE_READONLY;
  if (attrs & kAttrHidden) a |= FILE_ATTRIBUTE_HIDDEN;
  if (attrs & kAttrSystem) a |= FILE_ATTRIBUTE_SYSTEM;
  if (attrs & kAttrArchive) a |= FILE_ATTRIBUTE_ARCHIVE;
  a &= ~DWORD(FILE_ATTRIBUTE_DIRECTORY);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(w.c_str(), a) != 0;
}

// A missing path and a directory both give nullopt. The size joins the two 32-bit halves.
std::optional<std::uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::string> FileStamp(const std::string& path) {
  // No access asked: the stamp is read even from a file another program holds open.
  HANDLE h = CreateFileW(W(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(h);
  if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  // The change time (0 where the file system keeps none, as FAT) cannot be set back by a
  // program; the last write time can.
  const auto join = [](DWORD high, DWORD low) { return std::to_string((std::uint64_t(high) << 32) | low); };
  // Volume serial, file index, size, change time and last write time are joined with ':'. A file
  // replaced under the same name gets a new index, and a write changes the times, so the stamp
  // changes in both cases.
  return std::to_string(info.dwVolumeSerialNumber) + ":" + join(info.nFileIndexHigh, info.nFileIndexLow) + ":" +
         join(info.nFileSizeHigh, info.nFileSizeLow) + ":" + std::to_string(basic.ChangeTime.QuadPart) + ":" +
         std::to_string(basic.LastWriteTime.QuadPart);
}

// Windows' own answer needs the directory's access list against the user's token; trying is
// simpler and also covers read-only volumes. The probe file is gone when its handle closes,
// also when the process ends first.
bool DirectoryWritable(const std::string& dir) {
  if (!DirectoryExists(dir)) return false;
  // The process id and tick count make the name differ between processes and calls. CREATE_NEW
  // fails rather than open a file that already exists.
  const std::string probe = IncludeTrailingDelim(NativePath(dir)) + "~qor-write-probe-" +
                            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + ".tmp";
  Handle h(CreateFileW(W(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.ok();
}

bool CreateDir(const std::string& path) {
  // Fails when the directory already exists. ForceDirectories accepts that case itself.
  KillPoint("create-dir", path);
  return CreateDirectoryW(W(path).c_str(), nullptr) != 0;
}

bool ForceDirectories(const std::string& path) {
  const std::string dir = ExcludeTrailingDelim(NativePath(path));
  // A path that is empty after trimming is refused, and one that already exists succeeds at once.
  if (dir.empty() || DirectoryExists(dir)) return !dir.empty();
  // "C:" and "\\host\share" are roots: nothing above them to make.
  if (dir.size() == 2 && dir[1] == ':') return false;
  const std::size_t slash = dir.find_last_of('\\');
  // The parents are made first, from the top down: "C:\a\b" makes "C:\a" before "\b". The check
  // slash > 0 keeps a single leading '\' from being recursed on.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash))) return false;
  // DirectoryExists also accepts a directory that was made between the check above and this
  // create.
  return CreateDir(dir) || DirectoryExists(dir);
}

bool RemoveDir(const std::string& path) {
  KillPoint("remove-dir", path);
  return RemoveDirectoryW(W(path).c_str()) != 0;
}

// OPEN_ALWAYS creates the lock file if needed, and one byte at offset 0 is locked. Only a lock
// violation is retried, every 10 ms, until timeoutMs has passed. Any other error, or the timeout,
// closes the handle and leaves native_ as it was, so no lock is held.
WaitingFileLock::WaitingFileLock(const std::string& lockPath, int timeoutMs) {
  HANDLE h = CreateFileW(W(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const long long until = TickCountMs() + timeoutMs;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    if (GetLastError() != ERROR_LOCK_VIOLATION || TickCountMs() >= until) {
      CloseHandle(h);
      return;
    }
    SleepMs(10);
  }
  native_ = reinterpret_cast<std::intptr_t>(h);
}

WaitingFileLock::~WaitingFileLock() {
  if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));  // closing releases the lock
}

// DeleteTree cannot remove read-only files. RemoveTree clears their read-only bit first.
bool DeleteTree(const std::string& path) { return RemoveTreeAt(path, false); }
bool RemoveTree(const std::string& path) { return RemoveTreeAt(path, true); }

bool DeleteFile(const std::string& path) {
  if (!BeginChange("delete", path)) return false;
  // The trailing delimiter is dropped so that "link\" names the link itself.
  const std::wstring w = W(ExcludeTrailingDelim(path));
  // A directory link is a link, not a directory: it goes as a file would.
  const DWORD a = GetFileAttributesW(w.c_str());
  if (IsReparsePoint(a) && (a & FILE_ATTRIBUTE_DIRECTORY)) return RemoveDirectoryW(w.c_str()) != 0;
  return DeleteFileW(w.c_str()) != 0;
}

// With flags 0 the move fails when to already exists. The kill and failure points are keyed on the
// target.
bool RenameFile(const std::string& from, const std::string& to) {
  if (!BeginChange("rename", to)) return false;
  return MoveFileExW(W(from).c_str(), W(to).c_str(), 0) != 0;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  // Only a regular file is moved. MOVEFILE_WRITE_THROUGH makes the call return only once the move
  // has reached the disk.
  if (!BeginChange("move-replacing", to)) return false;
  const DWORD src = GetFileAttributesW(W(from).c_str());
  if (src == INVALID_FILE_ATTRIBUTES || (src & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const DWORD dst = GetFileAttributesW(W(to).c_str());
  // Windows refuses a read-only target and one open elsewhere; Wine replaces a read-only one.
  if (dst != INVALID_FILE_ATTRIBUTES && (dst & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool IsLink(const std::string& path) {
  // Any reparse point counts: a symbolic link, a junction or another kind.
  return !path.empty() && IsReparsePoint(GetFileAttributesW(W(ExcludeTrailingDelim(path)).c_str()));
}

// The kill point comes before the checks. If the owner-only descriptor cannot be built, nothing is
// created, rather than falling back to inherited access.
bool CreatePrivateDirectory(const std::string& path) {
  const std::string dir = ExcludeTrailingDelim(path);
  KillPoint("create-dir", dir);
  OwnerOnlySecurity security;
  if (dir.empty() || security.get() == nullptr) return false;
  return CreateDirectoryW(W(dir).c_str(), security.get()) != 0;
}

// Checks the owner of the path itself, without following a link. It is false when the security
// cannot be read.
bool IsOwnedByCurrentUser(const std::string& path) {
  if (path.empty()) return false;
  const PathSecurity security(W(ExcludeTrailingDelim(path)));
  return security.sd != nullptr && TheCurrentUser().Is(security.owner);
}

// The path must be a real directory, not a link. It must be owned by the user, with a DACL that
// lets in only the user or SYSTEM.
bool IsPrivateDirectory(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring w = W(ExcludeTrailingDelim(path));
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || IsReparsePoint(a)) return false;
  const PathSecurity security(w);
  const CurrentUser me = TheCurrentUser();
  return security.sd != nullptr && me.Is(security.owner) && OnlyTheUserIsAllowed(security.dacl, me);
}

struct FileLock::Private {
  HANDLE handle = INVALID_HANDLE_VALUE;
};
FileLock::FileLock() : d_(std::make_unique<Private>()) {}
FileLock::~FileLock() { Unlock(); }
// A holder that is already locked answers Locked without opening again. Busy means another holder:
// a sharing violation on open or a lock violation on the byte. Every other error is Failed.
FileLock::Result FileLock::TryLock(const std::string& path) {
  if (d_->handle != INVALID_HANDLE_VALUE) return Result::Locked;
  KillPoint("lock", path);
  // Not inheritable (bInheritHandle FALSE): a started program does not keep the lock.
  HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? Result::Busy : Result::Failed;
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(h);
    return busy ? Result::Busy : Result::Failed;
  }
  d_->handle = h;
  return Result::Locked;
}
void FileLock::Unlock() {
  // Unlock does nothing when no lock is held, so calling it again, or from the destructor, is
  // harmless.
  if (d_->handle == INVALID_HANDLE_VALUE) return;
  CloseHandle(d_->handle);  // the lock goes with the handle
  d_->handle = INVALID_HANDLE_VALUE;
}
bool FileLock::Locked() const { return d_->handle != INVALID_HANDLE_VALUE; }

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  KillPoint("copy", to);
  // CopyFileW keeps the attributes (read-only too). Windows refuses a read-only target;
  // Wine would overwrite it, so the check is made here.
  if (GetFileAttributes(to) != kInvalidAttributes && (GetFileAttributes(to) & kAttrReadOnly)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!CopyFileW(W(from).c_str(), W(to).c_str(), overwrite ? FALSE : TRUE)) return false;
  // The copy's bytes to the disk. A read-only copy cannot be opened for writing, which the
  // flush needs: its attribute is lifted for that moment.
  const std::wstring target = W(to);
  const DWORD a = GetFileAttributesW(target.c_str());
  const bool readOnly = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(target.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  const bool flushed = FlushFile(to);
  // The attribute is put back whether or not the flush worked. The result is the flush's.
  if (readOnly) SetFileAttributesW(target.c_str(), a);
  return flushed;
}

bool CreateHardLink(const std::string& existing, const std::string& link) {
  KillPoint("link", link);
  // CreateHardLinkW takes the new name first and the existing file second: the reverse of this
  // function's order.
  return CreateHardLinkW(W(link).c_str(), W(existing).c_str(), nullptr) != 0;
}

// Windows starts any .exe: nothing to mark (the kill point keeps the count of changes the
// same on both implementations).
void MarkExecutableIfProgram(const std::string& path) { KillPoint("mark-executable", path); }

bool WriteFileAtomic(const std::string& path, const std::string& bytes, bool ownerOnly) {
  // The bytes go to a temporary file beside the target. That file is flushed, then moved over the
  // target with write-through, so readers see either the old file or the new one.
  if (!BeginChange("write", path)) return false;
  if (path.empty()) return false;
  const std::wstring target = W(path);
  const DWORD a = GetFileAttributesW(target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // For example, "C:\d\x.cfg" uses "C:\d\x.cfg.qortmp1234". Different processes never share a
  // temporary name, and CREATE_ALWAYS overwrites this process's own leftover.
  const std::wstring temp = target + L".qortmp" + std::to_wstring(GetCurrentProcessId());
  OwnerOnlySecurity security;
  // When owner-only access is asked for but cannot be built, nothing is written at all.
  if (ownerOnly && security.get() == nullptr) return false;
  {
    // Share mode 0 keeps everyone out while the bytes go in. The handle closes at the end of this
    // block, before the move.
    Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, ownerOnly ? security.get() : nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return false;
    if (!WriteAllTo(h.get(), bytes.data(), bytes.size()) || !FlushFileBuffers(h.get())) {
      h.reset();
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The error is saved because DeleteFileW would overwrite it. The caller sees the move's
    // failure.
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    SetLastError(error);
    return false;
  }
  return true;
}

// "x.cfg.qortmp1234" with target "x.cfg" is a leftover; "x.cfg.qortmp" and "x.cfg.qortmpab" are
// not. An empty target accepts any stem, and the stem is compared ignoring ASCII case.
bool IsWriteLeftoverName(const std::string& name, const std::string& target) {
  // target + ".qortmp" + the writing process's id (WriteFileAtomic above).
  static const std::string kMark = ".qortmp";
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string::npos || mark == 0 || mark + kMark.size() == name.size()) return false;
  if (!target.empty() && (mark != target.size() || !text::SameTextAscii(name.substr(0, mark), target))) return false;
  for (std::size_t i = mark + kMark.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool RestrictToOwner(const std::string& path) {
  // The inherited ACL stays (see files.h): only a regular file is accepted, as on POSIX.
  const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(W(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FlushFile(const std::string& path) {
  // When flushes are skipped, the call reports success without any I/O. Otherwise FlushFileBuffers
  // needs write access, which is why CopyFile lifts the read-only bit.
  if (FlushesSkipped()) return true;
  // Others may have the file open for reading or writing; the flush is of the file, not the handle.
  Handle h(CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.ok() && FlushFileBuffers(h.get()) != 0;
}

bool FlushFiles(const std::vector<std::string>& paths) {
  // NTFS commits its log for each flush whatever runs beside it: one after another.
  bool ok = true;
  // The call comes before "&& ok", so every path is flushed even after one fails. FlushDirectories
  // works the same way.
  for (const std::string& path : paths) ok = FlushFile(path) && ok;
  return ok;
}

bool FlushDirectories(const std::vector<std::string>& paths) {
  bool ok = true;
  for (const std::string& path : paths) ok = FlushDirectory(path) && ok;
  return ok;
}

bool FlushDirectory(const std::string& path) {
  if (FlushesSkipped()) return true;
  // A directory opens only with backup semantics; flushing it needs write access to it.
  Handle h(CreateFileW(W(ExcludeTrailingDelim(path)).c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return false;
  if (FlushFileBuffers(h.get())) return true;
  // A file system (or Wine) that cannot flush a directory has nothing more to offer.
  const DWORD error = GetLastError();
  // Each of these errors counts as success: the directory is taken as needing no flush.
  return error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Full sharing lets the file be read while others write it or delete it. The data is read in 64
  // KiB pieces until a read returns 0 bytes, and any read error drops what was gathered.
  Handle h(CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, n);
  }
}

std::vector<FindEntry> FindEntries(const std::string& dir, bool* ok) {
  std::vector<std::pair<std::wstring, FindEntry>> found;
  // An empty dir means the current directory, so the pattern becomes ".\*".
  const std::wstring pattern = W(IncludeTrailingDelim(dir.empty() ? "." : NativePath(dir))) + L"*";
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  // ok is false only when the search cannot start, as for a missing directory; the result is then
  // empty.
  if (ok) *ok = h != INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) return {};
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FindEntry e;
    e.name = Utf8(name);
    e.attrs = ToAttr(data.dwFileAttributes);
    e.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    found.emplace_back(UpperW(name), std::move(e));
  } while (FindNextFileW(h, &data));
  FindClose(h);
  // NTFS returns names in upper-case order; other file systems (and Wine's) do not.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FindEntry> entries;
  for (auto& f : found) entries.push_back(std::move(f.second));
  return entries;
}

struct ExclusiveFilePrivate {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

ExclusiveFile::ExclusiveFile() : d_(std::make_unique<ExclusiveFilePrivate>()) {}
// The moved-from object gets a fresh, empty Private, so it stays usable and its destructor has
// nothing to close.
ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : d_(std::exchange(other.d_, std::make_unique<ExclusiveFilePrivate>())) {}
ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    // Its own handle is closed first. The swap then leaves the other object with a closed, empty
    // Private.
    Close();
    std::swap(d_, other.d_);
  }
  return *this;
}
ExclusiveFile::~ExclusiveFile() { Close(); }
bool ExclusiveFile::IsOpen() const { return d_->handle != INVALID_HANDLE_VALUE; }

// Share mode 0: the open fails while anybody has the file open, and keeps everyone out after.
bool ExclusiveFile::Open(const std::string& path) {
  Close();
  if (GetFileAttributes(path) & kAttrReadOnly) return false;  // Wine would open it
  d_->handle = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return IsOpen();
}

void ExclusiveFile::Close() {
  if (d_->handle != INVALID_HANDLE_VALUE) CloseHandle(d_->handle);
  d_->handle = INVALID_HANDLE_VALUE;
}

bool IsFileInUse(const std::string& path) {
  // A missing file is not in use. Otherwise any failed exclusive open counts as in use: a real
  // holder, but also a read-only file or missing access.
  if (!FileExists(path)) return false;
  ExclusiveFile f;
  return !f.Open(path);
}

std::vector<Drive> ListDrives() {
  std::vector<Drive> drives;
  const DWORD mask = GetLogicalDrives();
  // Bit i of the mask stands for drive letter 'A'+i. For example, a mask of 0b1100 gives "C:\" and
  // "D:\".
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    Drive d;
    d.root = std::string(1, char('A' + i)) + ":\\";
    switch (GetDriveTypeW(W(d.root).c_str())) {
      case DRIVE_REMOVABLE: d.type = DriveType::Removable; break;
      case DRIVE_FIXED: d.type = DriveType::Fixed; break;
      case DRIVE_REMOTE: d.type = DriveType::Remote; break;
      case DRIVE_CDROM: d.type = DriveType::CdRom; break;
      case DRIVE_RAMDISK: d.type = DriveType::RamDisk; break;
      default: d.type = DriveType::Unknown; break;
    }
    drives.push_back(d);
  }
  return drives;
}

std::optional<std::uint64_t> DiskFreeSpace(const std::string& path) {
  ULARGE_INTEGER available, total;
  // The first value is the free space available to the calling user, which can be less than the
  // volume's free space. A total of 0 is treated as no answer.
  if (!GetDiskFreeSpaceExW(W(IncludeTrailingDelim(NativePath(path))).c_str(), &available, &total, nullptr) ||
      total.QuadPart == 0)
    return std::nullopt;
  return available.QuadPart;
}

std::string DriveOfPath(const std::string& path) {
  wchar_t full[MAX_PATH * 4];
  // Gives the mount point of the path's volume, such as "C:\" or a mounted folder, always with a
  // trailing delimiter. It is empty when either call fails.
  if (GetFullPathNameW(W(path).c_str(), MAX_PATH * 4, full, nullptr) == 0) return {};
  wchar_t root[MAX_PATH * 4];
  if (!GetVolumePathNameW(full, root, MAX_PATH * 4)) return {};
  return IncludeTrailingDelim(Utf8(root));
}

std::string MakeTempDirectory(const std::string& prefix) {
  wchar_t base[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, base) == 0) return {};
  // For example, an empty prefix gives names like "<temp>\qor1234-567890\". The counter is read
  // again on each try, plus the try's number, modulo 10^6.
  const std::string stem = IncludeTrailingDelim(Utf8(base)) + (prefix.empty() ? "qor" : prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::string dir = stem + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string((counter.QuadPart + attempt) % 1000000);
    if (CreateDirectoryW(W(dir).c_str(), nullptr)) return IncludeTrailingDelim(dir);
    // Only a name that already exists leads to another try, up to 100 in all. Any other error
    // gives up at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// ---- streams ----------------------------------------------------------------------------

struct FileStreamPrivate {
  // One private part serves both FileReader and FileWriter. The writer uses path and failed; the
  // reader uses buffer, position and atEnd.
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;         // writer: for the kill points
  bool failed = false;
  std::string buffer;       // reader: bytes read ahead for ReadLine
  // The index in buffer of the next byte not yet given out.
  std::size_t position = 0;
  // Set once ReadFile returns 0 bytes. ReadLine then hands out what is left without reading again.
  bool atEnd = false;
  ~FileStreamPrivate() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

FileReader::FileReader() = default;
FileReader::FileReader(FileReader&& other) noexcept = default;
FileReader& FileReader::operator=(FileReader&& other) noexcept = default;
FileReader::~FileReader() = default;

bool FileReader::Open(const std::string& path) {
  // Closing first means a failed Open leaves the reader closed. Full sharing lets other programs
  // write to the file or delete it while it is being read.
  Close();
  HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  d_ = std::make_unique<FileStreamPrivate>();
  d_->handle = h;
  return true;
}

bool FileReader::IsOpen() const { return d_ != nullptr; }

std::optional<std::uint64_t> FileReader::Size() const {
  LARGE_INTEGER size{};
  // The size of the whole file right now, not the bytes still unread.
  if (!d_ || !GetFileSizeEx(d_->handle, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Bytes already buffered come first, then a single ReadFile for the rest, so fewer than size bytes
// can come back and 0 means the end. For example, with 10 buffered bytes and size 100, those 10
// are copied and ReadFile is asked for 90.
std::optional<std::size_t> FileReader::Read(void* data, std::size_t size) {
  if (!d_) return std::nullopt;
  char* out = static_cast<char*>(data);
  std::size_t done = 0;
  // Bytes a ReadLine read ahead come first.
  if (d_->position < d_->buffer.size()) {
    done = std::min(size, d_->buffer.size() - d_->position);
    std::copy_n(d_->buffer.data() + d_->position, done, out);
    d_->position += done;
    if (done == size) return done;
  }
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
  // When ReadFile fails after buffered bytes were copied, those bytes are still returned; the
  // error then shows on the next call.
  if (!ReadFile(d_->handle, out + done, want, &n, nullptr)) return done ? std::optional<std::size_t>(done) : std::nullopt;
  return done + n;
}

// A line ends at LF, and a CR right before it is dropped. A last line without an LF is still
// returned. For example, "a\r\nb" then the end gives "a", "b", then false; a read error also gives
// false.
bool FileReader::ReadLine(std::string* line) {
  if (!d_) return false;
  for (;;) {
    const std::size_t lf = d_->buffer.find('\n', d_->position);
    if (lf != std::string::npos || d_->atEnd) {
      if (lf == std::string::npos && d_->position >= d_->buffer.size()) return false;
      const std::size_t end = lf == std::string::npos ? d_->buffer.size() : lf;
      *line = d_->buffer.substr(d_->position, end - d_->position);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      d_->position = lf == std::string::npos ? end : lf + 1;
      return true;
    }
    // Bytes already used are dropped before more are read, so the buffer holds only the unread
    // part and the new chunk.
    d_->buffer.erase(0, d_->position);
    d_->position = 0;
    char chunk[65536];
    DWORD n = 0;
    if (!ReadFile(d_->handle, chunk, sizeof chunk, &n, nullptr)) return false;
    if (n == 0) d_->atEnd = true;
    d_->buffer.append(chunk, n);
  }
}

void FileReader::Close() { d_.reset(); }

FileWriter::FileWriter() = default;
FileWriter::FileWriter(FileWriter&& other) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept = default;
FileWriter::~FileWriter() { Close(); }

bool FileWriter::Open(const std::string& path, Mode mode) {
  Close();
  if (path.empty()) return false;
  KillPoint("open-for-writing", path);
  const unsigned attrs = GetFileAttributes(path);
  if (attrs != kInvalidAttributes && (attrs & kAttrReadOnly)) {  // Windows refuses, Wine would not
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Append opens or creates the file, and FILE_APPEND_DATA sends each write to the end. Replace
  // creates or truncates. Any other mode uses CREATE_NEW, which fails when the file exists. Others
  // may only read while the writer is open.
  const DWORD disposition = mode == Mode::Append ? OPEN_ALWAYS : mode == Mode::Replace ? CREATE_ALWAYS : CREATE_NEW;
  const std::wstring w = W(path);
  // CREATE_ALWAYS would also clear the hidden/system bits; a read-only file is refused either way.
  HANDLE h = CreateFileW(w.c_str(), mode == Mode::Append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  d_ = std::make_unique<FileStreamPrivate>();
  d_->handle = h;
  d_->path = path;
  return true;
}

bool FileWriter::IsOpen() const { return d_ != nullptr; }

bool FileWriter::Reserve(std::uint64_t size) {
  if (!d_) return false;
  if (size == 0) return true;
  // The allocation, not the end of the file: the size stays at what was written.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  // Only a full disk counts as a failure. Any other refusal of the reservation still reports true.
  if (SetFileInformationByHandle(d_->handle, FileAllocationInfo, &allocation, sizeof allocation)) return true;
  const DWORD error = GetLastError();
  return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

// The lazy writer starts on written pages within a second by itself.
void FileWriter::WriteBackEarly() {}

bool FileWriter::Write(const void* data, std::size_t size) {
  if (!d_) return false;
  KillPoint("write", d_->path);
  // failed never resets. After one failed write, every later Write, Flush and Close returns false.
  if (!WriteAllTo(d_->handle, static_cast<const char*>(data), size)) d_->failed = true;
  return !d_->failed;
}

bool FileWriter::Flush() {
  if (!d_) return false;
  if (!FlushesSkipped() && !FlushFileBuffers(d_->handle)) d_->failed = true;
  return !d_->failed;
}

bool FileWriter::Close() {
  if (!d_) return true;
  // A writer that is already closed returns true. Otherwise false means an earlier write or flush
  // failed, or the close itself did; the destructor drops this result.
  bool ok = !d_->failed;
  if (!CloseHandle(d_->handle)) ok = false;
  d_->handle = INVALID_HANDLE_VALUE;
  d_.reset();
  return ok;
}

}  // namespace qor::platform
