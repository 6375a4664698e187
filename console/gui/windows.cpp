/*
 * Builds every secondary console window around one main window, without showing any of them, and
 * writes each window's texts into a language file. MakeAllForms passes each window its minimal
 * arguments (empty lists, empty strings, null pointers), so every window is in its starting state.
 * DumpAllForms first creates the main window from the home directory, writes its texts, then
 * writes the texts of each made window into the same file in list order.
 */
#include "console/gui/windows.h"

#include "console/gui/frm_about.h"
#include "console/gui/frm_choise_application.h"
#include "console/gui/frm_configuration.h"
#include "console/gui/frm_create_init_ver_file.h"
#include "console/gui/frm_delete_list.h"
#include "console/gui/frm_icon_editors.h"
#include "console/gui/frm_registry_editors.h"
#include "console/gui/frm_update_qor.h"
#include "console/gui/frm_version_ini_generator.h"
#include "console/gui/lang_rw.h"
#include "console/gui/frm_show_report_of_updated_computers.h"
#include "console/gui/frm_uninstall_from_remote_pc.h"
#include "console/gui/frm_urgent_update.h"
#include "console/gui/frm_update_other_directories.h"

namespace qor::console::gui {

// Each window is given main and may keep a reference to it, so main must outlive the returned
// vector. The list order is the order of the sections written to the language file.
std::vector<std::unique_ptr<QWidget>> MakeAllForms(TfrmUpdateQOR& main) {
  std::vector<std::unique_ptr<QWidget>> forms;
  forms.emplace_back(std::make_unique<TfrmConfiguration>(main));
  forms.emplace_back(std::make_unique<TfrmCreateInitVerFile>(main));
  forms.emplace_back(std::make_unique<TfrmChoiseApplication>(main));
  forms.emplace_back(std::make_unique<TfrmBrowseUpdAppl>(main, "meapp.exe"));
  forms.emplace_back(std::make_unique<TfrmVersionIniGenerator>(main));
  forms.emplace_back(std::make_unique<TfrmUploadData>(main, &main));
  forms.emplace_back(std::make_unique<TfrmRegistryKeyImporterAddRegFile>(main, &main));
  forms.emplace_back(std::make_unique<TfrmRegiterDllOcxLibrary>(main, &main));
  forms.emplace_back(std::make_unique<TfrmOcxDllRegOSSelector>(main, &main));
  forms.emplace_back(std::make_unique<TfrmDeleteList>(main, &main));
  forms.emplace_back(std::make_unique<TfrmChooseDataToDelete>(main, &main, std::vector<std::string>{}));
  forms.emplace_back(std::make_unique<TfrmShowReportOfUpdatedComputers>(main));
  forms.emplace_back(std::make_unique<TfrmUninstallFromRemotePC>(main, main.Console().UploadDir()));
  forms.emplace_back(std::make_unique<TfrmUrgentUpdate>(main));
  forms.emplace_back(std::make_unique<TfrmShowComputerNameList>(main, nullptr, IpList{}, QStringList{}, QStringList{}));
  forms.emplace_back(std::make_unique<TfrmIconCreator>(main, &main, main.Console().UploadDir()));
  forms.emplace_back(std::make_unique<TfrmIconKonfigurator>(main, &main, main.Console().UploadDir(), std::string()));
  forms.emplace_back(std::make_unique<TfrmUpdateOtherDirectories>(main, &main));
  forms.emplace_back(std::make_unique<TfrmFilesDirectoriesSelector>(main, &main, std::string()));
  forms.emplace_back(std::make_unique<TfrmFilesDirectoriesAddFiles>(main, &main, std::string()));
  forms.emplace_back(std::make_unique<TfrmFilesDirectoriesAddDir>(main, &main, std::string()));
  forms.emplace_back(std::make_unique<TfmChooiseSectionToUndoMoveFile>(main, &main, std::vector<std::string>{}));
  forms.emplace_back(std::make_unique<TfrmProgressBar>(main, &main, TfrmProgressBar::kBuild));
  return forms;
}

// The main window is built only to give the other windows their parent. It is never shown.
bool DumpAllForms(const std::string& home, const QString& path) {
  TfrmUpdateQOR main(home);
  bool ok = DumpFormTexts(&main, path);
  // The call comes before "&& ok" so that a failed window does not short-circuit the rest: every
  // window is still written, and the result is false if any one failed. The temporary vector lives
  // until the end of the loop, so the windows are destroyed before main.
  for (auto& form : MakeAllForms(main)) ok = DumpFormTexts(form.get(), path) && ok;
  return ok;
}

}  // namespace qor::console::gui
