// Top-level windows, posted messages, the console title and global atoms on Windows: real
// (hidden) windows of the creating thread, and the system's global atom table.
#include "platform/top_windows.h"

#include <map>
#include <mutex>

#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

HWND ToHwnd(int window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }
// Window handles fit in 32 bits, also in 64-bit processes (they are shared with 32-bit ones).
int ToId(HWND hwnd) { return static_cast<int>(reinterpret_cast<INT_PTR>(hwnd)); }

// A window of this process lives on a thread of its own that pumps its messages, so that the
// system's sent messages (the session's end at logoff) are answered while the program waits
// on its sockets. The window procedure queues what the program reads with TakeMessages and
// sets the window's event.
struct OwnWindow {
  HANDLE event = nullptr;
  HANDLE thread = nullptr;
  std::vector<unsigned> queue;
};

struct Owned {
  std::map<int, OwnWindow> windows;  // this process's windows
  HWND consoleWindow = nullptr;      // stands for the console when there is no console window
  std::mutex lock;
};

Owned& Own() {
  static Owned owned;
  return owned;
}

bool RegisterClassOnce(const std::wstring& className, WNDPROC procedure = DefWindowProcW) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), className.c_str(), &wc)) return true;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className.c_str();
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LRESULT CALLBACK QueueingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The program's own messages, and the end of the session when it really ends.
  if (message >= WM_USER || (message == WM_ENDSESSION && wParam != 0)) {
    std::lock_guard<std::mutex> guard(Own().lock);
    const auto it = Own().windows.find(ToId(hwnd));
    if (it != Own().windows.end()) {
      it->second.queue.push_back(message);
      SetEvent(it->second.event);
    }
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct WindowStart {
  std::wstring className;
  std::wstring title;
  HANDLE created = nullptr;  // set once hwnd is known (null: failed)
  HWND hwnd = nullptr;
  HANDLE event = nullptr;
};

DWORD WINAPI WindowThread(LPVOID param) {
  auto* start = static_cast<WindowStart*>(param);
  HWND hwnd = nullptr;
  if (RegisterClassOnce(start->className, QueueingProcedure))
    hwnd = CreateWindowExW(0, start->className.c_str(), start->title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd) {
    std::lock_guard<std::mutex> guard(Own().lock);
    Own().windows[ToId(hwnd)].event = start->event;
  }
  start->hwnd = hwnd;
  SetEvent(start->created);  // 'start' belongs to the creator from here on
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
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
  WindowStart start{Wide(className), Wide(title), CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr,
                    CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = start.created && start.event ? CreateThread(nullptr, 0, WindowThread, &start, 0, nullptr) : nullptr;
  if (thread) WaitForSingleObject(start.created, INFINITE);
  if (start.created) CloseHandle(start.created);
  if (!start.hwnd) {
    if (thread) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (start.event) CloseHandle(start.event);
    return 0;
  }
  const int id = ToId(start.hwnd);
  std::lock_guard<std::mutex> guard(Own().lock);
  Own().windows[id].thread = thread;
  return id;
}

void DestroyTopWindow(int window) {
  HANDLE thread = nullptr, event = nullptr;
  {
    std::lock_guard<std::mutex> guard(Own().lock);
    const auto it = Own().windows.find(window);
    if (it == Own().windows.end()) return;
    thread = it->second.thread;
    event = it->second.event;
  }
  // Only the window's own thread may destroy it; its loop ends with the window.
  SendMessageW(ToHwnd(window), WM_CLOSE, 0, 0);
  if (thread) {
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }
  std::lock_guard<std::mutex> guard(Own().lock);
  Own().windows.erase(window);
  if (event) CloseHandle(event);
}

void SetWindowTitle(int window, const std::string& title) { SetWindowTextW(ToHwnd(window), Wide(title).c_str()); }

bool FindWindowByTitle(const std::string& title) { return FindWindowW(nullptr, Wide(title).c_str()) != nullptr; }

std::vector<int> FindWindowsByClass(const std::string& className) {
  ClassSearch search{Wide(className), {}};
  EnumWindows(CollectByClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool PostMessage(int window, unsigned message) { return PostMessageW(ToHwnd(window), message, 0, 0) != 0; }

std::vector<unsigned> TakeMessages(int window) {
  std::vector<unsigned> messages;
  std::lock_guard<std::mutex> guard(Own().lock);
  const auto it = Own().windows.find(window);
  if (it == Own().windows.end()) return messages;
  ResetEvent(it->second.event);
  messages.swap(it->second.queue);
  return messages;
}

WaitEvent MessageEvent(int window) {
  std::lock_guard<std::mutex> guard(Own().lock);
  const auto it = Own().windows.find(window);
  if (it == Own().windows.end() || !it->second.event) return {};
  return WaitEvent{reinterpret_cast<std::intptr_t>(it->second.event), true};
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
