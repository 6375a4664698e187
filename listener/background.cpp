/*
 * Keeps the listener's entry in the current user's Run key and stops running listeners.
 * RegisterServer adds a marker value pointing at this program unless one already does. UnregServer
 * deletes that value, then posts the stop message to the other listener windows of the given
 * class. Both report failure by logging and returning false instead of throwing.
 */
#include "listener/background.h"


#include "common/error.h"
#include "common/system_info.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace qor::listener {
namespace {

// An empty programPath means the running executable. The path is lower-cased, as RegisterServer
// stores it.
std::string OwnPath(const std::string& programPath) {
  return LowerCase(programPath.empty() ? platform::FilePath(platform::ExeFilePath()) : programPath);
}

bool ValueNameUsed(const std::vector<platform::RegValue>& values, const std::string& name) {
  for (const auto& v : values)
    if (SameText(v.name, name)) return true;
  return false;
}

}  // namespace

bool RegisterServer(const LogFn& log, const std::string& programPath) {
  try {
    const std::string own = OwnPath(programPath);
    using platform::RegRoot;
    if (!platform::RegKeyExists(RegRoot::CurrentUser, kRunKey) &&
        !platform::RegCreateKey(RegRoot::CurrentUser, kRunKey))
      throw Error(ErrorKind::LocalFile, "Cannot create the Run key.");
    const auto values = platform::RegEnumValues(RegRoot::CurrentUser, kRunKey);
    int count = 0;
    // Counts only marker values that do not name this program, DWORD ones included. A string value
    // naming this program ends registration with success and no write.
    for (const auto& v : values) {
      if (v.name.find(kRunValueMarker) == std::string::npos) continue;
      if (!v.isDword && SameText(RunValueProgram(v.text), own)) return true;
      ++count;
    }
    // Never overwrite a value that names another program.
    int number = count + 1;
    while (ValueNameUsed(values, kRunValueMarker + std::to_string(number))) ++number;
    if (!platform::RegWriteString(RegRoot::CurrentUser, kRunKey, kRunValueMarker + std::to_string(number),
                                  own + " /start"))
      throw Error(ErrorKind::LocalFile, "Cannot write the Run value.");
    return true;
  } catch (const std::exception& e) {
    if (log) log(std::string("ERROR: RegisterServer - ") + e.what());
    return false;
  }
}

bool UnregServer(const std::string& className, int ownWindow, const LogFn& log,
                 const std::string& programPath) {
  try {
    const std::string own = OwnPath(programPath);
    using platform::RegRoot;
    if (platform::RegKeyExists(RegRoot::CurrentUser, kRunKey)) {
      for (const auto& v : platform::RegEnumValues(RegRoot::CurrentUser, kRunKey)) {
        // DWORD values and values of other programs are skipped, and only the first match is
        // deleted. A failed delete throws, so the stop messages are then not posted.
        if (v.isDword || !SameText(RunValueProgram(v.text), own)) continue;
        if (!platform::RegDeleteValue(RegRoot::CurrentUser, kRunKey, v.name))
          throw Error(ErrorKind::LocalFile, "Cannot delete the Run value " + v.name + ".");
        break;
      }
    }
    // With ownWindow 0, as the background program passes it, every window of the class receives
    // the stop message.
    for (int window : platform::FindWindowsByClass(className))
      if (window != ownWindow) platform::PostMessage(window, kWmStopListener);
    return true;
  } catch (const std::exception& e) {
    if (log) log(std::string("ERROR: UnregServer - ") + e.what());
    return false;
  }
}

}  // namespace qor::listener
