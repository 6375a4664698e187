// The console screen on Linux: ANSI positioning and colours on a terminal, plain lines
// otherwise.
#include "platform/console_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/internal_p.h"
#include "platform/terminal.h"

namespace qor::platform {

struct ConsoleScreenPrivate {
  bool valid = false;
  bool terminal = false;
  int rows = 25;
  std::string pending;  // plain mode: the line being built
  int pendingRow = 0;   // plain mode: the row of pending
};

namespace {

// The terminal's own screen comes back when the program ends: the drawing happens on the
// alternate screen, as a Windows console program draws into a screen buffer of its own.
constexpr const char kEnterScreen[] = "\x1b[?1049h";
constexpr const char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// An interrupted run leaves the terminal as it found it, then ends as the signal would.
void RestoreAndReraise(int sig) {
  ssize_t ignored = ::write(1, kLeaveScreen, std::strlen(kLeaveScreen));
  (void)ignored;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void CatchInterrupts(bool on) {
  for (int sig : kRestoredSignals) ::signal(sig, on ? &RestoreAndReraise : SIG_DFL);
}

// Windows text attribute -> ANSI colours: bit 0 blue, 1 green, 2 red, 3 bright; the same
// four bits above for the background.
std::string AnsiAttribute(int attribute) {
  const auto colour = [](int bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); };
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x0F;
  const int fgCode = ((fg & 8) ? 90 : 30) + colour(fg);
  const int bgCode = ((bg & 8) ? 100 : 40) + colour(bg);
  return "\x1b[0;" + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

}  // namespace

ConsoleScreen::ConsoleScreen() : d_(std::make_unique<ConsoleScreenPrivate>()) {
  d_->valid = ::fcntl(1, F_GETFD) != -1;
  d_->terminal = d_->valid && platform::IsTerminal(StdStream::Output);
  if (!d_->terminal) return;
  winsize ws {};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) d_->rows = ws.ws_row;
  CatchInterrupts(true);
  posix::WriteStdout(kEnterScreen);
  Clear();  // a fresh screen buffer: row 0 is the top of the window
}

bool ConsoleScreen::Valid() const { return d_->valid; }
bool ConsoleScreen::IsTerminal() const { return d_->terminal; }
int ConsoleScreen::Rows() const { return d_->rows; }

ConsoleScreen::~ConsoleScreen() {
  Restore();
  if (!d_->pending.empty()) EndLine(d_->pendingRow);
}

void ConsoleScreen::Restore() {
  if (!d_->terminal) return;
  posix::WriteStdout(kLeaveScreen);
  CatchInterrupts(false);
  d_->terminal = false;
}

void ConsoleScreen::WriteAt(int column, int row, const std::string& text, int attribute) {
  if (!d_->valid || column < 0 || row < 0) return;
  if (d_->terminal) {
    posix::WriteStdout("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H" +
             AnsiAttribute(attribute) + text + AnsiAttribute(InitialAttribute()));
    return;
  }
  // Plain output builds the line in memory; text written at a column overlays what is there.
  if (!d_->pending.empty() && row != d_->pendingRow) EndLine(d_->pendingRow);
  d_->pendingRow = row;
  const std::size_t col = static_cast<std::size_t>(column);
  if (d_->pending.size() < col + text.size()) d_->pending.resize(col + text.size(), ' ');
  d_->pending.replace(col, text.size(), text);
}

void ConsoleScreen::Clear() {
  if (!d_->valid) return;
  if (d_->terminal) {
    posix::WriteStdout(AnsiAttribute(InitialAttribute()) + "\x1b[2J\x1b[H");
  }
}

void ConsoleScreen::EndLine(int row) {
  if (!d_->valid || d_->terminal) return;
  (void)row;
  const auto last = d_->pending.find_last_not_of(' ');
  posix::WriteStdout((last == std::string::npos ? std::string() : d_->pending.substr(0, last + 1)) + "\n");
  d_->pending.clear();
}

void ConsoleScreen::HideCursor() {
  if (d_->terminal) posix::WriteStdout("\x1b[?25l");
}

}  // namespace qor::platform
