// Top-level windows, posted messages, the console title and global atoms on Windows: real
// (hidden) windows of the creating thread, and the system's global atom table.
#include "platform/top_windows.h"

#include <map>
#include <mutex>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

HWND ToHwnd(int window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }
// Window handles fit in 32 bits, also in 64-bit processes (they are shared with 32-bit ones).
int ToId(HWND hwnd) { return static_cast<int>(reinterpret_cast<INT_PTR>(hwnd)); }

// The event that tells a window's owner that messages wait, named after the window so that a
// poster in another process can set it.
std::wstring EventName(int window) { return L"Local\\qor-window-messages-" + std::to_wstring(window); }

struct Owned {
  std::map<int, HANDLE> events;  // this process's windows and their message events
  HWND consoleWindow = nullptr;  // stands for the console when there is no console window
  std::mutex lock;
};

Owned& Own() {
  static Owned owned;
  return owned;
}

bool RegisterClassOnce(const std::wstring& className) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), className.c_str(), &wc)) return true;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className.c_str();
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

struct ClassSearch {
  std::wstring className;
  std::vector<int> found;
};

BOOL CALLBACK CollectByClass(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<ClassSearch*>(param);
  wchar_t name[256];
  const int n = GetClassNameW(hwnd, name, 256);
  if (n > 0 && _wcsicmp(std::wstring(name, n).c_str(), search->className.c_str()) == 0)
    search->found.push_back(ToId(hwnd));
  return TRUE;
}

}  // namespace

int CreateTopWindow(const std::string& className, const std::string& title) {
  const std::wstring cls = Wide(className);
  if (!RegisterClassOnce(cls)) return 0;
  HWND hwnd = CreateWindowExW(0, cls.c_str(), Wide(title).c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return 0;
  const int id = ToId(hwnd);
  std::lock_guard<std::mutex> guard(Own().lock);
  Own().events[id] = CreateEventW(nullptr, TRUE, FALSE, EventName(id).c_str());
  return id;
}

void DestroyTopWindow(int window) {
  DestroyWindow(ToHwnd(window));
  std::lock_guard<std::mutex> guard(Own().lock);
  const auto it = Own().events.find(window);
  if (it == Own().events.end()) return;
  if (it->second) CloseHandle(it->second);
  Own().events.erase(it);
}

void SetWindowTitle(int window, const std::string& title) { SetWindowTextW(ToHwnd(window), Wide(title).c_str()); }

bool FindWindowByTitle(const std::string& title) { return FindWindowW(nullptr, Wide(title).c_str()) != nullptr; }

std::vector<int> FindWindowsByClass(const std::string& className) {
  ClassSearch search{Wide(className), {}};
  EnumWindows(CollectByClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool PostMessage(int window, unsigned message) {
  if (!PostMessageW(ToHwnd(window), message, 0, 0)) return false;
  if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(window).c_str())) {
    SetEvent(event);
    CloseHandle(event);
  }
  return true;
}

std::vector<unsigned> TakeMessages(int window) {
  std::vector<unsigned> messages;
  {
    std::lock_guard<std::mutex> guard(Own().lock);
    const auto it = Own().events.find(window);
    if (it != Own().events.end() && it->second) ResetEvent(it->second);
  }
  MSG msg;
  while (PeekMessageW(&msg, ToHwnd(window), 0, 0, PM_REMOVE)) {
    if (msg.message >= WM_USER) messages.push_back(msg.message);
    else DispatchMessageW(&msg);
  }
  return messages;
}

WaitEvent MessageEvent(int window) {
  std::lock_guard<std::mutex> guard(Own().lock);
  const auto it = Own().events.find(window);
  if (it == Own().events.end() || !it->second) return {};
  return WaitEvent{reinterpret_cast<std::intptr_t>(it->second), true};
}

// Other instances look for the console's window by its title. A process without a console
// window of its own (started hidden, or under a console host without windows) keeps a hidden
// window of the console's class with the title instead.
void SetConsoleTitle(const std::string& title) {
  const std::wstring w = Wide(title);
  SetConsoleTitleW(w.c_str());
  if (GetConsoleWindow() != nullptr) return;
  std::lock_guard<std::mutex> guard(Own().lock);
  if (!Own().consoleWindow && RegisterClassOnce(L"ConsoleWindowClass"))
    Own().consoleWindow = CreateWindowExW(0, L"ConsoleWindowClass", w.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
  if (Own().consoleWindow) SetWindowTextW(Own().consoleWindow, w.c_str());
}

std::string GetConsoleTitle() {
  wchar_t title[1024];
  const DWORD n = GetConsoleTitleW(title, 1024);
  if (n > 0) return Utf8(std::wstring(title, n));
  std::lock_guard<std::mutex> guard(Own().lock);
  if (!Own().consoleWindow) return {};
  const int len = GetWindowTextW(Own().consoleWindow, title, 1024);
  return Utf8(std::wstring(title, len > 0 ? len : 0));
}

bool GlobalAddAtom(const std::string& name) { return GlobalAddAtomW(Wide(name).c_str()) != 0; }
bool GlobalFindAtom(const std::string& name) { return GlobalFindAtomW(Wide(name).c_str()) != 0; }

bool GlobalDeleteAtom(const std::string& name) {
  const ATOM atom = GlobalFindAtomW(Wide(name).c_str());
  if (atom == 0) return false;
  SetLastError(ERROR_SUCCESS);
  ::GlobalDeleteAtom(atom);
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace qor::platform
