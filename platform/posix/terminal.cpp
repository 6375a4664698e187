// Terminal detection and width on Linux (isatty, TIOCGWINSZ).
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qor::platform {

namespace {
// Maps a stream to its descriptor; the return after the switch sends values outside the enum to
// standard error.
int Fd(StdStream stream) {
  switch (stream) {
    case StdStream::Output: return STDOUT_FILENO;
    case StdStream::Error: return STDERR_FILENO;
    case StdStream::Input: return STDIN_FILENO;
  }
  return STDERR_FILENO;
}
}  // namespace

bool IsTerminal(StdStream stream) { return isatty(Fd(stream)) == 1; }

int TerminalColumns(StdStream stream) {
  winsize ws{};
  // A stream that is not a terminal, or that reports zero width, counts as 80 columns.
  if (ioctl(Fd(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace qor::platform
