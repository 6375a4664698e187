// ASCII text helpers the platform implementations share; not part of the programs' interface.
// Failure: none of these can fail.
#pragma once

#include <string>
#include <vector>

namespace qor::platform::text {

std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
std::string Trim(const std::string& text);                      // blanks, tabs, CR, LF
std::vector<std::string> SplitLines(const std::string& text);  // LF or CR/LF

}  // namespace qor::platform::text
