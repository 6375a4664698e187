// The console's working state without a window: its directories, the application shortcuts
// of UpdateConnectC.ini, the current shortcut's settings (TCfg), the run file, and the
// writers of the workstations' connect file. The main window and the command line each own
// one TConsole; the generator and the upload work on it.
// Failure: operations return false and leave the Error (kind and text) in LastError().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/connect_file.h"
#include "common/error.h"
#include "console/core/messages.h"
#include "platform/system.h"

namespace qor::console {

inline constexpr const char* kConsoleConfigName = "UpdateConnectC.ini";
inline constexpr const char* kLanguageSection = "LANGUAGE";
inline constexpr const char* kConsoleLogName = "QORError.log";

// The console's configuration record: the current shortcut's settings. Passwords are plain
// here and scrambled only on disk.
struct TCfg : ConnectSettings {
  TCfg() { LOGSendLogToMail = true; }  // no shortcut yet; a shortcut's missing key reads 0
  std::string CfgLangage;
  bool CfgComplete = false;
  std::string fExeNameApp;
  std::string ReadmeName;  // CfgShowReadmeFileAfterUpdate when the version shows one
};

// The actions a version asks the workstations for (connect-file flags).
struct TActionFlags {
  bool QueryRebootAfterUpdate = false;
  bool RebootAfterUpdate = false;
  bool ForceRebootAfterUpdate = false;
  bool ForceIfHungRebootAfterUpdate = false;
  bool RegistryKeyImporter = false;
  bool OcxDllRegistrator = false;
  bool DeleteFileFromApplication = false;
  bool DeleteAllDataBeforeUpdate = false;
  bool CreateIconToLocalComputer = false;
  bool FullUnistall = false;
  bool UpdateOtherDirectorie = false;
  bool ShowReadmeFileAfterUpdate = false;
};

enum class Notice { Information, Warning, Error };
// Messages the console shows on the way without ending the operation (a window shows a box,
// the command line prints a line). The text that ended a failed operation is LastError().
using NoticeHandler = std::function<void(Notice kind, const std::string& text)>;

class TConsole : public LastFailure {
 public:
  // programDir: the console's directory (native, with or without trailing separator);
  // configFile: UpdateConnectC.ini to use instead of the one in programDir.
  explicit TConsole(const std::string& programDir, const std::string& configFile = {},
                    const Messages& messages = Messages::Default());
  ~TConsole();  // removes this run's work directory
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  const std::string& ProgramDir() const { return programDir_; }  // with trailing separator
  const std::string& ConfigFile() const { return configFile_; }
  // The connection to the server the shortcut's settings describe; a relative FTPSSLCAFile
  // is read from ConfigFile's directory, as a workstation reads it from its own.
  FtpOptions ServerOptions() const;
  std::string InitDir() const;    // programDir + "_Initialization_" + sep
  // programDir + "_$tmp$_" + sep; after CreateWorkDirs a directory of this run below it.
  std::string TempDir() const;
  // The lock every read-modify-write of ConfigFile holds.
  std::string ConfigLockFile() const;
  std::string UploadDir() const;  // programDir + "upload" + sep [+ CurrentApplication + sep]
  // Uses another directory as the upload directory (build servers); empty: the default.
  void SetUploadDirOverride(const std::string& dir);
  // Patterns of upload-directory files no version carries, besides the defaults and
  // .qorignore (see TUploadFilter).
  void SetExcludePatterns(const std::vector<std::string>& patterns) { excludePatterns_ = patterns; }
  const std::vector<std::string>& ExcludePatterns() const { return excludePatterns_; }
  const Messages& Msg() const { return messages_; }

  // Program start: makes InitDir, TempDir and the upload root (one level each), then
  // CleanTempDir. False with LastError when a directory cannot be made.
  bool CreateWorkDirs();
  // Deletes QORcrc32.log of the program directory and every file directly in TempDir.
  void CleanTempDir();
  // Tells the error log where it lives and how it mails (the current shortcut's settings).
  void ApplyLogContext() const;

  // Shortcut sections in file order ("LANGUAGE" left out).
  std::vector<std::string> Applications() const;
  // Chooses the shortcut at position (the first when negative); none when there are none.
  void LoadApplications(int position);
  // Makes an existing shortcut current (compared without regard to case) and loads it.
  bool ChooseApplication(const std::string& name);
  const std::string& CurrentApplication() const { return currentApplication_; }

  void SetDefaultCfg();
  // Loads the current shortcut into TCfg; logs "TfrmUpdateQOR.LoadCfg " and returns false
  // with the main window's msg07 on error.
  bool LoadCfg();
  const TCfg& Cfg() const { return cfg_; }
  TCfg& Cfg() { return cfg_; }
  bool CfgComplete() const { return cfg_.CfgComplete; }

  // Settings dialog: the UN port check and Save. CheckUrgentPort is false (LastError set)
  // when the text is empty or another section already uses it.
  bool CheckUrgentPort(const std::string& unPortText);
  // The other shortcut whose CfgUpdateNPort is port; empty when none.
  std::string UrgentPortOwner(int port) const;
  // The keys that keep the current shortcut from being complete (FTPAddress, FTPPort,
  // FTPUserName, FTPPassword), in that order.
  std::vector<std::string> MissingSettings() const;
  // Writes the edited settings into the current shortcut's section and reloads them.
  bool SaveCfg(const TCfg& edited);

  // Shortcut manager. AddShortcut takes the input box's answer (blanks removed) and makes
  // the new shortcut current with a new installation identifier.
  bool AddShortcut(const std::string& answer, std::string* name = nullptr);
  bool RemoveShortcut(const std::string& name, bool deleteLocalData);

  // Run-file and init-file dialogs' OK: refuses an empty field and the design default,
  // otherwise RunFileName is the text with a leading backslash.
  bool SetRunFileName(const std::string& fieldText, const char* form = kRunFileForm);
  const std::string& RunFileName() const { return runFileName_; }

  // Writes dir + UpdateConnect.ini from TCfg, the run-always flag, the days and the flags.
  // The file carries the workstations' account (WorkstationUser) when one is set, else the
  // console's own.
  bool WriteConnectFile(const std::string& dir, bool runAlways, int days, const TActionFlags& flags);
  // Connect file and version file 0.0.0 for a new installation in InitDir + shortcut, and
  // the public key of the signing key (QORpubkey.pem) when one is set.
  bool CreateInitVerFile(const std::string& runFileField, bool runAlways, int days);
  std::string InitFileDir() const;

  // The chosen language (section "LANGUAGE", key "CfgLangage").
  std::string Language() const;
  bool SetLanguage(const std::string& name);
  // The main window's size, kept beside the language: the console's one section that is no
  // shortcut. False when none is stored yet.
  bool MainWindowSize(int* width, int* height) const;
  bool SetMainWindowSize(int width, int height);

  NoticeHandler onNotice;

  // Reports a message: to onNotice when set.
  void Notify(Notice kind, const std::string& text) const;

 private:
  std::string ConfigBusyText() const;
  bool DeleteLocalTree(const std::string& dir);

  std::string programDir_;
  std::string configFile_;
  std::string uploadOverride_;
  std::vector<std::string> excludePatterns_;
  const Messages& messages_;
  std::string currentApplication_;
  std::string runFileName_;
  TCfg cfg_;
  std::string runTempDir_;  // this run's work directory, made by CreateWorkDirs
  ConnectSettings loaded_;  // the shortcut's settings as last read from ConfigFile
};

// A safe shortcut name: it becomes a section name and a directory name.
bool IsValidShortcutName(const std::string& name);

}  // namespace qor::console
