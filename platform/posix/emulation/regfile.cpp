// Registry files (.reg): REGEDIT4 and "Windows Registry Editor Version 5.00".
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/emulation/hive_p.h"
#include "platform/posix/internal_p.h"

namespace qor::platform::posix {
namespace {

// Encodes one code point as one to four UTF-8 bytes by its range. For example, U+00E9 becomes 0xC3
// 0xA9.
void AppendUtf8(std::string* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Takes the bytes as little-endian 16-bit units, and a last odd byte is ignored. A high surrogate
// followed by a low one is joined, so D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An
// unpaired surrogate is encoded as it stands.
std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(&out, unit);
  }
  return out;
}

// True when the value data of a line is hex bytes ("name"=hex...:), the only data that
// continues over lines; a string ending in an escaped backslash does not.
bool IsHexDataLine(const std::string& line) {
  std::size_t pos = 0;
  if (line.empty()) return false;
  if (line[0] == '@') {
    pos = 1;
  } else if (line[0] == '"') {
    // A backslash skips the next character, so an escaped quote does not end the name.
    for (pos = 1; pos < line.size() && line[pos] != '"'; ++pos)
      if (line[pos] == '\\') ++pos;
    // Steps past the closing quote.
    ++pos;
  } else {
    return false;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  const std::string data = LowerAscii(Trim(line.substr(pos + 1)));
  return data.rfind("hex", 0) == 0;
}

// Logical lines: hex data ending in a backslash continues on the next line.
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string pending;
  bool continuing = false;
  for (const auto& raw : SplitLines(text)) {
    // Indentation is trimmed only from continuation lines; the first line of a logical line is
    // kept raw.
    std::string line = continuing ? Trim(raw) : raw;
    const std::string trimmed = Trim(line);
    // Only a hex data line can start a continuation. Once continuing, any line ending in a
    // backslash goes on, so "\"a\"=hex:01,\" followed by "  02" joins into "\"a\"=hex:01,02".
    const bool continues = !trimmed.empty() && trimmed.back() == '\\' &&
                           (continuing || IsHexDataLine(Trim(line)));
    if (continues) line = trimmed.substr(0, trimmed.size() - 1);
    pending += line;
    continuing = continues;
    if (!continues) {
      lines.push_back(pending);
      pending.clear();
    }
  }
  // A continuation still open at the end of the text is kept as the last line.
  if (!pending.empty()) lines.push_back(pending);
  return lines;
}

// A quoted text starting at pos (on the opening quote); \\ and \" are escapes.
bool ParseQuoted(const std::string& line, std::size_t* pos, std::string* out) {
  if (*pos >= line.size() || line[*pos] != '"') return false;
  out->clear();
  for (std::size_t i = *pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      *out += line[++i];
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += c;
    }
  }
  // Reached only when no closing quote was found.
  return false;
}

bool ParseHexBytes(const std::string& text, std::string* bytes) {
  bytes->clear();
  const std::string all = Trim(text);
  std::size_t start = 0;
  while (start < all.size()) {
    auto comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    const std::string piece = Trim(all.substr(start, comma - start));
    // Each comma-separated piece must be one or two hex digits, so "0a, ff" gives 0x0A 0xFF. A
    // leading comma or a doubled comma makes an empty piece and fails. A trailing comma ends the
    // loop with no error, and empty text gives no bytes and true.
    if (piece.empty() || piece.size() > 2) return false;
    for (const char c : piece)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    bytes->push_back(static_cast<char>(std::strtoul(piece.c_str(), nullptr, 16)));
    start = comma + 1;
  }
  return true;
}

std::string StripTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Value data after the '='. False when it cannot be understood.
bool ParseData(const std::string& data, bool unicodeFile, RegValue* value, bool* remove) {
  *remove = false;
  // A lone "-" asks for the value to be deleted, not set.
  if (data == "-") {
    *remove = true;
    return true;
  }
  if (!data.empty() && data[0] == '"') {
    std::size_t pos = 0;
    // Only blanks may follow the closing quote.
    if (!ParseQuoted(data, &pos, &value->text) || !Trim(data.substr(pos)).empty()) return false;
    return true;
  }
  const std::string lower = LowerAscii(data);
  if (lower.rfind("dword:", 0) == 0) {
    const std::string hex = Trim(data.substr(6));
    // At most eight digits, so the value fits in 32 bits: "dword:0000ff01" gives 0xFF01.
    if (hex.empty() || hex.size() > 8) return false;
    for (const char c : hex)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value->isDword = true;
    value->dword = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    return true;
  }
  if (lower.rfind("hex", 0) == 0) {
    const auto colon = lower.find(':');
    if (colon == std::string::npos) return false;
    // "hex(2):" yields type "2", and a bare "hex:" yields an empty type.
    std::string type = lower.substr(3, colon - 3);  // "" or "(n)"
    if (!type.empty()) {
      if (type.front() != '(' || type.back() != ')') return false;
      type = type.substr(1, type.size() - 2);
    }
    std::string bytes;
    if (!ParseHexBytes(data.substr(colon + 1), &bytes)) return false;
    // UTF-16LE data is turned into UTF-8 only for Unicode files; otherwise the bytes are used as
    // they are.
    const auto decode = [&](const std::string& b) { return unicodeFile ? Utf16LeToUtf8(b) : b; };
    if (type == "1" || type == "2") {  // string, expandable string
      value->text = StripTrailingNuls(decode(bytes));
      return true;
    }
    // A hex(4) with any count other than four bytes falls through to the normalised text below.
    if (type == "4" && bytes.size() == 4) {  // little-endian DWORD
      value->isDword = true;
      // Bytes 01,02,00,00 give 0x00000201.
      value->dword = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
      return true;
    }
    if (type == "7") {  // multi-string: the strings one per line
      // Trailing NULs go first, then each inner NUL becomes a newline: "a\0b\0\0" gives "a\nb".
      std::string text = StripTrailingNuls(decode(bytes));
      for (char& c : text)
        if (c == '\0') c = '\n';
      value->text = text;
      return true;
    }
    // Binary and other types are kept as their normalised .reg text ("hex:0a,ff").
    std::string text = "hex" + (type.empty() ? std::string() : "(" + type + ")") + ":";
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) text += ',';
      text += kDigits[static_cast<unsigned char>(bytes[i]) >> 4];
      text += kDigits[static_cast<unsigned char>(bytes[i]) & 0x0F];
    }
    value->text = text;
    return true;
  }
  return false;
}

void NoteError(std::string* error, std::size_t lineNo, const std::string& what) {
  // Errors pile up in one text, joined by "; ".
  if (!error->empty()) *error += "; ";
  *error += "line " + std::to_string(lineNo) + ": " + what;
}

}  // namespace

bool ApplyRegFile(Hive* hive, const std::string& raw, std::string* error) {
  error->clear();
  std::string text = raw;
  bool unicodeFile = false;
  // An FF FE mark means the whole file is UTF-16LE. A UTF-8 mark is only stripped.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    text = Utf16LeToUtf8(text.substr(2));
    unicodeFile = true;
  } else if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = text.substr(3);
  }
  const auto lines = LogicalLines(text);
  std::size_t n = 0;
  while (n < lines.size() && Trim(lines[n]).empty()) ++n;
  // The header is the first non-blank logical line, and values start on the line after it.
  const std::string header = n < lines.size() ? Trim(lines[n]) : std::string();
  if (header == "Windows Registry Editor Version 5.00") {
    unicodeFile = true;  // hex(2)/hex(7) data of version 5 files are UTF-16
  } else if (header != "REGEDIT4") {
    *error = "not a registry file (first line \"" + header + "\")";
    return false;
  }
  // current is null after a deleted, refused or unterminated key, so that key's values are
  // skipped. inSection tells those silent skips apart from values that come before any key, which
  // are errors.
  HiveKey* current = nullptr;
  bool inSection = false;
  for (++n; n < lines.size(); ++n) {
    const std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The last ']' closes the name.
      const auto close = line.rfind(']');
      if (close == std::string::npos) {
        NoteError(error, n + 1, "unterminated key name");
        current = nullptr;
        inSection = true;
        continue;
      }
      std::string path = line.substr(1, close - 1);
      const bool remove = !path.empty() && path[0] == '-';
      if (remove) path = path.substr(1);
      // The part before the first backslash names the root. Without a backslash the key path is
      // empty, which means the root key itself. For example, "[HKEY_CURRENT_USER\Software\X]"
      // gives root "HKEY_CURRENT_USER" and path "Software\X".
      const auto slash = path.find('\\');
      RegRoot root;
      inSection = true;
      current = nullptr;
      if (!RootFromName(path.substr(0, slash), &root)) {
        NoteError(error, n + 1, "unsupported root key in [" + path + "]");
        continue;
      }
      const std::string keyPath = slash == std::string::npos ? std::string() : path.substr(slash + 1);
      // A leading '-' deletes the key, and current stays null for any values below it.
      if (remove)
        hive->Delete(root, keyPath);
      else
        current = hive->Walk(root, keyPath, true);
      continue;
    }
    if (!inSection) {
      NoteError(error, n + 1, "value outside a key");
      continue;
    }
    if (current == nullptr) continue;  // values of a deleted or refused key
    RegValue value;
    std::size_t pos = 0;
    // '@' is the default value, and no quoted name is read for it.
    if (line[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, &pos, &value.name)) {
      NoteError(error, n + 1, "cannot read the value name");
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      NoteError(error, n + 1, "missing '='");
      continue;
    }
    bool remove = false;
    // The data is trimmed, so blanks around it do not matter.
    if (!ParseData(Trim(line.substr(pos + 1)), unicodeFile, &value, &remove)) {
      NoteError(error, n + 1, "cannot read the data of \"" + value.name + "\"");
      continue;
    }
    if (remove)
      current->DeleteValue(value.name);
    else
      current->SetValue(value);
  }
  // Lines before and after a bad line are still applied, so a false result can follow a partial
  // import.
  return error->empty();
}

}  // namespace qor::platform::posix
