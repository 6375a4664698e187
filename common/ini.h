// INI files with the Windows profile semantics the programs rely on: section and key names
// compare without regard to case, the first occurrence wins, surrounding blanks are trimmed,
// a value in matching quotes loses them; writing a key leaves every other line as it was,
// a new key goes to the end of its section, a new section to the end of the file.
// Values may hold any byte but CR, LF and NUL (scrambled passwords).
// Failure: readers give the default; writers return false when the file cannot be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

namespace qor {

enum class IntRead { Ok, Default, OutOfRange };

class IniFile {
 public:
  // Reads the file when it exists; a missing file is an empty one.
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }
  bool Loaded() const { return loaded_; }  // the file existed and was read

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
  // A value that must fit an int: Default when missing or not an integer, OutOfRange for a
  // number beyond int (both leave def in value).
  IntRead ReadInt(const std::string& section, const std::string& key, int def, int* value) const;
  // True for any integer other than 0; the default for a missing or non-integer value.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // Short date format of this machine; date 0 for a missing or unreadable value.
  platform::DateTime ReadDate(const std::string& section, const std::string& key) const;

  // Writers change the file on disk at once (whole file, atomically), as the Windows
  // profile API does; they return false when the file cannot be written. A value ends at
  // its first NUL (as a C string would); a value holding CR or LF is refused (false), since
  // it would break the line structure.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, long long value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);  // "1"/"0"
  bool WriteDate(const std::string& section, const std::string& key, platform::DateTime value);
  bool DeleteKey(const std::string& section, const std::string& key);
  bool EraseSection(const std::string& section);

  // Batch mode: changes stay in memory until Flush (for writers of many keys).
  void SetAutoFlush(bool on) { autoFlush_ = on; }
  // The file holds secrets (scrambled passwords): written readable by its owner alone.
  void SetOwnerOnly(bool on) { ownerOnly_ = on; }
  bool Flush();

 private:
  int FindSection(const std::string& section) const;                      // line index or -1
  int SectionEnd(int header) const;                                       // next header or end
  int FindKey(const std::string& section, const std::string& key) const;  // line index or -1
  bool Changed();

  std::string path_;
  std::vector<std::string> lines_;
  bool loaded_ = false;
  bool autoFlush_ = true;
  bool crlf_ = true;
  bool ownerOnly_ = false;
};

// Parses a decimal integer the way the profile readers do (optional sign, "$"/"0x" hex);
// false when the text is not an integer. A number too large for any file's value saturates
// (beyond 2^48), so range checks still refuse it.
bool ParseInteger(const std::string& text, long long* value);

}  // namespace qor
