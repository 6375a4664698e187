// Child process for the platform tests. Commands:
//   run COMMANDLINE            start it with StartProcess, wait, exit with its exit code
//   hold FILE READY MS         keep FILE open for reading, create READY, sleep MS
//   window CLASS TITLE READY   create a top-level window, write its id to READY, wait up to
//                              10 s for a posted message and exit with (message - 1000)
//   title TITLE READY MS       set the console title, create READY, sleep MS
//   atom NAME                  add a global atom
//   lock FILE READY MS         take FileLock on FILE, create READY, sleep MS
//   changes DIR                make four changes below DIR (the kill points' test)
//   sleep MS                   sleep
//   exit CODE                  end with CODE
//   screen                     write status lines through ConsoleScreen
// Started by the service control manager it runs as a service: it reports start-pending,
// then running, logs an event and waits for the stop request; with the image argument
// "vanish" it ends without reporting stopped.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/ui.h"

using namespace qor::platform;

namespace {

void Touch(const std::string& path, const std::string& text = {}) {
  WriteFileAtomic(path, text);
}

int Run(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if (cmd == "run" && argc >= 3) {
    Process p = StartProcess(argv[2]);
    if (!p.Valid()) return 100;
    if (p.Wait(20000) != WaitResult::Ended) return 101;
    return p.ExitCode();
  }
  if (cmd == "hold" && argc >= 5) {
    std::ifstream held(argv[2]);
    if (!held) return 3;
    Touch(argv[3]);
    SleepMs(std::atoi(argv[4]));
    return 0;
  }
  if (cmd == "window" && argc >= 5) {
    const int id = CreateTopWindow(argv[2], argv[3]);
    if (id == 0) return 3;
    Touch(argv[4], std::to_string(id));
    const long long end = TickCountMs() + 10000;
    while (TickCountMs() < end) {
      const auto messages = TakeMessages(id);
      if (!messages.empty()) return static_cast<int>(messages.front()) - 1000;
      SleepMs(5);
    }
    return 4;
  }
  if (cmd == "title" && argc >= 5) {
    SetConsoleTitle(argv[2]);
    Touch(argv[3]);
    SleepMs(std::atoi(argv[4]));
    return 0;
  }
  if (cmd == "atom" && argc >= 3) return GlobalAddAtom(argv[2]) ? 0 : 3;
  if (cmd == "lock" && argc >= 5) {
    FileLock lock;
    if (lock.TryLock(argv[2]) != FileLock::Result::Locked) return 3;
    Touch(argv[3]);  // not a change the kill-point tests count: they use "changes"
    SleepMs(std::atoi(argv[4]));
    return 0;
  }
  if (cmd == "changes" && argc >= 3) {
    const std::string dir = IncludeTrailingDelim(argv[2]);
    const bool ok = WriteFileAtomic(dir + "a.txt", "a") && CreateDir(dir + "d") &&
                    RenameFile(dir + "a.txt", dir + "d" + PathDelim() + "a.txt") && DeleteFile(dir + "d" + PathDelim() + "a.txt");
    return ok ? 0 : 4;
  }
  if (cmd == "sleep" && argc >= 3) {
    SleepMs(std::atoi(argv[2]));
    return 0;
  }
  if (cmd == "exit" && argc >= 3) return std::atoi(argv[2]);
  if (cmd == "screen") {
    ConsoleScreen screen;
    screen.HideCursor();
    screen.WriteAt(0, 0, "Connecting" + std::string(55, ' '), 7);
    screen.WriteAt(65, 0, "[OK]           ", 10);
    screen.EndLine(0);
    screen.WriteAt(3, 1, "# #", 11);
    screen.WriteAt(0, 1, "Download file - a.txt", 7);
    screen.EndLine(1);
    screen.Clear();
    screen.WriteAt(0, 0, "After clear", 7);
    screen.WriteAt(65, 0, "[FAILED]       ", 12);
    screen.EndLine(0);
    screen.Restore();
    screen.WriteAt(0, 1, "After restore", 7);
    screen.EndLine(1);
    return 0;
  }
  return 2;
}

}  // namespace

int RunService(const std::string& name, int argc, char** argv) {
  ReportServiceStatus(name, kServiceStartPending, 1, 3000);
  SleepMs(50);
  ReportServiceStatus(name, kServiceRunning);
  ReportEvent(name, EventType::Information, "service started");
  if (argc >= 3 && std::string(argv[2]) == "vanish") return 0;
  const long long end = TickCountMs() + 20000;
  const WaitEvent stop = ServiceStopEvent();  // the stop request wakes the wait at once
  while (!ServiceStopRequested() && TickCountMs() < end) {
    if (stop.valid) WaitForEvents({stop}, static_cast<int>(end - TickCountMs()));
    else SleepMs(5);
  }
  ReportServiceStatus(name, kServiceStopPending, 1, 1000);
  ReportEvent(name, EventType::Information, "service stopped");
  ReportServiceStatus(name, kServiceStopped);
  return 0;
}

int main(int argc, char** argv) {
  int code = 0;
  if (RunPlatformHelper(argc, argv, &code)) return code;
  std::string service;
  if (IsServiceProcess(argc, argv, &service)) return RunService(service, argc, argv);
  SetProgramArguments(argc, argv);
  SetProgramName("platform_test_helper");
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "platform_test_helper - " << e.what() << std::endl;
    return 99;
  }
}
