// Small text helpers (ANSI texts: bytes, case folding of ASCII letters only).
// Failure: none; the parsers say in their result or an out-flag when a text does not fit.
#pragma once

#include <string>
#include <vector>

namespace qor {

std::string Trim(const std::string& s);  // blanks and tabs
std::string TrimControls(const std::string& s);  // every byte up to the blank
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);  // case-insensitive
bool StartsWith(const std::string& s, const std::string& prefix);
bool EndsWith(const std::string& s, const std::string& suffix);
bool ContainsText(const std::string& haystack, const std::string& needle);  // case-insensitive
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to);
std::string PadRight(const std::string& s, size_t width);
// Eight upper-case hex digits.
std::string Hex8(unsigned value);
// Splits at a delimiter, keeping empty fields.
std::vector<std::string> SplitText(const std::string& s, char delim);
// Delimited text as the class library's string lists parse it: entries separated by the
// delimiter or by white space, double-quoted entries may hold both, a doubled quote inside
// quotes stands for one quote.
std::vector<std::string> ParseDelimitedText(const std::string& text, char delimiter);
// The same; complete (when given) turns false when the last quoted entry lacks its closing
// quote (a text cut short).
std::vector<std::string> ParseDelimitedText(const std::string& text, char delimiter, bool* complete);
// The same with another quote character.
std::vector<std::string> ParseDelimitedText(const std::string& text, char delimiter, char quote, bool* complete);
// The opposite: every entry quoted (inner quotes doubled), joined with the delimiter.
std::string MakeDelimitedText(const std::vector<std::string>& entries, char delimiter);
// The class library's own writer: only an entry holding a blank, a control character, the
// quote or the delimiter is quoted (inner quotes doubled); a list of one empty entry is
// written as two quotes.
std::string DelimitedText(const std::vector<std::string>& entries, char delimiter, char quote);

// What every trace and display shows in place of a password.
inline constexpr const char* kPasswordMask = "***";
// The argument of an FTP PASS command, wherever it starts a word of the line, becomes the mask.
std::string MaskPassword(const std::string& line);

}  // namespace qor
