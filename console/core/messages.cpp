/*
 * Holds the console's message texts in one table keyed by window object name and label name, built
 * once from the English design texts. Default gives the shared design table. Text looks a label up
 * and Set replaces its text, both through a linear search that compares window and label with
 * SameText. Set can only change labels already in the table, so a translation can change texts but
 * never add new ones. The shared default is const, so translating needs a copy of it.
 */
#include "console/core/messages.h"

#include "common/text.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// The same label name recurs across windows (msg06 on the main window and on the settings dialog),
// so a lookup always needs both keys. The shortcut manager's labels msg006 and msg007 must be
// asked for with that exact spelling.
std::vector<MessageLabel> DesignTexts() {
  // The executable name is filled in when the table is built, so the generator's msg13 names the
  // client as the platform names its program file.
  const std::string client = platform::ExeName("QORUpdateC");
  return {
      // Main window.
      {kMainForm, "msg06", "Access denied."},
      {kMainForm, "msg07", "Error read from cfg file."},
      {kMainForm, "msg08", "Error creating connect file."},
      {kMainForm, "msg09", "Configuration is no complet. Please create shortcut and fill config form."},
      {kMainForm, "msg13", "Initialization file create successfull."},
      {kMainForm, "msg14", "Error creating ver file."},
      {kMainForm, "msg19", "No connect..."},
      {kMainForm, "msg22", "Error parsing version string."},
      // Settings dialog.
      {kConfigForm, "msg01", "Please fill UN Port edit box."},
      {kConfigForm, "msg02", "This number of port already exists in"},
      {kConfigForm, "msg03", "application config. Please enter other number."},
      {kConfigForm, "msg04", "Error in write to cfg file."},
      {kConfigForm, "msg05", "Please create shortcut."},
      {kConfigForm, "msg06", "Configuration - No shortcut..."},
      {kConfigForm, "msg07", "Configuration -"},
      {kConfigForm, "msg08", "Select directory or drive."},
      {kConfigForm, "msg09", "Path not exists."},
      {kConfigForm, "msg10", "Your entered file name, this is only directory box."},
      // Version generator.
      {kGeneratorForm, "msg01", "Error saving Run info data."},
      {kGeneratorForm, "msg02", "File"},
      {kGeneratorForm, "msg03", "not found in upload dir."},
      {kGeneratorForm, "msg04", "Please copy this file to upload dir and try again."},
      {kGeneratorForm, "msg06", "This is max. number of version. \"99.99.99\""},
      {kGeneratorForm, "msg07", "Please clear ftp account and try again."},
      {kGeneratorForm, "msg08", "Version writed in latest file"},
      {kGeneratorForm, "msg10", "Error loading version number from QORversion.ver."},
      {kGeneratorForm, "msg11", "Ftp is empty, no version detect."},
      {kGeneratorForm, "msg12", "Client is not connect to ftp server. Please check configuration!"},
      {kGeneratorForm, "msg13", "You have new version " + client + " program?"},
      {kGeneratorForm, "msg17", "Version and latest file was created successfull."},
      {kGeneratorForm, "msg18", "CRC log creating failed."},
      {kGeneratorForm, "msg19", "This version is not signed: workstations cannot check that it comes from you. "
                                "Set the signing key (SigningKeyFile, made with UpdateQOR-cli keygen) in the "
                                "shortcut's settings to sign versions."},
      // Upload window.
      {kUploadForm, "msg01", "Configuration is no complet. Please fill config form."},
      {kUploadForm, "msg02", "This version exists in ftp server. Continue?"},
      {kUploadForm, "msg03", "Please wait creating file list to upload..."},
      {kUploadForm, "msg04", "Please wait uploading data to server..."},
      {kUploadForm, "msg05", "Upload transfer is successfull!"},
      {kUploadForm, "msg06", "Error in upload data to ftp server. "},
      {kUploadForm, "msg07", "Please wait signing the version..."},
      // Shortcut manager.
      {kChooserForm, "msg01", "Enter char in range (0..9;a..z)'"},
      {kChooserForm, "msg02", "Enter shortcut name:"},
      {kChooserForm, "msg03", "Remove this shortcut"},
      {kChooserForm, "msg04", "with configuration data ?"},
      {kChooserForm, "msg006", "Do you wish delete data in folder upload for this shortcut?"},
      {kChooserForm, "msg007", "Error delete file or folder."},
      // Run-file dialog and init-file dialog.
      {kRunFileForm, "msg01", "You must fill \"Application info\" field."},
      {kInitFileForm, "msg01", "You must fill \"Application info\" field."},
      // Structure window (staging of other directories).
      {kStructureForm, "msg01", "Structure created successfully."},
      {kStructureForm, "msg02", "Undo move file operation successfully."},
      {kStructureForm, "msg03", "Building update structure"},
      {kStructureForm, "msg04", "Undo move file operation"},
      // Delete-list editor.
      {kDeleteListForm, "msg01", "Please select one item to delete from list."},
      {kDeleteListForm, "msg03", "Delete selected file on local computer?"},
      // Other-directories editors.
      {kThreadListForm, "msg01", "Delete update thread?"},
      {kThreadListForm, "msg02", "Structure successfully deleted."},
      {kThreadListForm, "msg03", "Create update structure for update"},
      {kThreadListForm, "msg04", "other directories on remote system?"},
      {kThreadListForm, "msg05", "No structure."},
      {kThreadEditorForm, "msg01", "Delete file from list?"},
      {kThreadEditorForm, "msg02", "Delete dir from list?"},
      {kThreadEditorForm, "msg03", "Please fill both parties in form."},
      {kFileChooserForm, "msg01", "File with this name"},
      {kFileChooserForm, "msg02", "already exists in list."},
      {kDirChooserForm, "msg01", "Path with this name"},
      {kDirChooserForm, "msg02", "already exists in list."},
      // Icon creator and icon configurator.
      {kIconCreatorForm, "msg01", "Do you want delete this icon?"},
      {kIconCreatorForm, "msg02", "No icon..."},
      {kIconCreatorForm, "msg03", "Were not defined no icons. Program thereby delete all folder from start menu."},
      {kIconConfigForm, "msg01", "Folder already exists. Cannot create!"},
      {kIconConfigForm, "msg02", "Folder cannot delete as contains subfolder"},
      {kIconConfigForm, "msg03", "Selected folder is use in any lnk. Folder cannot delete."},
      {kIconConfigForm, "msg04", "Delete folder?"},
      {kIconConfigForm, "msg05", "Please select other item in Programs menu."},
      {kIconConfigForm, "msg06", "Icon already exists in another folder Please change name or folder."},
      {kIconConfigForm, "msg07", "Icon name is clean, please fill this field."},
      {kIconConfigForm, "msg08", "Tager path is clean, please fill this field."},
      {kIconConfigForm, "msg09", "Start path is clean, please fill this field."},
      {kIconConfigForm, "msg10", "Please select one or more scope to create icon."},
      {kIconConfigForm, "msg11", "Error in create icon config file."},
      {kIconConfigForm, "msg12", "Select directory"},
      {kIconConfigForm, "msg13", "The chosen path is not in the upload directory, so no workstation would find it. "
                                 "Please copy it into the upload directory and choose it there."},
  };
}

}  // namespace

const Messages& Messages::Default() {
  // This is a function-local static, so the table is built on the first call only and the same
  // object is returned afterwards.
  static const Messages defaults = [] {
    Messages m;
    m.labels_ = DesignTexts();
    return m;
  }();
  return defaults;
}

const std::string& Messages::Text(std::string_view window, std::string_view label) const {
  // When one window and label appear twice, the first entry in table order wins, here and in Set.
  for (const auto& m : labels_)
    if (SameText(m.window, std::string(window)) && SameText(m.label, std::string(label))) return m.text;
  // Only a programming error reaches this; the label's name makes it visible.
  unknown_ = std::string(window) + "." + std::string(label);
  return unknown_;
}

bool Messages::Set(std::string_view window, std::string_view label, const std::string& text) {
  // Only the first matching entry is changed; an unknown label leaves the table as it was and
  // returns false.
  for (auto& m : labels_)
    if (SameText(m.window, std::string(window)) && SameText(m.label, std::string(label))) {
      m.text = text;
      return true;
    }
  return false;
}

}  // namespace qor::console
