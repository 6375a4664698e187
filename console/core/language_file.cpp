/*
 * Reads and writes the console's language files through IniFile. A read first checks the header
 * against a fixed program-info table, then returns the keys of one window's section in file order.
 * A write creates the directory when needed, rewrites the whole header and replaces the window's
 * section in one flush, quoting every value. The remaining helpers list the files in a language
 * directory, build a file's path, and convert radio items to and from ";"-terminated text.
 */
#include "console/core/language_file.h"

#include <exception>

#include "common/error.h"
#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// The header every file of this console carries; a file made for another program is refused.
const std::vector<LangEntry>& ProgramInfo() {
  static const std::vector<LangEntry> info = {
      {"Program Name", "UpdateQOR"},
      {"Corporation", "QORUpdate project"},
      {"Programmer", "QORUpdate developers"},
      {"Private Site", "README.md"},
      {"Contact", "administrator"},
      {"Version", "1.00"},
  };
  return info;
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

LangRead ReadLanguageSection(const std::string& path, const std::string& window,
                             std::vector<LangEntry>* entries) {
  entries->clear();
  if (!platform::FileExists(path)) return LangRead::Missing;
  const IniFile ini(path);
  const auto& info = ProgramInfo();
  // The bound stops before the table's last entry. Every other key must match exactly, case
  // included, or the read stops with BadHeader.
  for (size_t i = 0; i + 1 < info.size(); ++i)  // "Version" is not checked
    if (ini.ReadString(kLangInfoSection, info[i].first, "") != info[i].second) return LangRead::BadHeader;
  const std::string section = Trim(window);
  if (!ini.SectionExists(section)) return LangRead::NoSection;
  for (const auto& key : ini.Keys(section)) entries->emplace_back(key, ini.ReadString(section, key, ""));
  return LangRead::Ok;
}

Status WriteLanguageSection(const std::string& path, const std::string& window,
                            const std::vector<LangEntry>& entries) {
  try {
    const std::string dir = platform::ExtractFileDir(path);
    if (!dir.empty() && !platform::DirectoryExists(dir) && !platform::ForceDirectories(dir))
      throw Error(ErrorKind::LocalFile, "Cannot create directory " + dir);
    IniFile ini(path);
    // Auto-flush is off, so the header and the section reach the disk in the single Flush below.
    ini.SetAutoFlush(false);
    bool ok = true;
    for (const auto& [key, value] : ProgramInfo()) ok &= ini.WriteString(kLangInfoSection, key, Quoted(value));
    // Erasing first drops keys no longer in entries, while other windows' sections are left as
    // they are.
    ini.EraseSection(window);
    for (const auto& [key, value] : entries) ok &= ini.WriteString(window, key, Quoted(value));
    // The WriteString results are ANDed, and any false one is reported as a line break in a text.
    if (!ok) throw Error("A text holds a line break: " + path);
    if (!ini.Flush()) throw Error(ErrorKind::LocalFile, "Cannot write " + path);
    return Status::Ok();
  } catch (const std::exception& e) {
    return ErrorOf(e);
  }
}

std::vector<std::string> LanguageNames(const std::string& langDir) {
  std::vector<std::string> names;
  for (const auto& e : platform::FindEntries(platform::IncludeTrailingDelim(langDir))) {
    if (e.attrs & platform::kAttrDirectory) continue;
    if (!EndsWith(LowerCase(e.name), kLangExtension)) continue;
    // The name ends at the first dot, so "en.old.lng" lists as "en". The extension test ignores
    // case.
    names.push_back(e.name.substr(0, e.name.find('.')));
  }
  return names;
}

std::string LanguageFilePath(const std::string& programDir, const std::string& name) {
  return platform::IncludeTrailingDelim(programDir) + kLangDirName + platform::PathDelim() + name +
         kLangExtension;
}

std::string JoinRadioItems(const std::vector<std::string>& items) {
  std::string out;
  // Every item, the last included, is followed by ";" so that SplitRadioItems can drop what
  // trails.
  for (const auto& i : items) out += i + ";";
  return out;
}

std::vector<std::string> SplitRadioItems(const std::string& value) {
  // Without ";" the whole value is one item, so an empty value gives one empty item.
  if (value.find(';') == std::string::npos) return {value};
  auto parts = SplitText(value, ';');
  // Drops the piece after the last ";": "a;b;" gives a, b, and "a;b;c" also gives a, b.
  parts.pop_back();  // after the last ";"
  return parts;
}

}  // namespace qor::console
