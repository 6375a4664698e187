/*
 * Restarts the workstation after an update when the connect file's reboot setting asks for it.
 * RebootAfterUpdate reads the four reboot settings, may ask the user, finishes the pending backup
 * removal, then either hands the restart to the quitbox helper on Windows 9x/ME or requests a
 * shutdown with combined flags. The quitbox path writes the helper out of the client's resources,
 * registers its deletion for the next logon, runs it and deletes it. Each of its failures is shown
 * to the user as a message asking for a manual restart.
 */
#include "client/actions/reboot.h"

#include <chrono>
#include <exception>
#include <random>
#include <string>

#include "client/resources.h"
#include "client/update.h"
#include "common/connect_file.h"
#include "common/logging.h"
#include "common/system_info.h"
#include "common/status.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace qor::client::actions {
namespace {

constexpr const char* kCaption = "QORUpdateC";
// How long the quitbox helper is waited for before the user is told it timed out: 7000 ms, seven
// seconds.
constexpr int kQuitboxWaitMs = 7000;

// The status text is written before the field is read, so each setting shows its own line even
// when a later check makes it unused.
bool ReadRebootSetting(const qor::ConnectFile& cfg, const char* status, bool ConnectSettings::*field) {
  WriteStatusLine(status, true, false);
  return cfg.Get(field);
}

// The message for a quitbox failure: the failure's name, then the helper's name and the steps for
// a manual restart.
std::string QuitboxFailure(const std::string& what, const std::string& helperName) {
  return what + " - Chyba spúšťania " + helperName + " skúste manuálny \r\nreštart. Štart - Vypnúť... - Voľba reštart - OK.";
}

// Should deleting the helper right after its run fail, the next logon deletes it. The value's
// name is random, so two restarts in a row leave two values.
void RegisterHelperRemoval(const std::string& helper) {
  // Seeded from the clock, so the names differ between runs; the two draws around the fixed middle
  // part stay below 1000000 and 500000.
  std::mt19937 random(static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  const std::string name = std::to_string(random() % 1000000) + "DEL_QUITBOX" + std::to_string(random() % 500000);
  platform::RegWriteString(platform::RegRoot::CurrentUser, kRunOnceKey, name, "command /c del \"" + helper + "\"");
}

// Windows 9x/ME: quitbox restarts the computer; every failure asks for a restart by hand.
void RebootThroughQuitbox(const std::string& exeDir, bool force) {
  const std::string helperName = platform::ExeName("quitbox");
  const std::string helper = exeDir + helperName;
  // The helper exists only for this call: it is written here and deleted at the end whatever
  // happened.
  SaveResourceToFile(ClientResources(), kQuitboxResourceType, kQuitboxResourceName, helper);
  // Checked by existence rather than by the save's result; without the file the user restarts by
  // hand and no run-once value is written.
  if (!platform::FileExists(helper)) {
    platform::MessageBox(kCaption, "Nenašiel som modul " + helperName + ". Prosím zreštartujte \r\npc ručne.  Štart - Vypnúť... - Voľba reštart - OK.",
                         platform::MsgIcon::Warning);
    return;
  }
  // Registered before the start, so a helper that a crash or a failed delete leaves behind is
  // still removed at the next logon.
  RegisterHelperRemoval(helper);
  // Quoted: an unquoted program path with blanks could start another program.
  platform::Process p = platform::StartProcess("\"" + helper + "\" /reboot" + (force ? " /force" : ""));
  if (!p.Valid()) {
    platform::MessageBox(kCaption, QuitboxFailure("CREATEPROCESS ERROR", helperName), platform::MsgIcon::Error);
  } else {
    // Ended means the helper finished and the restart is its job; the timeout and the two failure
    // results only inform the user, and the helper is deleted in every case.
    switch (p.Wait(kQuitboxWaitMs)) {
      case platform::WaitResult::Ended:
        break;
      case platform::WaitResult::Timeout:
        platform::MessageBox(kCaption, QuitboxFailure("WAIT_TIMEOUT", helperName), platform::MsgIcon::Error);
        break;
      case platform::WaitResult::Abandoned:
      case platform::WaitResult::Failed:
        platform::MessageBox(kCaption, QuitboxFailure("WAIT_ABANDONED", helperName), platform::MsgIcon::Error);
        break;
    }
  }
  platform::DeleteFile(helper);
}

}  // namespace

bool RebootAfterUpdate(TUpdate& u) {
  try {
    // A failure to read the connect file in the application directory throws and ends in the catch
    // below with false.
    const qor::ConnectFile cfg(u.Run().exeDir);
    const bool reboot = ReadRebootSetting(cfg, "Loading settings reboot after update...", &ConnectSettings::CfgRebootAfterUpdate);
    const bool query = ReadRebootSetting(cfg, "Loading settings question to reboot after update...",
                                         &ConnectSettings::CfgQueryRebootAfterUpdate);
    const bool force = ReadRebootSetting(cfg, "Loading settings force reboot...", &ConnectSettings::CfgForceRebootAfterUpdate);
    const bool forceIfHung = ReadRebootSetting(cfg, "Loading settings force if hugn reboot...",
                                               &ConnectSettings::CfgForceIfHungRebootAfterUpdate);
    // All four settings are read before this check, so every status line appears; with no restart
    // configured, false is returned before any dialog.
    if (!reboot) return false;
    if (query && platform::MessageBox(kCaption, "Je potrebný reštart systému, reštartovať teraz?",
                                      platform::MsgIcon::Question, true) == platform::MsgResult::No)
      return false;
    // The flags add up: force and force-if-hung on the NT family give 2 + 4 + 16 = 22.
    unsigned flags = kShutdownReboot;
    if (force) {
      platform::MessageBox(kCaption,
                           "Po stlačení tlačítka OK bude nasledovať reštart systému. \r\nUložte si všetky údaje v otvorených aplikáciách!",
                           platform::MsgIcon::Warning);
      flags += kShutdownForce;
    }
    u.FinishBackupRemoval();  // never restart with the backup half removed
    // True is returned whatever quitbox reports, since each failure there ends with the user told
    // to restart by hand.
    if (IsWin9x()) {
      RebootThroughQuitbox(u.Run().exeDir, force);  // force-if-hung has no meaning there
      return true;
    }
    if (forceIfHung) flags += kShutdownForceIfHung;
    // The platform enables the shutdown privilege; the outcome is not examined.
    platform::RequestShutdown(flags);
    return true;
  } catch (const std::exception& e) {
    // Any standard exception from the steps above is logged and reported as no restart.
    LogError(std::string("TUpdate.RebootAfterUpdate - ") + e.what());
    return false;
  }
}

}  // namespace qor::client::actions
