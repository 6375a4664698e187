// Message boxes, witness logs, window records, atoms, posted messages, the console screen
// and shutdown requests on Linux.
#include "platform/ui.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/posix/internal.h"
#include "platform/process.h"
#include "platform/system.h"

namespace qor::platform {
namespace {

using posix::RootDir;
using posix::RootLock;

// A function-local static exists before its first use regardless of static initialisation order;
// SetProgramName and ProgramName share it.
std::string& ProgramNameStore() {
  static std::string name;
  return name;
}

const char* IconName(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::None: return "none";
    case MsgIcon::Error: return "error";
    case MsgIcon::Warning: return "warning";
    case MsgIcon::Information: return "information";
    case MsgIcon::Question: return "question";
  }
  // Values outside the enum also map to "none".
  return "none";
}

// CR, LF and tab would break the one-record-per-line, tab-separated form.
std::string EscapeWitnessField(const std::string& field) {
  // Each such character becomes a backslash and a letter, so a title "a<TAB>b" is logged as the
  // four characters a\tb.
  std::string out;
  for (const char c : field) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char buf[32];
  // Local time in the fixed 19-character form "YYYY-MM-DD hh:mm:ss", which fits the 32-byte
  // buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// ---- window records ---------------------------------------------------------------------
// runtime/windows/<id>.win holds "class\ttitle\tpid\tstarttime" (%-escaped fields);
// runtime/windows/<id>.fifo is the window's message queue, held open by its owner.

struct WindowRecord {
  // Ids start at 1, because CreateTopWindow returns 0 for failure.
  int id = 0;
  std::string className;
  std::string title;
  int pid = 0;
  // Together with pid, this tells a still-running owner from a later process that reused the pid.
  unsigned long long startTime = 0;
};


std::string WindowsDirPath() { return RootDir("runtime/windows"); }
std::string RecordPath(int id) { return WindowsDirPath() + std::to_string(id) + ".win"; }
std::string FifoPath(int id) { return WindowsDirPath() + std::to_string(id) + ".fifo"; }

// The first line must split into exactly four tab-separated fields; a record with three fields, or
// an empty file, makes this return false.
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
  // Escaping keeps tabs and newlines in the class or title from changing the four-field layout.
  return posix::ReplaceFile(RecordPath(r.id), posix::EscapeField(r.className) + "\t" +
                                                  posix::EscapeField(r.title) + "\t" +
                                                  std::to_string(r.pid) + "\t" +
                                                  std::to_string(r.startTime) + "\n");
}

bool OwnerAlive(const WindowRecord& r) {
  // A start time of 0 always counts as ended, so a record with an unreadable start time is treated
  // as stale.
  return r.startTime != 0 && posix::ProcessStartTime(r.pid) == r.startTime;
}

void RemoveWindowFiles(int id) {
  ::unlink(RecordPath(id).c_str());
  ::unlink(FifoPath(id).c_str());
}

// Every window whose owner still runs; records of ended owners are cleared on the way.
std::vector<WindowRecord> LiveWindows() {
  std::vector<WindowRecord> windows;
  const std::string dir = WindowsDirPath();
  // The lock is exclusive because stale records are deleted during the scan.
  RootLock lock("windows", true);
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const auto& name : names) {
    const auto dot = name.rfind(".win");
    // Only "<id>.win" names pass; FIFOs and the "next-id" counter are skipped, as are ids that
    // parse to 0 or less.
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
  // The console window's id, or 0 until SetConsoleTitle first succeeds.
  int console = 0;
  std::string consoleTitle;
};

OwnWindows& Own() {
  static OwnWindows own;
  return own;
}

// The caller must hold the exclusive "windows" lock; a counter holding "7" returns 7 and stores 8,
// and a missing counter returns 1.
int AllocateWindowId() {
  const std::string counter = WindowsDirPath() + "next-id";
  std::string text;
  int id = 1;
  if (posix::ReadFile(counter, &text)) id = std::max(1, std::atoi(text.c_str()));
  posix::ReplaceFile(counter, std::to_string(id + 1) + "\n");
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
  // Upper-casing makes the names case-insensitive: "abc" and "ABC" both map to "414243". The empty
  // name maps to "empty", which no hex name can equal.
  return RootDir("runtime/atoms") + (file.empty() ? "empty" : file);
}

int AtomCount(const std::string& path) {
  std::string text;
  // 0 means the atom file is missing; an existing file counts as at least 1.
  return posix::ReadFile(path, &text) ? std::max(1, std::atoi(text.c_str())) : 0;
}

// Descriptor 1 is standard output; ConsoleScreen and SetConsoleTitle use this check to choose
// between escape sequences and plain lines.
bool IsTerminal() { return ::isatty(1) == 1; }

void WriteOut(const std::string& text) {
  // Flushing each time makes escape sequences and lines reach the terminal at once and in call
  // order.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Windows text attribute -> ANSI colours: bit 0 blue, 1 green, 2 red, 3 bright; the same
// four bits above for the background.
std::string AnsiAttribute(int attribute) {
  // Windows puts blue in bit 0 and red in bit 2, while ANSI puts red in bit 0 and blue in bit 2,
  // so the lambda swaps them and keeps green.
  const auto colour = [](int bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); };
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x0F;
  const int fgCode = ((fg & 8) ? 90 : 30) + colour(fg);
  const int bgCode = ((bg & 8) ? 100 : 40) + colour(bg);
  // For 0x1E, the foreground 0xE is bright red plus green, giving 93, and the background 1 is
  // blue, giving 44, so the result is "\x1b[0;93;44m"; the leading 0 first resets earlier
  // attributes.
  return "\x1b[0;" + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

}  // namespace

MsgResult MessageBox(const std::string& caption, const std::string& text, MsgIcon icon, bool question) {
  // The text always goes to standard error and the witness log; no dialog is shown and no input is
  // read.
  std::cerr << caption << ": " << text << std::endl;
  WriteWitness("msgbox.log", {ProgramName(), caption, IconName(icon), text});
  if (!question) return MsgResult::Ok;
  const char* answer = std::getenv("QOR_MSGBOX_ANSWER");
  // Questions are answered Yes unless QOR_MSGBOX_ANSWER is "no" in any letter case; "n" or an
  // unset variable still gives Yes.
  return answer != nullptr && posix::LowerAscii(answer) == "no" ? MsgResult::No : MsgResult::Yes;
}

void WriteWitness(const std::string& file, const std::vector<std::string>& fields) {
  // One record per line: the local time, then each escaped field after a tab.
  std::string line = LocalTimeText();
  for (const auto& f : fields) line += "\t" + EscapeWitnessField(f);
  line += "\n";
  const std::string path = RootDir("witness") + file;
  // O_APPEND places each write at the current end of the file even with several writers; a missing
  // file is created with mode 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::cerr << "WriteWitness - cannot open " << path << std::endl;
    return;
  }
  ::flock(fd, LOCK_EX);  // one whole record per write, also between processes
  std::size_t done = 0;
  // The loop resumes after a partial write or EINTR and stops on any other failure; closing the
  // descriptor also releases the flock.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void SetProgramName(const std::string& name) { ProgramNameStore() = name; }

const std::string& ProgramName() {
  std::string& name = ProgramNameStore();
  // Until a non-empty name is set, the executable's file name is used and cached.
  if (name.empty()) name = ExtractFileName(ExeFilePath());
  return name;
}

int CreateTopWindow(const std::string& className, const std::string& title) {
  WindowRecord r;
  r.className = className;
  r.title = title;
  r.pid = CurrentProcessId();
  // The start time is recorded so that other processes can tell, through OwnerAlive, whether this
  // window's owner still runs.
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
    // If opening the FIFO or writing the record fails, both files are removed and 0 is returned.
    if (fd < 0 || !WriteRecord(r)) {
      if (fd >= 0) ::close(fd);
      RemoveWindowFiles(r.id);
      return 0;
    }
  }
  std::lock_guard<std::mutex> guard(Own().mutex);
  // The descriptor is registered after the root lock is released, so MessageEventFd gives -1 for
  // this id until this line runs.
  Own().queues[r.id] = fd;
  return r.id;
}

void DestroyTopWindow(int window) {
  {
    RootLock lock("windows", true);
    // Files are removed for any id under the exclusive lock; the descriptor is closed only for a
    // window owned by this process.
    RemoveWindowFiles(window);
  }
  std::lock_guard<std::mutex> guard(Own().mutex);
  const auto it = Own().queues.find(window);
  if (it != Own().queues.end()) {
    ::close(it->second);
    Own().queues.erase(it);
  }
  // The next SetConsoleTitle then creates a new console window.
  if (Own().console == window) Own().console = 0;
}

void SetWindowTitle(int window, const std::string& title) {
  // The whole read-modify-write runs under one exclusive lock; an unreadable record leaves
  // everything unchanged.
  RootLock lock("windows", true);
  WindowRecord r;
  if (!ReadRecord(window, &r)) return;
  r.title = title;
  WriteRecord(r);
}

bool FindWindowByTitle(const std::string& title) {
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
    // The shared lock covers only the record read; opening and writing the FIFO happen after it is
    // released.
    RootLock lock("windows", false);
    if (!ReadRecord(window, &r)) return false;
  }
  // A record whose owner has ended is rejected before any FIFO is opened.
  if (!OwnerAlive(r)) return false;
  const int fd = ::open(FifoPath(window).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // ENXIO: nobody holds the queue
  const std::uint32_t value = message;
  // Because the FIFO is non-blocking, a full queue makes the write fail, and the message is
  // dropped with false returned.
  const ssize_t n = ::write(fd, &value, sizeof value);  // below PIPE_BUF: never split
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof value);
}

std::vector<unsigned> TakeMessages(int window) {
  std::vector<unsigned> messages;
  const int fd = MessageEventFd(window);
  // Windows of other processes have no descriptor here, so they give an empty list.
  if (fd < 0) return messages;
  std::uint32_t buf[256];
  while (true) {
    // The non-blocking read ends the loop once the queue is empty; every 4 bytes read are one
    // message.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof buf[0]); ++i) messages.push_back(buf[i]);
  }
  return messages;
}

// Returns the read end of the FIFO for windows created by this process, and -1 for any other id.
int MessageEventFd(int window) {
  std::lock_guard<std::mutex> guard(Own().mutex);
  const auto it = Own().queues.find(window);
  return it == Own().queues.end() ? -1 : it->second;
}

void SetConsoleTitle(const std::string& title) {
  int console;
  {
    std::lock_guard<std::mutex> guard(Own().mutex);
    Own().consoleTitle = title;
    console = Own().console;
  }
  if (console == 0) {
    // If creation fails, the console id stays 0 and a later call retries; the title stored above
    // is kept regardless.
    console = CreateTopWindow("ConsoleWindowClass", title);
    std::lock_guard<std::mutex> guard(Own().mutex);
    Own().console = console;
  } else {
    SetWindowTitle(console, title);
  }
  // ESC ] 0 ; title BEL sets the terminal's window title.
  if (IsTerminal()) WriteOut("\x1b]0;" + title + "\x07");
}

std::string GetConsoleTitle() {
  std::lock_guard<std::mutex> guard(Own().mutex);
  return Own().consoleTitle;
}

bool GlobalAddAtom(const std::string& name) {
  RootLock lock("atoms", true);
  const std::string path = AtomPath(name);
  // Each add increases the stored count by one, so a missing atom file becomes 1.
  return posix::ReplaceFile(path, std::to_string(AtomCount(path) + 1) + "\n");
}

bool GlobalFindAtom(const std::string& name) {
  RootLock lock("atoms", false);
  // Existence is enough, so any count is found.
  return FileExists(AtomPath(name));
}

bool GlobalDeleteAtom(const std::string& name) {
  RootLock lock("atoms", true);
  const std::string path = AtomPath(name);
  const int count = AtomCount(path);
  // An atom that was never added returns false; the last reference removes the file.
  if (count == 0) return false;
  if (count == 1) return ::unlink(path.c_str()) == 0;
  return posix::ReplaceFile(path, std::to_string(count - 1) + "\n");
}

ConsoleScreen::ConsoleScreen() {
  // F_GETFD returns -1 when descriptor 1 is not open; then valid_ is false and every method does
  // nothing.
  valid_ = ::fcntl(1, F_GETFD) != -1;
  terminal_ = valid_ && IsTerminal();
  if (!terminal_) return;
  winsize ws {};
  // rows_ keeps its default when the size is unknown or reports zero rows.
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) rows_ = ws.ws_row;
  Clear();  // a fresh screen buffer: row 0 is the top of the window
}

ConsoleScreen::~ConsoleScreen() {
  if (terminal_) {
    // Leave the cursor below the last status line, visible, in the terminal's own colours.
    WriteOut("\x1b[0m\x1b[" + std::to_string(lastRow_ + 2) + ";1H\x1b[?25h");
  } else if (!pending_.empty()) {
    // On plain output, a line still being built is written out here.
    EndLine(pendingRow_);
  }
}

void ConsoleScreen::WriteAt(int column, int row, const std::string& text, int attribute) {
  // Negative positions are ignored, as are all writes when standard output is closed.
  if (!valid_ || column < 0 || row < 0) return;
  if (terminal_) {
    // Column 3, row 2 gives "\x1b[3;4H"; the text is followed by the initial attribute so later
    // output does not keep its colours.
    WriteOut("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H" +
             AnsiAttribute(attribute) + text + AnsiAttribute(InitialAttribute()));
    // The lowest row written is tracked so that the destructor can leave the cursor beneath it.
    if (row > lastRow_) lastRow_ = row;
    return;
  }
  // Plain output builds the line in memory; text written at a column overlays what is there.
  if (!pending_.empty() && row != pendingRow_) EndLine(pendingRow_);
  pendingRow_ = row;
  const std::size_t col = static_cast<std::size_t>(column);
  // With pending_ "ab", WriteAt(5, same row, "xy") pads it to "ab   xy"; writing "Z" at column 0
  // then gives "Zb   xy".
  if (pending_.size() < col + text.size()) pending_.resize(col + text.size(), ' ');
  pending_.replace(col, text.size(), text);
}

void ConsoleScreen::Clear() {
  if (!valid_) return;
  if (terminal_) {
    // The colours are set first so the cleared screen takes the initial attribute; CSI 2J clears
    // the screen and CSI H moves to the top left.
    WriteOut(AnsiAttribute(InitialAttribute()) + "\x1b[2J\x1b[H");
    lastRow_ = 0;
  }
}

void ConsoleScreen::EndLine(int row) {
  // Only plain output buffers lines; on a terminal, text goes out immediately, and the row
  // argument is not used.
  if (!valid_ || terminal_) return;
  (void)row;
  const auto last = pending_.find_last_not_of(' ');
  // Trailing padding spaces are dropped, and an empty or all-blank buffer produces an empty line.
  WriteOut((last == std::string::npos ? std::string() : pending_.substr(0, last + 1)) + "\n");
  pending_.clear();
}

void ConsoleScreen::HideCursor() {
  // CSI ?25l hides the cursor; the destructor's ?25h shows it again.
  if (terminal_) WriteOut("\x1b[?25l");
}

bool RequestShutdown(unsigned flags) {
  WriteWitness("shutdown.log", {ProgramName(), std::to_string(flags)});
  const char* command = std::getenv("QOR_REBOOT_COMMAND");
  // With no command set, or an empty one, the request is only logged and counts as done.
  if (command == nullptr || *command == '\0') return true;
  // The command is the machine owner's own setting; it gets the flags as $1.
  Process p = StartProcessArgs({"/bin/sh", "-c", command, "qor-shutdown", std::to_string(flags)});
  // An invalid process means the shell could not be started.
  if (!p.Valid()) return false;
  // Success requires the command to end and exit with 0; "qor-shutdown" becomes $0 of the shell
  // script.
  return p.Wait(-1) == WaitResult::Ended && p.ExitCode() == 0;
}

}  // namespace qor::platform
