// What the programs show or announce: message boxes, witness logs, top-level windows and
// their titles, global atoms, posted messages, the console screen, shutdown requests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qor::platform {

enum class MsgIcon { None, Error, Warning, Information, Question };
enum class MsgResult { Ok, Yes, No, Cancel };

// Shows a message box (here: standard error and witness/msgbox.log; never blocks).
// A question box answers QOR_MSGBOX_ANSWER ("yes"/"no"), default "yes".
MsgResult MessageBox(const std::string& caption, const std::string& text, MsgIcon icon,
                     bool question = false);

// Appends one record to witness/<file> in the machine root: local time
// ("yyyy-mm-dd hh:mm:ss"), then the fields, tab-separated; CR, LF and tab inside a field are
// written as \r, \n and \t.
void WriteWitness(const std::string& file, const std::vector<std::string>& fields);

// The program name recorded in witness logs (set once by each program's entry).
void SetProgramName(const std::string& name);
const std::string& ProgramName();

// Top-level windows of this machine: records with class name, title and owner process.
// A window whose owner process has ended no longer exists.
int CreateTopWindow(const std::string& className, const std::string& title);
void DestroyTopWindow(int window);
void SetWindowTitle(int window, const std::string& title);
bool FindWindowByTitle(const std::string& title);
// Windows of the class, as ids (for posting messages).
std::vector<int> FindWindowsByClass(const std::string& className);
// Posts a message to a window; the owner reads it with TakeMessages. False when the window
// does not exist (or its owner has ended) or its queue is full.
bool PostMessage(int window, unsigned message);
// Messages posted to this process's windows since the last call.
std::vector<unsigned> TakeMessages(int window);
// A descriptor that becomes readable when a message is posted to the window (-1 if none).
int MessageEventFd(int window);

// The console of this process: its title is a top-level window record (so other instances
// find it) and is also sent to the terminal.
void SetConsoleTitle(const std::string& title);
std::string GetConsoleTitle();

// Global atoms.
bool GlobalAddAtom(const std::string& name);
bool GlobalFindAtom(const std::string& name);
bool GlobalDeleteAtom(const std::string& name);

// The console screen buffer of the client: a terminal gets ANSI positioning and colours;
// without one, each finished line is written as one plain line.
class ConsoleScreen {
 public:
  ConsoleScreen();
  ~ConsoleScreen();
  bool Valid() const { return valid_; }
  int Rows() const { return rows_; }  // rows of the visible window
  int InitialAttribute() const { return 7; }
  // Writes text at a position with a text attribute (Windows colour numbers 0..15).
  void WriteAt(int column, int row, const std::string& text, int attribute);
  // Fills the window with blanks and puts the cursor home.
  void Clear();
  // The current line is complete (plain output writes it now).
  void EndLine(int row);
  void HideCursor();

 private:
  bool valid_ = false;
  bool terminal_ = false;
  int rows_ = 25;
  std::string pending_;  // plain mode: the line being built
  int pendingRow_ = 0;   // plain mode: the row of pending_
  int lastRow_ = 0;      // terminal: lowest row written, for leaving the cursor below it
};

// Shutdown requests: recorded in witness/shutdown.log (program, flags in decimal);
// QOR_REBOOT_COMMAND, when set, runs through /bin/sh with the flags as $1 and is waited for
// (true when it ends with 0). Unset, the request is only recorded and true is returned.
bool RequestShutdown(unsigned flags);

}  // namespace qor::platform
