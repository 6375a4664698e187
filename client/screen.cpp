/*
 * Draws the client's console: status lines padded to column 65 with a coloured mark, then a move
 * to the next row. The screen clears and restarts at row 0 once the last row is passed. Around a
 * download, TransferStart writes the file's line and resets the counters, TransferWork animates a
 * spinner, bar and byte count on the following row, and TransferEnd writes over that row. Marked
 * lines collect in memory for SaveScreenLog.
 */
#include "client/screen.h"

#include "common/text.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::client {
namespace {
constexpr int kMarkColumn = 65;
constexpr int kGrey = 7, kBrightGreen = 10, kBrightRed = 12, kBrightCyan = 11, kBrightBlue = 9;
}  // namespace

TScreen::TScreen(bool keepScreenLog) : keepScreenLog_(keepScreenLog) { screen_.HideCursor(); }

void TScreen::WriteStatusLine(const std::string& text, bool ok, bool failed) {
  const std::string padded = PadRight(text, kMarkColumn);
  const char* mark = failed ? "[FAILED]" : ok ? "[OK]" : nullptr;
  if (!screen_.IsTerminal()) {
    // A file or a pipe keeps the whole text: the mark follows it instead of covering it.
    std::string line = padded;
    // A text that already reaches column 65 gets a space, so the mark does not run into it.
    if (mark) line += std::string(text.size() >= kMarkColumn ? " " : "") + mark;
    screen_.WriteAt(0, line_, line, kGrey);
  } else {
    screen_.WriteAt(0, line_, padded, kGrey);
    // The trailing spaces blank out the byte count TransferWork left at column 65.
    if (ok) screen_.WriteAt(kMarkColumn, line_, "[OK]" + std::string(11, ' '), kBrightGreen);
    if (failed) screen_.WriteAt(kMarkColumn, line_, "[FAILED]" + std::string(7, ' '), kBrightRed);
  }
  if (keepScreenLog_ && ok) screenLog_.push_back(padded + "[OK]");
  if (keepScreenLog_ && failed) screenLog_.push_back(padded + "[FAILED]");
  AdvanceLine();
}

void TScreen::AdvanceLine() {
  screen_.EndLine(line_);
  ++line_;
  // With 25 rows, writing row 24 makes line_ 25, which clears the screen and resumes at row 0.
  if (line_ == screen_.Rows()) {
    screen_.Clear();
    line_ = 0;
  }
}

void TScreen::TransferStart() {
  counterA_ = 1;
  counterB_ = 1;
  if (!currentFileName_.empty()) WriteStatusLine("Download file - " + currentFileName_, false, false);
}

void TScreen::TransferWork(std::uint64_t bytes) {
  // The spinner and the byte count only move on a terminal; a log would fill with them.
  if (!screen_.IsTerminal()) return;
  static const char kSpinner[] = {'\\', '|', '/', '-'};
  // Calls with counterA_ 1 to 4 draw spinner frames 1 to 4; the fifth call only rewinds the
  // spinner.
  if (counterA_ % 5 == 0) {
    counterB_ = 1;
  } else {
    const char c = (counterB_ >= 1 && counterB_ <= 4) ? kSpinner[counterB_ - 1] : ' ';
    screen_.WriteAt(0, line_, std::string(1, c), kBrightGreen);
    ++counterB_;
  }
  // The bar moves one column per call from 1 to 63; at 64 it restarts at column 1.
  if (counterA_ % 64 == 0) {
    counterA_ = 0;
  } else {
    screen_.WriteAt(counterA_, line_, "# #", kBrightCyan);
    screen_.WriteAt(kMarkColumn, line_, std::to_string(bytes) + " byt", kBrightBlue);
  }
  ++counterA_;
}

void TScreen::TransferEnd() {
  // Without a file name an empty padded line still takes the row.
  WriteStatusLine(currentFileName_.empty() ? std::string() : "Download file - " + currentFileName_,
                  false, false);
}

void TScreen::SaveScreenLog(const std::string& exeDir) const {
  if (!keepScreenLog_) return;
  const auto t = platform::DecodeDateTime(platform::Now());
  // The time parts are not zero-padded.
  const std::string name = "ScreenLog_" + std::to_string(t.day) + "_" + std::to_string(t.month) +
                           "_" + std::to_string(t.year) + "-" + std::to_string(t.hour) + "_" +
                           std::to_string(t.minute) + "_" + std::to_string(t.second) + ".txt";
  std::string text;
  for (const auto& line : screenLog_) text += line + "\r\n";
  platform::WriteFileAtomic(exeDir + name, text);
}

}  // namespace qor::client
