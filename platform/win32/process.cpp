// Processes, waits and the program's identity on Windows.
#include "platform/process.h"

#include "platform/files.h"
#include "platform/win32/process_p.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/witness_p.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

// Shared by SetProgramName and ProgramName. As a function-local static it exists from the first
// call and stays empty until one of them fills it.
std::string& ProgramNameStore() {
  static std::string name;
  return name;
}

// Builds the startup info and creation flags from the options and returns a Process that owns only
// the new process handle. Any CreateProcessW failure yields a default Process whose Valid() is
// false.
Process Start(const std::string& commandLine, const StartOptions& options) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (options.show == ShowMode::Hidden) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  // A new console takes precedence, so Hidden plus newConsole gives a new console whose window
  // SW_HIDE hides. Only without one does Hidden add CREATE_NO_WINDOW.
  if (options.newConsole) flags |= CREATE_NEW_CONSOLE;
  else if (options.show == ShowMode::Hidden) flags |= CREATE_NO_WINDOW;
  // Kept as a writable copy because CreateProcessW may write into the command-line buffer it is
  // given.
  std::wstring cmd = Wide(commandLine);
  const std::wstring dir = Wide(options.workingDirectory);
  PROCESS_INFORMATION pi{};
  // An empty working directory passes null, so the child starts in this process's current
  // directory.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return Process();
  // Only the process handle is kept. The thread handle is closed here so it does not leak, and
  // ProcessPrivate closes the process handle when the Process goes.
  CloseHandle(pi.hThread);
  auto d = std::make_unique<ProcessPrivate>();
  d->handle = pi.hProcess;
  d->id = pi.dwProcessId;
  return Process(std::move(d));
}

}  // namespace

Process::Process() = default;
Process::Process(std::unique_ptr<ProcessPrivate> d) : d_(std::move(d)) {}
Process::Process(Process&& other) noexcept = default;
Process& Process::operator=(Process&& other) noexcept = default;
Process::~Process() = default;

bool Process::Valid() const { return d_ && d_->handle; }
int Process::Id() const { return d_ ? static_cast<int>(d_->id) : 0; }
int Process::ExitCode() const { return d_ ? d_->exitCode : -1; }

WaitResult Process::Wait(int timeoutMs) {
  if (!Valid()) return WaitResult::Failed;
  // A negative timeout waits forever: Wait(-1) passes INFINITE, while Wait(500) waits 500 ms and
  // returns Timeout if the process still runs.
  switch (WaitForSingleObject(d_->handle, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs))) {
    case WAIT_OBJECT_0: {
      DWORD code = 0;
      d_->exitCode = GetExitCodeProcess(d_->handle, &code) ? static_cast<int>(code) : -1;
      return WaitResult::Ended;
    }
    case WAIT_TIMEOUT: return WaitResult::Timeout;
    case WAIT_ABANDONED: return WaitResult::Abandoned;
    default: return WaitResult::Failed;
  }
}

void Process::Kill() {
  if (Valid()) TerminateProcess(d_->handle, 1);
}

Process StartProcess(const std::string& commandLine, const StartOptions& options) {
  // CreateProcess itself finds the program in a command line with blanks.
  return Start(commandLine, options);
}

Process StartProcessArgs(const std::vector<std::string>& argv, const StartOptions& options) {
  if (argv.empty()) return Process();
  return Start(JoinArguments(argv), options);
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// The C runtime keeps its own copy of the environment (getenv); _wputenv_s changes both.
bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  return !name.empty() && _wputenv_s(Wide(name).c_str(), Wide(value).c_str()) == 0;
}

// Non-positive ids are never alive, and any open failure other than access denied counts as gone.
// With a handle, a zero-time wait that times out means the process has not ended.
bool ProcessAlive(int processId) {
  if (processId <= 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to look at
  const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

void SleepMs(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

long long TickCountMs() { return static_cast<long long>(GetTickCount64()); }

std::optional<WaitEvent> DuplicateWaitEvent(const WaitEvent& event) {
  if (!event.valid) return std::nullopt;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(event.native), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS))
    return std::nullopt;
  return WaitEvent{reinterpret_cast<std::intptr_t>(copy), true};
}

void CloseWaitEvent(const WaitEvent& event) {
  if (event.valid) CloseHandle(reinterpret_cast<HANDLE>(event.native));
}

// Invalid entries are skipped, and index maps each handle back to its position in events. For
// {invalid, A, B}, handles is {A, B} and index is {1, 2}, so a signal on B (WAIT_OBJECT_0 + 1)
// returns 2. No valid entries, more than MAXIMUM_WAIT_OBJECTS, a timeout or a failure all return
// -1.
int WaitForEvents(const std::vector<WaitEvent>& events, int timeoutMs) {
  std::vector<HANDLE> handles;
  std::vector<int> index;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!events[i].valid) continue;
    handles.push_back(reinterpret_cast<HANDLE>(events[i].native));
    index.push_back(static_cast<int>(i));
  }
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) return -1;
  const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                         timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) return index[r - WAIT_OBJECT_0];
  return -1;
}

bool ShellOpen(const std::string& program, const std::string& file) {
  const bool url = file.find(':') > 1 && file.find(':') != std::string::npos;
  if (!url && !FileExists(file)) return false;
  // With a witness directory set, nothing is opened: the program (ProgramName when empty) and the
  // file are logged to shell-open.log, and the call reports success.
  if (!win32::WitnessDir().empty()) {
    win32::WriteWitness("shell-open.log", {program.empty() ? ProgramName() : program, file});
    return true;
  }
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Wide(file).c_str(), nullptr, nullptr,
                                                 SW_SHOWNORMAL)) > 32;
}

void SetProgramName(const std::string& name) { ProgramNameStore() = name; }

// Falls back to the executable's file name on first use when none was set. The reference points
// into the shared store, so a later SetProgramName changes what it shows.
const std::string& ProgramName() {
  std::string& name = ProgramNameStore();
  if (name.empty()) name = ExtractFileName(ExeFilePath());
  return name;
}

// regedit and regsvr32 are Windows' own programs here: nothing for the layer to serve.
// A write to a closed pipe is an error code on Windows, never a signal.
void IgnoreClosedPipes() {}

void SetProgramArguments(int, char**) {}

bool RunPlatformHelper(int, char**, int*) { return false; }

}  // namespace qor::platform
