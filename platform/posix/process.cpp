// Processes, waits and the program's identity on Linux.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/posix/emulation/system_programs_p.h"
#include "platform/posix/internal_p.h"
#include "platform/posix/process_p.h"

extern char** environ;

namespace qor::platform {
namespace {

WaitResult WaitWithPidfd(int pid, int timeoutMs) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return WaitResult::Failed;
  pollfd p {fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);  // an interrupted wait starts again; close enough
  ::close(fd);
  if (rc < 0) return WaitResult::Failed;
  return rc == 0 ? WaitResult::Timeout : WaitResult::Ended;
}

std::string& ProgramNameStore() {
  static std::string name;
  return name;
}

}  // namespace

Process::Process() = default;
Process::Process(std::unique_ptr<ProcessPrivate> d) : d_(std::move(d)) {}
Process::Process(Process&& other) noexcept = default;
Process& Process::operator=(Process&& other) noexcept = default;
Process::~Process() = default;

bool Process::Valid() const { return d_ != nullptr && d_->pid > 0; }
int Process::Id() const { return Valid() ? d_->pid : 0; }
int Process::ExitCode() const { return d_ != nullptr ? d_->exitCode : -1; }

WaitResult Process::Wait(int timeoutMs) {
  if (!Valid()) return WaitResult::Failed;
  const int pid = d_->pid;
  bool& reaped = d_->reaped;
  int& exitCode = d_->exitCode;
  if (reaped) return WaitResult::Ended;
  const long long deadline = timeoutMs < 0 ? -1 : TickCountMs() + timeoutMs;
  int delay = 1;
  while (true) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid) {
      reaped = true;
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return WaitResult::Ended;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && errno == ECHILD) {
      // Not our child (a process found by id): its end is seen, its exit code is not.
      if (!ProcessAlive(pid)) {
        reaped = true;
        return WaitResult::Ended;
      }
      const long long left = deadline < 0 ? -1 : deadline - TickCountMs();
      if (deadline >= 0 && left <= 0) return WaitResult::Timeout;
      const WaitResult r = WaitWithPidfd(pid, static_cast<int>(left));
      if (r != WaitResult::Failed) {
        if (r == WaitResult::Ended) reaped = true;
        return r;
      }
    } else if (rc < 0) {
      return WaitResult::Failed;
    }
    const long long now = TickCountMs();
    if (deadline >= 0 && now >= deadline) return WaitResult::Timeout;
    // Short sleeps growing to 10 ms: a quick child is seen at once, a slow one costs little.
    int sleep = delay;
    if (deadline >= 0 && now + sleep > deadline) sleep = static_cast<int>(deadline - now);
    SleepMs(sleep);
    if (delay < 10) delay *= 2;
  }
}

void Process::Kill() {
  if (Valid() && !d_->reaped) ::kill(d_->pid, SIGKILL);
}

Process StartProcess(const std::string& commandLine, const StartOptions& options) {
  const auto argv = SplitCommandLine(commandLine);
  if (argv.empty()) return Process();
  return StartProcessArgs(argv, options);
}

Process StartProcessArgs(const std::vector<std::string>& argvIn, const StartOptions& options) {
  if (argvIn.empty() || argvIn[0].empty()) return Process();
  std::vector<std::string> argv = argvIn;
  const std::string helper = posix::SystemProgramOf(argv[0]);
  std::string program;
  if (!helper.empty()) {
    // The registry importer and the registrar are this very executable in a hidden mode.
    argv = posix::SystemProgramArgv(helper, argv);
    program = argv[0];
  } else {
    program = NativePath(argv[0]);
    if (!FileExists(program) && FileExists(program + ExeSuffix())) program += ExeSuffix();
    argv[0] = program;
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGIO);  // ignored by the file-in-use check (files.cpp)
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A console of its own, or no tie to the starter's terminal: a new session, so the hang-up
  // sent when the starter's session ends does not reach the child.
  if (options.newConsole || options.detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, NativePath(options.workingDirectory).c_str());
  // A hidden program shows nothing, as on Windows: its standard streams are /dev/null, so
  // one that outlives the starter (a listener) holds no pipe of the starter's open.
  if (options.show == ShowMode::Hidden) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc;
  if (program.find('/') != std::string::npos) {
    rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  } else if (FileExists(program)) {
    // A bare name is looked for in the current directory first, then along PATH.
    rc = ::posix_spawn(&pid, ("./" + program).c_str(), &actions, &attr, args.data(), environ);
  } else {
    rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return Process();
  }
  auto d = std::make_unique<ProcessPrivate>();
  d->pid = pid;
  return Process(std::move(d));
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  return (value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1)) == 0;
}

bool ProcessAlive(int processId) {
  if (processId <= 0) return false;
  if (::kill(processId, 0) != 0 && errno != EPERM) return false;
  return posix::ProcessStartTime(processId) != 0;  // a zombie has ended
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  timespec t {ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

long long TickCountMs() {
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::optional<WaitEvent> DuplicateWaitEvent(const WaitEvent& event) {
  if (!event.valid) return std::nullopt;
  const int fd = ::fcntl(static_cast<int>(event.native), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return WaitEvent{fd, true};
}

void CloseWaitEvent(const WaitEvent& event) {
  if (event.valid) ::close(static_cast<int>(event.native));
}

// An event is a descriptor that is readable while the event is signalled.
int WaitForEvents(const std::vector<WaitEvent>& events, int timeoutMs) {
  std::vector<pollfd> fds;
  for (const auto& e : events) fds.push_back(pollfd{e.valid ? static_cast<int>(e.native) : -1, POLLIN, 0});
  bool any = false;
  for (const auto& f : fds) any = any || f.fd >= 0;
  if (!any) return -1;
  const long long deadline = timeoutMs < 0 ? -1 : TickCountMs() + timeoutMs;
  while (true) {
    const long long left = deadline < 0 ? -1 : std::max(0LL, deadline - TickCountMs());
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return -1;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents != 0) return static_cast<int>(i);
    return -1;
  }
}

bool ShellOpen(const std::string& program, const std::string& file) {
  // A URL ("mailto:...", "http://...") is handed on as it is; a file must exist.
  const auto colon = file.find(':');
  const bool url = colon != std::string::npos && colon >= 2 &&
                   file.find_first_of("/\\") > colon;
  if (!url && !FileExists(NativePath(file)) && !DirectoryExists(NativePath(file))) return false;
  posix::WriteWitness("shell-open.log", {program.empty() ? ProgramName() : program, file});
  return true;
}

void SetProgramName(const std::string& name) { ProgramNameStore() = name; }

void IgnoreClosedPipes() { ::signal(SIGPIPE, SIG_IGN); }

const std::string& ProgramName() {
  std::string& name = ProgramNameStore();
  if (name.empty()) name = ExtractFileName(ExeFilePath());
  return name;
}

}  // namespace qor::platform
