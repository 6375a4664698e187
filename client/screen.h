// The client's console screen: status lines with "[OK]"/"[FAILED]" at column 65, the
// transfer progress display, and the screen log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace qor::client {

class TScreen {
 public:
  explicit TScreen(bool keepScreenLog);
  bool Valid() const { return screen_.Valid(); }

  // On a terminal the mark covers column 65 onwards; elsewhere it follows the whole text.
  void WriteStatusLine(const std::string& text, bool ok, bool failed);
  // Gives the terminal its own screen back (before the application starts, and at the end);
  // later lines follow as plain lines.
  void Restore() { screen_.Restore(); }

  // Transfer progress display.
  void SetCurrentFileName(const std::string& name) { currentFileName_ = name; }
  const std::string& CurrentFileName() const { return currentFileName_; }
  void TransferStart();
  void TransferWork(std::uint64_t bytes);
  void TransferEnd();

  // Writes the screen log (lines that carried a mark) as exeDir + "ScreenLog_..." .txt.
  void SaveScreenLog(const std::string& exeDir) const;
  const std::vector<std::string>& ScreenLog() const { return screenLog_; }

 private:
  void AdvanceLine();

  platform::ConsoleScreen screen_;
  bool keepScreenLog_;
  std::vector<std::string> screenLog_;
  std::string currentFileName_;
  int line_ = 0;
  int counterA_ = 0;
  int counterB_ = 0;
};

}  // namespace qor::client
