#include "common/ftp_routines.h"

#include <cctype>
#include <charconv>

#include "common/ftp_session.h"

namespace qor {
namespace {

// Blanks and control characters off both ends, as the listing parser expects.
std::string TrimLine(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Text between the (n-1)-th and the n-th "|" (n from 1); empty when the n-th is missing.
std::string EntryFieldN(const std::string& entry, int n) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const std::size_t bar = entry.find('|', start);
    if (bar == std::string::npos) return {};
    start = bar + 1;
  }
  const std::size_t end = entry.find('|', start);
  if (end == std::string::npos) return {};
  return TrimLine(entry.substr(start, end - start));
}

}  // namespace

void FtpForceDirectories(FtpSession& ftp, const std::string& path) {
  std::string rest = !path.empty() && path.front() == '/' ? path.substr(1) : path;
  std::size_t slash;
  while ((slash = rest.find('/')) != std::string::npos) {
    const std::string part = rest.substr(0, slash + 1);
    try {
      ftp.ChangeDirRelative(part);
    } catch (const FtpError&) {
      ftp.MakeDir(part);
      ftp.ChangeDirRelative(part);
    }
    rest.erase(0, slash + 1);
  }
}

bool FtpDirectoryExists(FtpSession& ftp, const std::string& path) {
  try {
    ftp.ChangeDir(path);
    return true;
  } catch (const FtpError&) {
    return false;
  }
}

bool IsDirectoryLine(const std::string& line) {
  const std::string t = TrimLine(line);
  return !t.empty() && (t[0] == 'd' || t[0] == 'D');
}

bool IsReadableLine(const std::string& line) {
  const std::string t = TrimLine(line);
  return t.size() >= 8 && (t[7] == 'r' || t[7] == 'R');
}

std::string FileNameOfLine(const std::string& line) {
  std::string rest = TrimLine(line);
  for (int field = 0; field < 8; ++field) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) break;
    rest = TrimLine(rest.substr(blank + 1));
  }
  return rest;
}

bool IsTotalLine(const std::string& line) {
  if (line.size() < 5) return false;
  std::string head = line.substr(0, 5);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "total";
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::string SlashPath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string EntryField1(const std::string& entry) { return EntryFieldN(entry, 1); }
std::string EntryField2(const std::string& entry) { return EntryFieldN(entry, 2); }
std::string EntryField3(const std::string& entry) { return EntryFieldN(entry, 3); }

int EntryField4(const std::string& entry) {
  std::string text = EntryFieldN(entry, 4);
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

std::string EntryFieldLast(const std::string& entry) {
  const std::size_t bar = entry.rfind('|');
  return TrimLine(bar == std::string::npos ? entry : entry.substr(bar + 1));
}

}  // namespace qor
