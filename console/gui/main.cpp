// UpdateQOR: the administrator console's windows.
#include <QApplication>
#include <QStyleFactory>
#include <exception>
#include <string>

#include "common/crc32.h"
#include "common/logging.h"
#include "common/system_info.h"
#include "console/gui/form_support.h"
#include "console/gui/frm_about.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/windows.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Printed for -h and --help, and after the message about an unknown argument.
const char* kUsage =
    "Usage: UpdateQOR [--home DIR] [--dump-lang FILE] [--version]\n"
    "  --home DIR        console directory (settings, _Initialization_, upload, Lang);\n"
    "                    default: the program's directory\n"
    "  --dump-lang FILE  write the texts of every window into a language file and end\n"
    "  --version         print the program's version and end\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace qor;
  int helperExit = 0;
  // The platform helper gets the first look at the arguments; when it reports it handled the run,
  // its exit code becomes the program's and nothing else starts.
  if (platform::RunPlatformHelper(argc, argv, &helperExit)) return helperExit;
  platform::SetProgramArguments(argc, argv);
  platform::SetProgramName("UpdateQOR");
  try {
    std::string home, dumpLang;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      // An option that takes a value consumes the next argument. "--home" given as the last
      // argument has no value, so it falls through to the unknown-argument branch and the program
      // exits with 2.
      if ((a == "--home" || a == "--dump-lang") && i + 1 < argc) (a == "--home" ? home : dumpLang) = argv[++i];
      else if (a == "--version") {
        std::printf("%s\n", console::gui::TfrmAbout::kTitle);
        return 0;
      } else if (a == "-h" || a == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else {
        std::fprintf(stderr, "UpdateQOR: unknown argument %s\n%s", a.c_str(), kUsage);
        return 2;
      }
    }
    // The arguments are parsed before the application object exists, so --version and --help end
    // without starting Qt.
    QApplication app(argc, argv);
    QApplication::setApplicationName("UpdateQOR");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (!CheckCRC32Table()) {
      std::fprintf(stderr, "UpdateQOR: the program file is damaged (checksum table)\n");
      return 1;
    }
    // Without --home the program's own directory is used; a home that is given but missing is
    // created first.
    if (home.empty()) home = GetExePath();
    else if (!platform::DirectoryExists(home)) platform::ForceDirectories(home);
    console::TConsole probe(home);
    if (!probe.CreateWorkDirs()) {
      console::gui::ShowBox(nullptr, console::gui::Box::Error, console::gui::Q(probe.LastError().text()));
      return 1;
    }
    // With --dump-lang no window is shown, and the exit code is 0 only if every window's texts
    // were written.
    if (!dumpLang.empty()) return console::gui::DumpAllForms(home, console::gui::Q(dumpLang)) ? 0 : 1;
    console::gui::TfrmUpdateQOR window(home);
    window.show();
    const int rc = app.exec();
    // The temporary directory is cleaned only after the event loop returns normally; an exception
    // skips this step.
    probe.CleanTempDir();
    return rc;
  } catch (const std::exception& e) {
    LogError(std::string("UpdateQOR - ") + e.what());
    std::fprintf(stderr, "UpdateQOR: %s\n", e.what());
    return 1;
  }
}
