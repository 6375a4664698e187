// The emulated regedit and regsvr32, run by StartProcess as this executable in a hidden mode.
#include "platform/posix/emulation/system_programs_p.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/posix/internal_p.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace qor::platform {
namespace posix {
namespace {

constexpr const char* kHelperMarker = "--qor-platform-helper=";

// Where the registrar records a registered server: one value per file, named by its path.
constexpr const char* kRegistrarKey = "QORPlatform\\Registrar\\Servers";

std::vector<std::string>& ProgramArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string BaseNameOfProgram(const std::string& program) {
  const auto cut = program.find_last_of("/\\");
  return cut == std::string::npos ? program : program.substr(cut + 1);
}

std::string DirOfProgram(const std::string& program) {
  const auto cut = program.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : program.substr(0, cut);
}

int RunRegedit(const std::vector<std::string>& args) {
  bool silent = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a.size() == 2 && (a[0] == '/' || a[0] == '-')) {
      if (a[1] == 's' || a[1] == 'S') silent = true;
      continue;
    }
    files.push_back(a);
  }
  if (files.empty()) {
    if (!silent) MessageBox("Registry Editor", "No registry file was given.", MsgIcon::Error);
    return 1;
  }
  int code = 0;
  for (const auto& file : files) {
    std::string error;
    const std::string path = NativePath(file);
    if (!RegImportFile(path, &error)) {
      code = 1;
      // Silent or not, the lines that were skipped are named where a log can catch them.
      std::fprintf(stderr, "regedit: %s: %s\n", file.c_str(), error.c_str());
      if (!silent)
        MessageBox("Registry Editor", "Cannot import " + file + ": " + error, MsgIcon::Error);
    } else if (!silent) {
      MessageBox("Registry Editor",
                 "Information in " + file + " has been successfully entered into the registry.",
                 MsgIcon::Information);
    }
  }
  return code;
}

int RunRegsvr32(const std::vector<std::string>& args) {
  bool silent = false, unregister = false;
  std::string file;
  for (const auto& a : args) {
    // Switches: /s /u /n /c and /i or /i:text; anything else is the file.
    const bool isSwitch = (a.size() == 2 || (a.size() > 2 && a[2] == ':')) && (a[0] == '/' || a[0] == '-');
    if (isSwitch) {
      const char opt = static_cast<char>(a[1] | 0x20);
      if (opt == 's') silent = true;
      if (opt == 'u') unregister = true;
      continue;
    }
    if (file.empty()) file = a;
  }
  const std::string path = NativePath(file);
  if (file.empty() || !FileExists(path)) {
    if (!silent)
      MessageBox("RegSvr32", "LoadLibrary(\"" + file + "\") failed - The specified module could not be found.",
                 MsgIcon::Error);
    return 3;  // the registrar's code for a module that cannot be loaded
  }
  const std::string abs = AbsolutePath(path);
  bool ok;
  if (unregister) {
    ok = !RegKeyExists(RegRoot::ClassesRoot, kRegistrarKey) ||
         RegReadString(RegRoot::ClassesRoot, kRegistrarKey, abs) == std::nullopt ||
         RegDeleteValue(RegRoot::ClassesRoot, kRegistrarKey, abs);
  } else {
    ok = RegWriteString(RegRoot::ClassesRoot, kRegistrarKey, abs, FormatDateTime(Now()));
  }
  const std::string entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  if (!silent) {
    MessageBox("RegSvr32", entry + " in " + file + (ok ? " succeeded." : " failed."),
               ok ? MsgIcon::Information : MsgIcon::Error);
  }
  return ok ? 0 : 5;
}

}  // namespace

// "regedit" or "regsvr32" when argv[0] names one of the system programs the layer serves:
// by its bare name, or in the machine's Windows or system directory, or at any path where
// no such file exists (a Windows path written into a batch or list file).
std::string SystemProgramOf(const std::string& program) {
  const std::string base = LowerAscii(BaseNameOfProgram(program));
  std::string helper;
  if (base == "regedit" || base == "regedit.exe") helper = "regedit";
  if (base == "regsvr32" || base == "regsvr32.exe") helper = "regsvr32";
  if (helper.empty()) return {};
  const std::string dir = NativePath(DirOfProgram(program));
  if (dir.empty() || !FileExists(NativePath(program))) return helper;
  const std::string d = IncludeTrailingDelim(dir);
  if (d == WindowsDir() || d == SystemDir()) return helper;
  return {};
}

std::vector<std::string> SystemProgramArgv(const std::string& helper, const std::vector<std::string>& argv) {
  std::vector<std::string> out = argv;
  out[0] = ExeFilePath();
  out.insert(out.begin() + 1, kHelperMarker + helper);
  return out;
}

}  // namespace posix

using posix::ProgramArguments;
using posix::kHelperMarker;
using posix::RunRegedit;
using posix::RunRegsvr32;

void SetProgramArguments(int argc, char** argv) {
  auto& args = ProgramArguments();
  args.clear();
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

bool RunPlatformHelper(int argc, char** argv, int* exitCode) {
  if (argc < 2) return false;
  const std::string marker = argv[1];
  if (marker.rfind(kHelperMarker, 0) != 0) return false;
  const std::string helper = marker.substr(std::char_traits<char>::length(kHelperMarker));
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  int code = 1;
  try {
    if (helper == "regedit") {
      SetProgramName("regedit.exe");
      code = RunRegedit(args);
    } else if (helper == "regsvr32") {
      SetProgramName("regsvr32.exe");
      code = RunRegsvr32(args);
    }
  } catch (const std::exception&) {
    code = 1;
  }
  if (exitCode != nullptr) *exitCode = code;
  return true;
}

}  // namespace qor::platform
