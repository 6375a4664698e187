// Language files of the console's windows: Lang\<name>.lng in the program directory, an INI
// file with a "Program Info" header and one section per window whose keys are a type letter
// ("C" caption, "H" hint, "R" radio-group items) followed by a component name; values are
// written between double quotes so that blanks at either end survive. The windows walk their
// own components; this unit only reads and writes the file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace qor::console {

inline constexpr const char* kLangDirName = "Lang";
inline constexpr const char* kLangExtension = ".lng";
inline constexpr const char* kLangInfoSection = "Program Info";

// Messages of the language code (fixed, never translated).
inline constexpr const char* kLangBadHeader =
    "Chybný jazykový súbor. \rVyberte prosím iný, pokiaľ nejakému rozumiete :).";
inline constexpr const char* kLangNoSection = "Chýba preklad.";
inline constexpr const char* kLangApplyError = "Chyba pri popise formulára vybraným jazykom. ";
inline constexpr const char* kLangWriteError = "Chyba pri vytvarani lang suboru. ";

// One key of a window's section, in file order.
using LangEntry = std::pair<std::string, std::string>;

enum class LangRead { Missing, BadHeader, NoSection, Ok };

// Reads the window's section (name trimmed) after checking the header.
LangRead ReadLanguageSection(const std::string& path, const std::string& window,
                             std::vector<LangEntry>* entries);
// Writes the header and replaces the window's section by the entries, keeping the file's
// other sections. The Error when the file cannot be written.
Status WriteLanguageSection(const std::string& path, const std::string& window,
                            const std::vector<LangEntry>& entries);

// Names of the language files in langDir (file name up to its first "."), in directory order.
std::vector<std::string> LanguageNames(const std::string& langDir);
// programDir + "Lang" + sep + name + ".lng".
std::string LanguageFilePath(const std::string& programDir, const std::string& name);

// "R" values: items each followed by ";" and back (text after the last ";" is ignored; a
// value without ";" is one item).
std::string JoinRadioItems(const std::vector<std::string>& items);
std::vector<std::string> SplitRadioItems(const std::string& value);

}  // namespace qor::console
