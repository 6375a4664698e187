// On Windows, <windows.h> (pulled in by curl and asio, too) renames many names by macro:
// DeleteFile becomes DeleteFileW, and so would the platform interface's own functions in the
// code that follows. Include this header after such system headers; elsewhere it does nothing.
#pragma once

#ifdef _WIN32
#undef CopyFile
#undef CreateHardLink
#undef DeleteFile
#undef GetConsoleTitle
#undef GetFileAttributes
#undef GlobalAddAtom
#undef GlobalFindAtom
#undef MessageBox
#undef PostMessage
#undef RegCreateKey
#undef RegDeleteKey
#undef RegDeleteValue
#undef ReportEvent
#undef SetConsoleTitle
#undef SetFileAttributes
#undef StartService
#endif
