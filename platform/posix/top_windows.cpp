// Top-level windows, posted messages, the console title and global atoms on Linux: records,
// FIFOs and counters in the machine root.
#include "platform/top_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/posix/internal_p.h"
#include "platform/terminal.h"

namespace qor::platform {
namespace {

using posix::RootDir;
using posix::RootLock;

// ---- window records ---------------------------------------------------------------------
// runtime/windows/<id>.win holds "class\ttitle\tpid\tstarttime" (%-escaped fields);
// runtime/windows/<id>.fifo is the window's message queue, held open by its owner.

struct WindowRecord {
  // Ids start at 1, and CreateTopWindow returns 0 on failure.
  int id = 0;
  std::string className;
  std::string title;
  int pid = 0;
  // The owner's start time; together with pid it tells a running owner from a later process that
  // reused the same pid.
  unsigned long long startTime = 0;
};


std::string WindowsDirPath() { return RootDir("runtime/windows"); }
std::string RecordPath(int id) { return WindowsDirPath() + std::to_string(id) + ".win"; }
std::string FifoPath(int id) { return WindowsDirPath() + std::to_string(id) + ".fifo"; }

// Only the first line is read and split at tabs; "Main\tHello\t4242\t981234" gives four fields,
// while any other field count, such as a record cut short, makes the read fail.
bool ReadRecord(int id, WindowRecord* record) {
  std::string text;
  if (!posix::ReadFile(RecordPath(id), &text)) return false;
  std::vector<std::string> fields;
  std::size_t start = 0;
  const std::string line = posix::SplitLines(text).empty() ? std::string() : posix::SplitLines(text)[0];
  while (true) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 4) return false;
  record->id = id;
  record->className = posix::UnescapeField(fields[0]);
  record->title = posix::UnescapeField(fields[1]);
  record->pid = std::atoi(fields[2].c_str());
  record->startTime = std::strtoull(fields[3].c_str(), nullptr, 10);
  return true;
}

bool WriteRecord(const WindowRecord& r) {
  // Class and title are escaped so that a tab or newline inside them cannot change the field count
  // that ReadRecord checks.
  return posix::ReplaceRuntimeFile(RecordPath(r.id), posix::EscapeField(r.className) + "\t" +
                                                         posix::EscapeField(r.title) + "\t" +
                                                         std::to_string(r.pid) + "\t" +
                                                         std::to_string(r.startTime) + "\n");
}

bool OwnerAlive(const WindowRecord& r) {
  // A start time of 0, which a non-numeric field also gives, always counts as ended; otherwise the
  // pid must still run with the same start time.
  return r.startTime != 0 && posix::ProcessStartTime(r.pid) == r.startTime;
}

// Unlinking removes only the names; a process that still holds the FIFO open keeps its descriptor.
void RemoveWindowFiles(int id) {
  ::unlink(RecordPath(id).c_str());
  ::unlink(FifoPath(id).c_str());
}

// Every window whose owner still runs; records of ended owners are cleared on the way.
std::vector<WindowRecord> LiveWindows() {
  std::vector<WindowRecord> windows;
  const std::string dir = WindowsDirPath();
  // The lock is exclusive rather than shared because the scan deletes the records of ended owners.
  RootLock lock("windows", true);
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const auto& name : names) {
    const auto dot = name.rfind(".win");
    // Only names ending in ".win" count, which skips the FIFOs and the "next-id" counter; "12.win"
    // gives id 12, and names that parse to 0 or less are dropped.
    if (dot == std::string::npos || dot + 4 != name.size()) continue;
    const int id = std::atoi(name.substr(0, dot).c_str());
    WindowRecord r;
    if (id <= 0 || !ReadRecord(id, &r)) continue;
    if (!OwnerAlive(r)) {
      RemoveWindowFiles(id);
      continue;
    }
    windows.push_back(r);
  }
  return windows;
}

// This process's windows and their queue descriptors.
struct OwnWindows {
  std::mutex mutex;
  std::map<int, int> queues;  // window id -> read end of its FIFO
  // Id of the window that SetConsoleTitle created, or 0 while there is none.
  int console = 0;
  std::string consoleTitle;
};

OwnWindows& Own() {
  // Built on first use; every access to the map and the console fields goes through its mutex.
  static OwnWindows own;
  return own;
}

// The caller must hold the exclusive "windows" lock so that two processes cannot take the same
// value. A missing counter gives 1 and stores 2; a counter holding "0" or text also gives 1.
int AllocateWindowId() {
  const std::string counter = WindowsDirPath() + "next-id";
  std::string text;
  int id = 1;
  if (posix::ReadFile(counter, &text)) id = std::max(1, std::atoi(text.c_str()));
  posix::ReplaceRuntimeFile(counter, std::to_string(id + 1) + "\n");
  return id;
}

std::string AtomPath(const std::string& name) {
  // Atom names are case-insensitive; the file name is the hex form of the upper-case name.
  static const char kHex[] = "0123456789abcdef";
  std::string file;
  for (const unsigned char c : posix::UpperAscii(name)) {
    file += kHex[c >> 4];
    file += kHex[c & 0x0F];
  }
  // "Ab" and "aB" both become "4142"; an empty name uses "empty", which cannot clash with hex
  // names because it has letters outside a-f.
  return RootDir("runtime/atoms") + (file.empty() ? "empty" : file);
}

// The file holds a reference count: 0 when the file is missing, and at least 1 when it exists,
// even if its text is unreadable.
int AtomCount(const std::string& path) {
  std::string text;
  return posix::ReadFile(path, &text) ? std::max(1, std::atoi(text.c_str())) : 0;
}

// The read end of one of this process's window queues; -1 for any other window.
int QueueOf(int window) {
  // CreateTopWindow and DestroyTopWindow change the map under the same mutex.
  std::lock_guard<std::mutex> guard(Own().mutex);
  const auto it = Own().queues.find(window);
  return it == Own().queues.end() ? -1 : it->second;
}

}  // namespace

int CreateTopWindow(const std::string& className, const std::string& title) {
  WindowRecord r;
  r.className = className;
  r.title = title;
  r.pid = CurrentProcessId();
  // The start time is stored with the record so that OwnerAlive can later recognise this process.
  r.startTime = posix::ProcessStartTime(r.pid);
  int fd = -1;
  {
    RootLock lock("windows", true);
    r.id = AllocateWindowId();
    const std::string fifo = FifoPath(r.id);
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) return 0;
    // Read and write: the FIFO never sees "no writer", and posts never block on it.
    fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // On any failure both files are removed and 0 is returned, so no record is left pointing at a
    // queue that nobody reads.
    if (fd < 0 || !WriteRecord(r)) {
      if (fd >= 0) ::close(fd);
      RemoveWindowFiles(r.id);
      return 0;
    }
  }
  std::lock_guard<std::mutex> guard(Own().mutex);
  // The descriptor is registered only after the root lock is released; until then QueueOf gives -1
  // for this id.
  Own().queues[r.id] = fd;
  return r.id;
}

void DestroyTopWindow(int window) {
  {
    RootLock lock("windows", true);
    // The files of any id are removed under the lock, but only a window owned by this process also
    // has its descriptor closed.
    RemoveWindowFiles(window);
  }
  std::lock_guard<std::mutex> guard(Own().mutex);
  const auto it = Own().queues.find(window);
  if (it != Own().queues.end()) {
    ::close(it->second);
    Own().queues.erase(it);
  }
  // Resetting the id makes the next SetConsoleTitle create a new console window.
  if (Own().console == window) Own().console = 0;
}

void SetWindowTitle(int window, const std::string& title) {
  // Reading, changing and writing happen under one exclusive lock, so concurrent changes cannot
  // interleave; a missing or malformed record leaves everything as it was.
  RootLock lock("windows", true);
  WindowRecord r;
  if (!ReadRecord(window, &r)) return;
  r.title = title;
  WriteRecord(r);
}

bool FindWindowByTitle(const std::string& title) {
  // Titles must match exactly, case included; each call also removes the records of ended owners
  // through LiveWindows.
  for (const auto& w : LiveWindows())
    if (w.title == title) return true;
  return false;
}

std::vector<int> FindWindowsByClass(const std::string& className) {
  std::vector<int> ids;
  for (const auto& w : LiveWindows())
    if (posix::SameTextAscii(w.className, className)) ids.push_back(w.id);
  return ids;
}

bool PostMessage(int window, unsigned message) {
  WindowRecord r;
  {
    RootLock lock("windows", false);
    // The shared lock covers only the record read; the FIFO is opened after the lock is released.
    if (!ReadRecord(window, &r)) return false;
  }
  if (!OwnerAlive(r)) return false;
  // With O_NONBLOCK, a full queue makes the write fail instead of waiting, so the message is
  // dropped and false is returned.
  const int fd = ::open(FifoPath(window).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // ENXIO: nobody holds the queue
  const std::uint32_t value = message;
  const ssize_t n = ::write(fd, &value, sizeof value);  // below PIPE_BUF: never split
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof value);
}

std::vector<unsigned> TakeMessages(int window) {
  std::vector<unsigned> messages;
  const int fd = QueueOf(window);
  // Only windows owned by this process can be drained; any other id gives an empty list.
  if (fd < 0) return messages;
  std::uint32_t buf[256];
  while (true) {
    // The descriptor is non-blocking, so the loop ends when the queue is empty; each 4 bytes read
    // are one message, up to 256 per read.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof buf[0]); ++i) messages.push_back(buf[i]);
  }
  return messages;
}

WaitEvent MessageEvent(int window) {
  const int fd = QueueOf(window);
  // The flag reports whether the descriptor is valid, and it is false for windows not owned here.
  return WaitEvent{fd, fd >= 0};
}

void SetConsoleTitle(const std::string& title) {
  // The mutex is released before CreateTopWindow, which takes the same non-recursive mutex itself.
  int console;
  {
    std::lock_guard<std::mutex> guard(Own().mutex);
    Own().consoleTitle = title;
    console = Own().console;
  }
  if (console == 0) {
    // If creation fails, console stays 0 and the next call tries again; the stored title is kept
    // either way.
    console = CreateTopWindow("ConsoleWindowClass", title);
    std::lock_guard<std::mutex> guard(Own().mutex);
    Own().console = console;
  } else {
    SetWindowTitle(console, title);
  }
  // ESC ] 0 ; title BEL is the xterm sequence that sets the terminal title, and it is sent only
  // when standard output is a terminal.
  if (IsTerminal(StdStream::Output)) posix::WriteStdout("\x1b]0;" + title + "\x07");
}

std::string GetConsoleTitle() {
  std::lock_guard<std::mutex> guard(Own().mutex);
  return Own().consoleTitle;
}

bool GlobalAddAtom(const std::string& name) {
  RootLock lock("atoms", true);
  const std::string path = AtomPath(name);
  // The first add writes 1 and each further add increases the count, so deletes must match adds
  // before the atom disappears.
  return posix::ReplaceRuntimeFile(path, std::to_string(AtomCount(path) + 1) + "\n");
}

bool GlobalFindAtom(const std::string& name) {
  RootLock lock("atoms", false);
  // Only the file's existence is checked, so any count of 1 or more is found.
  return FileExists(AtomPath(name));
}

bool GlobalDeleteAtom(const std::string& name) {
  RootLock lock("atoms", true);
  const std::string path = AtomPath(name);
  const int count = AtomCount(path);
  // Deleting an atom that was never added returns false; the last reference removes the file,
  // after which GlobalFindAtom no longer finds it.
  if (count == 0) return false;
  if (count == 1) return ::unlink(path.c_str()) == 0;
  return posix::ReplaceRuntimeFile(path, std::to_string(count - 1) + "\n");
}

}  // namespace qor::platform
