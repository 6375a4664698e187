// QORUpdateN: the listener core as a windowless background program for the 9x family. It
// keeps itself in the current user's Run key, holds a hidden window whose class name is the
// installation identifier (so it and the client can find a running listener), and listens
// until the stop message arrives or the session ends.
#include <exception>
#include <memory>
#include <string>

#include <asio/io_context.hpp>

#include "common/error.h"
#include "common/logging.h"
#include "common/system_info.h"
#include "common/text.h"
#include "listener/background.h"
#include "listener/host_wake.h"
#include "listener/listener_cfg.h"
#include "listener/urgent_listener.h"
#include "platform/files.h"
#include "platform/native_names.h"  // after asio, which brings <windows.h> on Windows
#include "platform/process.h"
#include "platform/ui.h"

namespace qor::listener {
namespace {

// Caption of every message box this program shows.
constexpr const char* kCaption = "QOUpdateN server socket";
constexpr unsigned kWmEndSession = 0x0016;

// Lines are separated by "\r". The box appears for any first argument other than /reg, /unreg or
// /start, including none.
const char* kUsage =
    "Program QORUpdateN ver. 3.02\r"
    "Write info to registry: QORUpdateN.exe /reg\r"
    "Delete registry key   : QORUPdateN.exe /unreg\r"
    "Manual START server   : QORUpdateN.exe /start\r"
    "/unreg command perform also STOP server\r"
    "Notice: server is automaticaly registered after start server.";

void ErrorBox(const std::string& text) { platform::MessageBox(kCaption, text, platform::MsgIcon::Error); }

class BackgroundListener {
 public:
  int Main(const std::string& param);

 private:
  void Listen();

  std::string exeDir_;
  TCfg cfg_;
  std::unique_ptr<TLog> log_;
  std::string guid_;
  int window_ = 0;
};

// A missing connect file ends the program with exit 0 after an error box. Messages from LoadCfg
// are written with default log settings, because the configured ones replace them only afterwards.
int BackgroundListener::Main(const std::string& param) {
  exeDir_ = GetExePath();
  if (!platform::FileExists(ConnectFilePath(exeDir_))) {
    ErrorBox("Cannot locate config file.");
    return 0;
  }
  log_ = std::make_unique<TLog>(ListenerLogPath(exeDir_), platform::ExeName("QORUpdateN"), LogSettings{});
  LoadCfg(exeDir_, cfg_, [this](const std::string& text) { log_->WriteLog(text); });
  log_->Settings() = cfg_.log;
  // A failed self-check is the only path that returns 1.
  if (!VerifyOwnExecutable()) {
    log_->WriteLog("ERROR: Base code block fatal server error :( - the program file " +
                   platform::ExeFilePath() + " cannot be read");
    return 1;
  }
  guid_ = cfg_.CfgUrgentSeverGUID;
  const auto logger = [this](const std::string& text) { log_->WriteLog(text); };
  // /unreg runs before the single-instance check, so it can stop a listener that is already
  // running. Window 0 means every listener window of the class is told to stop.
  if (SameText(param, "/unreg")) {
    if (!UnregServer(guid_, 0, logger)) ErrorBox("Error in unregistering server.");
    return 0;
  }
  // A window of this class already exists, so another listener is running and this start ends
  // quietly.
  if (!platform::FindWindowsByClass(guid_).empty()) return 0;
  try {
    if (Trim(guid_).empty())
      throw Error("the connect file holds no CfgUrgentSeverGUID to name the window by");
    // The window is created before the parameter is examined, so it also exists briefly for /reg
    // and the usage box. Every path out of the try reaches its destruction below.
    window_ = platform::CreateTopWindow(guid_, "");
    if (window_ == 0) throw Error(ErrorKind::LocalFile, "Cannot create the hidden window.");
    if (SameText(param, "/reg")) {
      if (!RegisterServer(logger)) ErrorBox("Error in registering server in your system.");
    } else if (!SameText(param, "/start")) {
      platform::MessageBox(kCaption, kUsage, platform::MsgIcon::Information);
    } else if (!RegisterServer(logger)) {
      ErrorBox("Error in registering server in your system.");
    } else {
      Listen();
    }
  } catch (const std::exception& e) {
    log_->WriteLog(std::string("ERROR: Base code block fatal server error :( - ") + e.what());
  }
  if (window_ != 0) platform::DestroyTopWindow(window_);
  return 0;
}

// Blocks in io.run() until the wake callback stops the context.
void BackgroundListener::Listen() {
  asio::io_context io;
  TUpdateNowObject core(io, exeDir_, cfg_.port, BindAddressSetting());
  core.onLog = [this](const std::string& text, bool) { log_->WriteLog(text); };
  core.Start();
  // The callback empties the window's message queue. Returning true keeps waiting; any message
  // other than the two stop messages is ignored.
  HostWake wake(io, platform::MessageEvent(window_), [&]() {
    for (unsigned message : platform::TakeMessages(window_)) {
      // The session ending arrives as its message alone: it always means "really ending".
      if (message == kWmStopListener || message == kWmEndSession) {
        core.Stop();
        io.stop();
        return false;
      }
    }
    return true;
  });
  io.run();
}

}  // namespace
}  // namespace qor::listener

int main(int argc, char** argv) {
  int helperCode = 0;
  if (qor::platform::RunPlatformHelper(argc, argv, &helperCode)) return helperCode;
  try {
    qor::platform::SetProgramArguments(argc, argv);
    qor::platform::SetProgramName("QORUpdateN");
    qor::listener::BackgroundListener program;
    // Only the first argument is read; any further arguments are ignored.
    return program.Main(argc > 1 ? argv[1] : "");
  } catch (...) {
    // Any exception escaping Main becomes exit code 1.
    return 1;
  }
}
