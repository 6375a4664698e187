// Top-level windows, their titles and posted messages, the console title and global atoms:
// how running programs of one machine find and notify each other.
// Failure: false, 0 (no window) or an empty result; never an exception.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace qor::platform {

// Top-level windows of this machine: class name, title and owner process. A window whose
// owner process has ended no longer exists. Windows are numbered from 1; 0 is no window.
int CreateTopWindow(const std::string& className, const std::string& title);
void DestroyTopWindow(int window);
void SetWindowTitle(int window, const std::string& title);
bool FindWindowByTitle(const std::string& title);
// Windows of the class, as ids (for posting messages).
std::vector<int> FindWindowsByClass(const std::string& className);
// Posts a message to a window; the owner reads it with TakeMessages. False when the window
// does not exist (or its owner has ended) or its queue is full.
bool PostMessage(int window, unsigned message);
// Messages posted to one of this process's windows since the last call, in order; also the
// system's end of the session (0x0016) when the session really ends (Windows sends it).
std::vector<unsigned> TakeMessages(int window);
// An event that is set while messages wait for one of this process's windows (invalid for
// any other window); for WaitForEvents.
WaitEvent MessageEvent(int window);

// The console of this process: its title is a top-level window (so other instances find
// it) and is also shown by the terminal.
void SetConsoleTitle(const std::string& title);
std::string GetConsoleTitle();

// Global atoms: names known machine-wide, counted by references.
bool GlobalAddAtom(const std::string& name);
bool GlobalFindAtom(const std::string& name);
bool GlobalDeleteAtom(const std::string& name);

}  // namespace qor::platform
