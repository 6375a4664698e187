// Splitting a Windows command line into program and arguments, the same on every system.
#include "platform/files.h"
#include "platform/process.h"

namespace qor::platform {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  struct Word {
    std::string text;
    bool quoted = false;
    std::size_t begin = 0, end = 0;  // span in the command line
  };
  std::vector<Word> words;
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < commandLine.size()) {
    while (i < commandLine.size() && blank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    Word w;
    w.begin = i;
    bool inQuotes = false;
    while (i < commandLine.size() && (inQuotes || !blank(commandLine[i]))) {
      if (commandLine[i] == '"') {
        inQuotes = !inQuotes;
        w.quoted = true;
      } else {
        w.text += commandLine[i];
      }
      ++i;
    }
    w.end = i;
    words.push_back(std::move(w));
  }
  std::vector<std::string> argv;
  std::size_t first = 0;
  if (!words.empty() && !words[0].quoted && !FileExists(NativePath(words[0].text))) {
    // "C:\Program Files\App\app.exe -x": extend the unquoted program word blank by blank.
    for (std::size_t k = 1; k < words.size() && !words[k].quoted; ++k) {
      const std::string candidate = commandLine.substr(words[0].begin, words[k].end - words[0].begin);
      if (FileExists(NativePath(candidate)) || FileExists(NativePath(candidate + ExeSuffix()))) {
        argv.push_back(candidate);
        first = k + 1;
        break;
      }
    }
  }
  for (std::size_t k = first; k < words.size(); ++k) argv.push_back(words[k].text);
  return argv;
}

}  // namespace qor::platform
