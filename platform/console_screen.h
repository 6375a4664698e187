// The client's console screen buffer: text at positions, in colours; plain lines without a
// terminal.
// Failure: a screen that is not Valid() ignores every call.
#pragma once

#include <memory>
#include <string>

namespace qor::platform {

struct ConsoleScreenPrivate;

class ConsoleScreen {
 public:
  ConsoleScreen();
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;
  bool Valid() const;
  // True while the screen draws at positions; false for plain lines (no terminal, or after
  // Restore).
  bool IsTerminal() const;
  int Rows() const;  // rows of the visible window
  int InitialAttribute() const { return 7; }
  // Writes text at a position with a text attribute (Windows colour numbers 0..15).
  void WriteAt(int column, int row, const std::string& text, int attribute);
  // Fills the window with blanks and puts the cursor home.
  void Clear();
  // The current line is complete (plain output writes it now).
  void EndLine(int row);
  void HideCursor();
  // Gives the terminal back as it was before this screen (its own content, cursor and
  // colours); later writes are plain lines. Also done at destruction and when the program is
  // interrupted.
  void Restore();

 private:
  std::unique_ptr<ConsoleScreenPrivate> d_;
};

}  // namespace qor::platform
