/*
 * Holds an INI file as its list of text lines, so comments, blank lines and key spelling survive a
 * rewrite. Every lookup rescans the lines. A section is the first header whose trimmed name
 * matches by SameText, and it runs to the next header. A key is the first matching key=value line
 * inside that section. Writes edit lines_ in place and then, through Changed, either rewrite the
 * whole file atomically or wait for an explicit Flush. The line endings found on load are kept.
 */
#include "common/ini.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "common/text.h"
#include "platform/files.h"

namespace qor {

namespace {

// "[name]" → name (blanks trimmed); nullopt for any other line.
std::optional<std::string> SectionOfLine(const std::string& line) {
  // The last ']' closes the name, so "[a]b]" gives "a]b" and "[]" gives an empty name.
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  const size_t close = t.rfind(']');
  if (close == std::string::npos || close == 0) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

struct KeyLine {
  std::string key;
  std::string value;  // trimmed, quotes still on
};

// "key = value" → key and raw value; nullopt for blanks, comments and lines without "=".
std::optional<KeyLine> KeyOfLine(const std::string& line) {
  const std::string t = Trim(line);
  // Only ';' marks a comment. Any line starting with '[' is skipped as a header. The first '='
  // splits the line, so "a=b=c" gives key "a" and value "b=c".
  if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string Unquote(const std::string& v) {
  // Strips one pair of matching outer quotes: "\"x\"" and "'x'" give x. A mismatched pair or a
  // lone quote stays as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool HoldsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// Accepts an optional sign, then an optional "$" or "0x" hex prefix, then digits only. Outer
// blanks are trimmed, but any inner stray character fails the parse. Example "-$1F": negative,
// base 16, acc becomes 1 then 31, so the result is -31. A sign or prefix with no digits after it
// ("+", "0x") fails. With a null value pointer the call only checks the text.
bool ParseInteger(const std::string& text, long long* value) {
  const std::string t = Trim(text);
  size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  int base = 10;
  if (p < t.size() && t[p] == '$') {
    base = 16;
    ++p;
  } else if (p + 1 < t.size() && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p >= t.size()) return false;
  // Beyond any value the files hold the number saturates, so it stays out of every range
  // check instead of wrapping into a plausible one.
  constexpr unsigned long long kCap = 0x1000000000000ull;
  unsigned long long acc = 0;
  for (; p < t.size(); ++p) {
    const char c = t[p];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Capping at every step keeps acc*16+15 far below the unsigned limit, so the accumulation
    // itself never wraps.
    acc = std::min(kCap, acc * static_cast<unsigned>(base) + static_cast<unsigned>(d));
  }
  const auto v = static_cast<long long>(acc);
  if (value) *value = negative ? -v : v;
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  // An unreadable file leaves loaded_ false and lines_ empty, so later writes start from an empty
  // file.
  const auto bytes = platform::ReadWholeFile(path_);
  if (!bytes) return;
  loaded_ = true;
  const std::string& s = *bytes;
  // Uses CRLF when the file holds any CRLF, or when it has no newline at all (empty or a single
  // line). A file with only bare LF keeps LF.
  crlf_ = s.find("\r\n") != std::string::npos || s.find('\n') == std::string::npos;
  size_t start = 0;
  while (start < s.size()) {
    // A final newline ends the loop without adding an empty line, and each line's trailing CR is
    // dropped: "a\r\nb\r\n" gives ["a", "b"].
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    std::string line = s.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = nl + 1;
  }
}

int IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionOfLine(lines_[i]);
    // Both sides are trimmed, so " Main " finds [Main]. The first header wins, so a later copy of
    // a repeated section is never reached by lookups.
    if (name && SameText(*name, Trim(section))) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::SectionEnd(int header) const {
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines_.size() && !SectionOfLine(lines_[i])) ++i;
  return static_cast<int>(i);
}

int IniFile::FindKey(const std::string& section, const std::string& key) const {
  const int header = FindSection(section);
  if (header < 0) return -1;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const auto kl = KeyOfLine(lines_[static_cast<size_t>(i)]);
    if (kl && SameText(kl->key, Trim(key))) return i;
  }
  return -1;
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section) >= 0; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindKey(section, key) >= 0;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    const auto name = SectionOfLine(line);
    if (!name) continue;
    bool seen = false;
    // Names that differ only in case count once, and the first spelling is kept.
    for (const auto& s : out) seen = seen || SameText(s, *name);
    if (!seen) out.push_back(*name);
  }
  return out;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> out;
  const int header = FindSection(section);
  if (header < 0) return out;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const auto kl = KeyOfLine(lines_[static_cast<size_t>(i)]);
    if (!kl) continue;
    bool seen = false;
    for (const auto& k : out) seen = seen || SameText(k, kl->key);
    if (!seen) out.push_back(kl->key);
  }
  return out;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const int i = FindKey(section, key);
  if (i < 0) return def;
  // FindKey already matched this line through KeyOfLine, so the optional is known to be set.
  return Unquote(KeyOfLine(lines_[static_cast<size_t>(i)])->value);
}

long long IniFile::ReadInteger(const std::string& section, const std::string& key, long long def) const {
  long long v = 0;
  return ParseInteger(ReadString(section, key, ""), &v) ? v : def;
}

IntRead IniFile::ReadInt(const std::string& section, const std::string& key, int def, int* value) const {
  *value = def;
  long long v = 0;
  if (!ParseInteger(ReadString(section, key, ""), &v)) return IntRead::Default;
  // A parsed number outside int, such as 3000000000, reports OutOfRange and leaves def in place
  // instead of truncating.
  if (v < INT_MIN || v > INT_MAX) return IntRead::OutOfRange;
  *value = static_cast<int>(v);
  return IntRead::Ok;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any nonzero integer counts as true ("2", "-1", "$10"). Text that does not parse, such as
  // "true", gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

platform::DateTime IniFile::ReadDate(const std::string& section, const std::string& key) const {
  platform::DateTime d = 0;
  const std::string text = ReadString(section, key, "");
  // Missing, empty or unparseable text all give 0.
  if (text.empty() || !platform::ParseShortDate(text, &d)) return 0;
  return d;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // The value is cut at its first NUL. A value, section or key holding CR or LF, or a blank key,
  // is refused with nothing changed.
  std::string v = value.substr(0, value.find('\0'));
  if (HoldsLineBreak(v) || HoldsLineBreak(section) || HoldsLineBreak(key) || Trim(key).empty())
    return false;
  const int i = FindKey(section, key);
  if (i >= 0) {
    // The key keeps its spelling in the file, but indentation and the spaces around '=' are lost:
    // "  Path = x" becomes "Path=new".
    lines_[static_cast<size_t>(i)] = KeyOfLine(lines_[static_cast<size_t>(i)])->key + "=" + v;
    return Changed();
  }
  const int header = FindSection(section);
  if (header >= 0) {
    // After the section's last non-blank line, so blank separators stay before the next one.
    int last = header;
    const int end = SectionEnd(header);
    for (int j = header + 1; j < end; ++j)
      if (!Trim(lines_[static_cast<size_t>(j)]).empty()) last = j;
    // Example: header at 3, then "a=1" at 4, a blank line at 5 and "[B]" at 6. last is 4, so the
    // new key is inserted at 5, ahead of the blank line.
    lines_.insert(lines_.begin() + last + 1, key + "=" + v);
    return Changed();
  }
  // A new section is appended at the end of the file, spelled as given, with no blank line before
  // it.
  lines_.push_back("[" + section + "]");
  lines_.push_back(key + "=" + v);
  return Changed();
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, long long value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::WriteDate(const std::string& section, const std::string& key, platform::DateTime value) {
  return WriteString(section, key, platform::FormatShortDate(value));
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
  const int i = FindKey(section, key);
  // Nothing to delete counts as success and writes nothing.
  if (i < 0) return true;
  lines_.erase(lines_.begin() + i);
  return Changed();
}

bool IniFile::EraseSection(const std::string& section) {
  const int header = FindSection(section);
  if (header < 0) return true;
  // Removes the header through the line before the next header, comments and blanks included, and
  // only for the first copy of the section.
  lines_.erase(lines_.begin() + header, lines_.begin() + SectionEnd(header));
  return Changed();
}

// Without autoFlush_, every change reports success and stays in memory until Flush is called.
bool IniFile::Changed() { return autoFlush_ ? Flush() : true; }

bool IniFile::Flush() {
  // Every line, the last one included, is followed by the line break remembered at load.
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += eol;
  }
  return platform::WriteFileAtomic(path_, out, ownerOnly_);
}

}  // namespace qor
