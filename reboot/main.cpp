// quitbox: restarts a Windows 9x/ME computer for the client, which carries this program inside
// itself and writes it out when a version asks for a restart. No state, no files, no settings.
// The parameters compare exactly: "/REBOOT" or "/FORCE" in capitals are not the switches.
#include <string>

#include "platform/process.h"
#include "platform/ui.h"

namespace {

constexpr unsigned kReboot = 2;  // the shutdown flags of ExitWindowsEx
constexpr unsigned kForce = 4;

constexpr const char* kUsage =
    "quitbox - console rebooter for Windows 95/98/ME\r\n"
    "Using: quitbox /reboot [/force]\r\n"
    "Use only under W9x/ME. This program not work under NT/2000/XP.";

int Main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "/reboot") {
    const bool force = argc > 2 && std::string(argv[2]) == "/force";
    // Not examined: on the NT family the call fails for lack of the shutdown privilege,
    // which this program does not ask for; the client restarts NT by its own path.
    qor::platform::RequestShutdown(force ? kReboot + kForce : kReboot, false);
    return 0;
  }
  qor::platform::MessageBox(":)", kUsage, qor::platform::MsgIcon::Information);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int helperCode = 0;
  if (qor::platform::RunPlatformHelper(argc, argv, &helperCode)) return helperCode;
  try {
    qor::platform::SetProgramArguments(argc, argv);
    qor::platform::SetProgramName("quitbox");
    return Main(argc, argv);
  } catch (...) {
    return 0;
  }
}
