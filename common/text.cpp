/*
 * Byte-wise string helpers in which case folding touches only the ASCII letters a to z, so every
 * other byte compares and converts as it is. ParseDelimitedText reads lists in the quoting style
 * that MakeDelimitedText and DelimitedText write. MaskPassword hides an FTP password before a line
 * is shown or logged.
 */
#include "common/text.h"

#include <cstdio>

namespace qor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes 1..32 count as white space in delimited texts; NUL ends the text.
bool IsWhite(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string TrimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string UpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = UpperChar(c);
  return r;
}

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = LowerChar(c);
  return r;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An empty needle is found in any haystack.
bool ContainsText(const std::string& haystack, const std::string& needle) {
  return UpperCase(haystack).find(UpperCase(needle)) != std::string::npos;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // An empty pattern would match at every position without end, so the text is returned unchanged.
  // After each replacement the search resumes behind the inserted text, so a replacement that
  // contains the pattern, such as a quote becoming two quotes, is not replaced again.
  if (from.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

std::string PadRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// For example, 255 gives 000000FF.
std::string Hex8(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

// "a,,b" gives a, an empty field and b; an empty text gives one empty field, and a trailing
// delimiter gives a trailing empty field.
std::vector<std::string> SplitText(const std::string& s, char delim) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(delim, start);
    if (pos == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::string> ParseDelimitedText(const std::string& text, char delimiter, bool* complete) {
  return ParseDelimitedText(text, delimiter, '"', complete);
}

std::vector<std::string> ParseDelimitedText(const std::string& text, char delimiter, char quote, bool* complete) {
  std::vector<std::string> out;
  if (complete) *complete = true;
  // The text ends at its first NUL, and leading white space is skipped, so an empty or all-white
  // text gives no entries.
  const size_t n = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
  size_t p = 0;
  while (p < n && IsWhite(text[p])) ++p;
  while (p < n) {
    std::string entry;
    if (text[p] == quote) {
      ++p;
      bool closed = false;
      while (p < n) {
        if (text[p] == quote) {
          if (p + 1 < n && text[p + 1] == quote) {
            entry += quote;
            p += 2;
            continue;
          }
          ++p;
          closed = true;
          break;
        }
        entry += text[p++];
      }
      if (!closed && complete) *complete = false;
    } else {
      const size_t b = p;
      while (p < n && !IsWhite(text[p]) && text[p] != delimiter) ++p;
      entry = text.substr(b, p - b);
    }
    out.push_back(std::move(entry));
    while (p < n && IsWhite(text[p])) ++p;
    // White space alone also separates entries. A delimiter is consumed together with the white
    // space after it, and one that ends the text adds a final empty entry: with ',' the text a, "b
    // ""c""", gives a, b "c" and an empty entry.
    if (p < n && text[p] == delimiter) {
      if (p + 1 >= n) out.emplace_back();
      do ++p;
      while (p < n && IsWhite(text[p]));
    }
  }
  return out;
}

std::vector<std::string> ParseDelimitedText(const std::string& text, char delimiter) {
  return ParseDelimitedText(text, delimiter, nullptr);
}

std::string MakeDelimitedText(const std::vector<std::string>& entries, char delimiter) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += delimiter;
    out += '"';
    out += ReplaceAll(entries[i], "\"", "\"\"");
    out += '"';
  }
  return out;
}

std::string DelimitedText(const std::vector<std::string>& entries, char delimiter, char quote) {
  // One empty entry is written as two quotes so that it differs from an empty list, which gives
  // ""; an empty entry among others is written as nothing.
  if (entries.size() == 1 && entries[0].empty()) return std::string(2, quote);
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += delimiter;
    const std::string& e = entries[i];
    bool needsQuotes = false;
    for (char c : e)
      if (static_cast<unsigned char>(c) <= 32 || c == quote || c == delimiter) needsQuotes = true;
    if (!needsQuotes) {
      out += e;
      continue;
    }
    out += quote;
    for (char c : e) {
      if (c == quote) out += quote;
      out += c;
    }
    out += quote;
  }
  return out;
}

std::string MaskPassword(const std::string& line) {
  const std::string upper = UpperCase(line);
  size_t pos = 0;
  // The search ignores case. The first PASS followed by a blank, found at the line's start or
  // after a blank, tab, ':' or '>', ends the line with the mask: "> pass secret" gives "> pass
  // ***", while "BYPASS x" is left as it is.
  while ((pos = upper.find("PASS ", pos)) != std::string::npos) {
    const bool wordStart = pos == 0 || upper[pos - 1] == ' ' || upper[pos - 1] == '\t' ||
                           upper[pos - 1] == ':' || upper[pos - 1] == '>';
    if (wordStart) return line.substr(0, pos + 5) + kPasswordMask;
    pos += 5;
  }
  return line;
}

}  // namespace qor
