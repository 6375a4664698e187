// UTF-8 inside the programs, UTF-16 at the Win32 API: the conversions and the error text that
// every file of the Windows implementation needs (not part of the platform interface).
#pragma once

#include <string>

namespace qor::platform::win32 {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide);
// The system's text for a GetLastError code, without the trailing line break.
std::string ErrorText(unsigned long code);

}  // namespace qor::platform::win32
