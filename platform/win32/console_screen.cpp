// The console screen on Windows: the console API's positions, colours and cursor; plain lines
// when the output is no console (redirected to a file or a pipe).
#include "platform/console_screen.h"

#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"

namespace qor::platform {

struct ConsoleScreenPrivate {
  HANDLE out = INVALID_HANDLE_VALUE;
  bool valid = false;
  bool console = false;
  int rows = 25;
  SHORT top = 0;        // console: the window's first row in the buffer
  WORD initial = 7;     // console: the attribute to give back
  int lastRow = 0;      // console: lowest row written, for leaving the cursor below it
  std::string pending;  // plain mode: the line being built
  int pendingRow = 0;
};

namespace {

void WritePlain(HANDLE out, const std::string& text) {
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

ConsoleScreen::ConsoleScreen() : d_(std::make_unique<ConsoleScreenPrivate>()) {
  d_->out = GetStdHandle(STD_OUTPUT_HANDLE);
  d_->valid = d_->out != INVALID_HANDLE_VALUE && d_->out != nullptr;
  CONSOLE_SCREEN_BUFFER_INFO info;
  d_->console = d_->valid && GetConsoleScreenBufferInfo(d_->out, &info);
  if (!d_->console) return;
  d_->rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  d_->top = info.srWindow.Top;
  d_->initial = info.wAttributes;
  Clear();
}

bool ConsoleScreen::Valid() const { return d_->valid; }
int ConsoleScreen::Rows() const { return d_->rows; }

bool ConsoleScreen::IsTerminal() const { return d_->console; }

ConsoleScreen::~ConsoleScreen() {
  Restore();
  if (!d_->pending.empty()) EndLine(d_->pendingRow);
}

// The console keeps what was drawn; the colours, the cursor and its place below the last row
// drawn are given back, and later writes are plain lines.
void ConsoleScreen::Restore() {
  if (!d_->console) return;
  SetConsoleTextAttribute(d_->out, d_->initial);
  SetConsoleCursorPosition(d_->out, COORD{0, static_cast<SHORT>(d_->top + d_->lastRow + 1)});
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  SetConsoleCursorInfo(d_->out, &cursor);
  d_->console = false;
}

void ConsoleScreen::WriteAt(int column, int row, const std::string& text, int attribute) {
  if (!d_->valid || column < 0 || row < 0) return;
  if (d_->console) {
    const std::wstring w = win32::Wide(text);
    const COORD at{static_cast<SHORT>(column), static_cast<SHORT>(d_->top + row)};
    DWORD written = 0;
    WriteConsoleOutputCharacterW(d_->out, w.c_str(), static_cast<DWORD>(w.size()), at, &written);
    FillConsoleOutputAttribute(d_->out, static_cast<WORD>(attribute), static_cast<DWORD>(w.size()), at, &written);
    if (row > d_->lastRow) d_->lastRow = row;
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
  if (!d_->valid || !d_->console) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(d_->out, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(d_->rows);
  const COORD home{0, d_->top};
  DWORD written = 0;
  FillConsoleOutputCharacterW(d_->out, L' ', cells, home, &written);
  FillConsoleOutputAttribute(d_->out, static_cast<WORD>(InitialAttribute()), cells, home, &written);
  SetConsoleCursorPosition(d_->out, home);
  d_->lastRow = 0;
}

void ConsoleScreen::EndLine(int) {
  if (!d_->valid || d_->console) return;
  const auto last = d_->pending.find_last_not_of(' ');
  WritePlain(d_->out, (last == std::string::npos ? std::string() : d_->pending.substr(0, last + 1)) + "\n");
  d_->pending.clear();
}

void ConsoleScreen::HideCursor() {
  if (!d_->console) return;
  CONSOLE_CURSOR_INFO cursor{25, FALSE};
  SetConsoleCursorInfo(d_->out, &cursor);
}

}  // namespace qor::platform
