/*
 * Reads the list files of the registry import and DLL/OCX registration as raw lines. Also starts
 * one system program of such a list hidden and waits a bounded time for it, turning the wait's
 * outcome into OK or FAILED status lines built from the caller's texts.
 */
#include "client/actions/list_runner.h"

#include "common/status.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qor::client::actions {

std::vector<std::string> ReadListLines(const std::string& path) {
  std::vector<std::string> lines;
  const auto bytes = platform::ReadWholeFile(path);
  // A file that cannot be read gives no lines, the same as an empty file.
  if (!bytes) return lines;
  std::string line;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    const char c = (*bytes)[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // A CR directly followed by LF counts as one break, so "a\r\nb" gives "a","b", while
      // "a\r\rb" gives "a","","b".
      if (c == '\r' && i + 1 < bytes->size() && (*bytes)[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A final break leaves line empty and adds nothing, but text after the last break still counts
  // as a line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool RunListedProgram(const std::string& commandLine, const std::string& item, const ListRunTexts& texts) {
  platform::StartOptions options;
  options.show = platform::ShowMode::Hidden;
  platform::Process p = platform::StartProcess(commandLine, options);
  if (!p.Valid()) {
    WriteStatusLine(texts.cantCreate + item, false, true);
    return false;
  }
  WriteStatusLine("Please wait...");
  // Each outcome writes its text followed by the item's name.
  switch (p.Wait(kListProgramWaitMs)) {
    case platform::WaitResult::Ended:
      WriteStatusLine(texts.ended + item, true, false);
      return true;
    case platform::WaitResult::Abandoned:
      WriteStatusLine(texts.abandoned + item, false, true);
      return false;
    case platform::WaitResult::Timeout:
      WriteStatusLine(texts.timeout + item, false, true);
      return false;
    case platform::WaitResult::Failed:
      break;
  }
  return true;
}

}  // namespace qor::client::actions
