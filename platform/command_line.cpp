// Windows command lines, the same on every system: splitting one into program and
// arguments by the C runtime's rules, and quoting arguments so that the split gives them
// back unchanged.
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
    // The program's own name knows no escapes: a path may end in a backslash.
    const bool program = words.empty();
    bool inQuotes = false;
    while (i < commandLine.size() && (inQuotes || !blank(commandLine[i]))) {
      if (commandLine[i] == '\\' && !program) {
        std::size_t n = 0;
        while (i < commandLine.size() && commandLine[i] == '\\') ++n, ++i;
        if (i < commandLine.size() && commandLine[i] == '"') {
          // 2n backslashes and a quote: n backslashes, the quote groups; 2n+1: n and a quote.
          w.text.append(n / 2, '\\');
          if (n % 2 == 1) {
            w.text += '"';
            ++i;
          }
        } else {
          w.text.append(n, '\\');
        }
        continue;
      }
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

std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string JoinArguments(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + QuoteArgument(a);
  return line;
}

}  // namespace qor::platform
