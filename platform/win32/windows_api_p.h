// <windows.h> for the Windows implementation, without the macros that would rename the
// platform interface's functions (DeleteFile -> DeleteFileW, ...). Call the W functions by
// their full names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/native_names.h"

