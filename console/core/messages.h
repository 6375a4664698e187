// The console's message texts, kept in one table. Every text a console window shows in a
// message box is the caption of a hidden label (msg01, msg02, ...) on that window, so that a
// language file can translate it; the table is keyed the same way (window object name,
// label name). The core reports its messages from here, so the windows and the command line
// show the same texts.
// Failure: none; an unknown label gives its own name ("window.label").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::console {

// Window object names, as the language files name their sections.
inline constexpr const char* kMainForm = "frmUpdateQOR";
inline constexpr const char* kConfigForm = "frmConfiguration";
inline constexpr const char* kGeneratorForm = "frmVersionIniGenerator";
inline constexpr const char* kUploadForm = "frmUploadData";
inline constexpr const char* kChooserForm = "frmChoiseApplication";
inline constexpr const char* kRunFileForm = "frmBrowseUpdAppl";
inline constexpr const char* kInitFileForm = "frmCreateInitVerFile";
inline constexpr const char* kStructureForm = "frmProgressBar";
inline constexpr const char* kDeleteListForm = "frmDeleteList";
inline constexpr const char* kDeleteChooserForm = "frmChooseDataToDelete";
inline constexpr const char* kRegistryEditorForm = "frmRegistryKeyImporterAddRegFile";
inline constexpr const char* kDllOcxEditorForm = "frmRegiterDllOcxLibrary";
inline constexpr const char* kOsSelectorForm = "frmOcxDllRegOSSelector";
inline constexpr const char* kThreadListForm = "frmUpdateOtherDirectories";
inline constexpr const char* kThreadEditorForm = "frmFilesDirectoriesSelector";
inline constexpr const char* kFileChooserForm = "frmFilesDirectoriesAddFiles";
inline constexpr const char* kDirChooserForm = "frmFilesDirectoriesAddDir";
inline constexpr const char* kIconCreatorForm = "frmIconCreator";
inline constexpr const char* kIconConfigForm = "frmIconKonfigurator";

struct MessageLabel {
  std::string window;
  std::string label;
  std::string text;
};

class Messages {
 public:
  // The design texts (English). Texts that name the client program carry the platform's
  // executable name.
  static const Messages& Default();

  // Text of a label; an unknown label gives its own name, so a missing entry shows up.
  const std::string& Text(std::string_view window, std::string_view label) const;
  // Replaces a text (a language file's translation); false for an unknown label.
  bool Set(std::string_view window, std::string_view label, const std::string& text);
  const std::vector<MessageLabel>& All() const { return labels_; }

 private:
  std::vector<MessageLabel> labels_;
  mutable std::string unknown_;
};

// Fixed texts of the version generator that are not labels (never translated).
inline constexpr const char* kFillIniHeader = "Please fill Ini header.";
inline constexpr const char* kFillMajorVersion = "Please fill Major version.";
inline constexpr const char* kFillMinorVersion = "Please fill Minor version.";
inline constexpr const char* kFillSubVersion = "Please fill Sub version.";
inline constexpr const char* kVersionFieldError = "Error...";
// Default header of a version file (the generator's header field).
inline constexpr const char* kDefaultIniHeader = "Version ini file generator - UpdateQOR";
// The run-file dialogs' design default, which counts as no answer.
inline constexpr const char* kDefaultRunFile = "meapp.exe";

}  // namespace qor::console
