/*
 * Keeps the console's working state: the directories below the program directory, the shortcut
 * sections of the settings INI file, the current shortcut's settings, and the writers of the files
 * a workstation receives. The constructor resets the settings and points the error log at them,
 * and CreateWorkDirs then makes the directories plus a work directory for this run, which the
 * destructor deletes. LoadApplications or ChooseApplication sets the current shortcut, and LoadCfg
 * reads its section into cfg_ and into loaded_, which SaveCfg compares against so that it writes
 * only changed keys. Every write to the settings file holds ConfigLockFile, and failures go
 * through Fail.
 */
#include "console/core/console_config.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "common/client_support.h"
#include "common/crypt_pass.h"
#include "common/error.h"
#include "common/file_lists.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/manifest.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console/core/version_signing.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qor::console {

namespace {

// An empty directory stays empty rather than gaining a separator, so emptiness checks such as the
// one on uploadOverride_ still mean "none".
std::string WithDelim(const std::string& dir) {
  return dir.empty() ? dir : platform::IncludeTrailingDelim(dir);
}

}  // namespace

// IsSafeFileName runs first, and then the INI-specific characters are refused. For example
// "App[1]" fails on the bracket, and "language" fails because SameText ignores case.
bool IsValidShortcutName(const std::string& name) {
  if (name.empty() || !IsSafeFileName(name)) return false;
  // A bracket would end the section header; the language section is not a shortcut.
  if (name.find_first_of("[]=;\\/") != std::string::npos) return false;
  return !SameText(name, kLanguageSection);
}

// Only a reference to messages is kept, so that object must outlive the console. An empty
// configFile selects the default file name in the program directory.
TConsole::TConsole(const std::string& programDir, const std::string& configFile,
                   const Messages& messages)
    : programDir_(WithDelim(programDir)),
      configFile_(configFile.empty() ? WithDelim(programDir) + kConsoleConfigName : configFile),
      messages_(messages) {
  // The settings are reset before the log context is applied, because ApplyLogContext reads cfg_.
  SetDefaultCfg();
  ApplyLogContext();
}

std::string TConsole::InitDir() const {
  return programDir_ + "_Initialization_" + platform::PathDelim();
}
// Before CreateWorkDirs this is the shared root. After it, this is this run's own directory below
// that root.
std::string TConsole::TempDir() const {
  return runTempDir_.empty() ? programDir_ + "_$tmp$_" + platform::PathDelim() : runTempDir_;
}

// Only a run that made its own work directory removes one, and the shared root is never deleted
// here.
TConsole::~TConsole() {
  if (!runTempDir_.empty()) platform::DeleteTree(runTempDir_);
}

std::string TConsole::ConfigLockFile() const { return configFile_ + ".lock"; }

std::string TConsole::ConfigBusyText() const {
  return "The settings file " + configFile_ + " stays locked by another run of the console: try again "
         "when it has finished.";
}

// An override wins whether or not a shortcut is current. Without a shortcut the result is the
// upload root.
std::string TConsole::UploadDir() const {
  if (!uploadOverride_.empty()) return uploadOverride_;
  std::string dir = programDir_ + "upload" + platform::PathDelim();
  if (!currentApplication_.empty()) dir += currentApplication_ + platform::PathDelim();
  return dir;
}

void TConsole::SetUploadDirOverride(const std::string& dir) { uploadOverride_ = WithDelim(dir); }

std::string TConsole::InitFileDir() const {
  return InitDir() + currentApplication_ + platform::PathDelim();
}

void TConsole::Notify(Notice kind, const std::string& text) const {
  if (onNotice) onNotice(kind, text);
}

bool TConsole::CreateWorkDirs() {
  // The upload root is built directly rather than through UploadDir, so neither an override nor
  // the shortcut's subdirectory is made here.
  for (const std::string& dir : {InitDir(), TempDir(), programDir_ + "upload" + platform::PathDelim()}) {
    if (!platform::DirectoryExists(dir) && !platform::CreateDir(dir))
      return Fail(ErrorKind::LocalFile, "Cannot create directory " + dir);
  }
  // Each run works in a directory of its own below it: runs side by side never share a
  // work file, nor clean away each other's.
  if (runTempDir_.empty()) {
    // The name is the pid plus a counter that starts at the tick count, for example
    // run-1234-5678901. If that name exists, the counter steps on. It fails only when creation
    // fails and the directory still does not exist, so losing a race to another run just tries the
    // next number.
    const std::string base = TempDir() + "run-" + std::to_string(platform::CurrentProcessId()) + "-";
    for (long long n = platform::TickCountMs(); runTempDir_.empty(); ++n)
      if (!platform::DirectoryExists(base + std::to_string(n)) && platform::CreateDir(base + std::to_string(n)))
        runTempDir_ = base + std::to_string(n) + platform::PathDelim();
      else if (!platform::DirectoryExists(base + std::to_string(n)))
        return Fail(ErrorKind::LocalFile, "Cannot create directory " + base + std::to_string(n));
  }
  // TempDir now returns this run's directory, so only this run's files are cleared.
  CleanTempDir();
  return true;
}

// Only plain files are removed, and subdirectories such as other runs' run-… directories stay.
void TConsole::CleanTempDir() {
  platform::DeleteFile(programDir_ + "QORcrc32.log");
  for (const auto& e : platform::FindEntries(TempDir()))
    if (!(e.attrs & platform::kAttrDirectory)) platform::DeleteFile(TempDir() + e.name);
}

void TConsole::ApplyLogContext() const {
  LogContext context;
  context.program = LogProgram::Console;
  context.logPath = programDir_ + kConsoleLogName;
  // The log settings come from whatever cfg_ holds at the moment, so this is called again after
  // every load or reset.
  context.settings = LogSettingsOf(cfg_);
  // Without a shortcut there is nobody to mail to.
  context.settings.sendLogToMail = cfg_.LOGSendLogToMail && !currentApplication_.empty();
  SetLogContext(context);
}

// A missing settings file yields an empty list without creating the file.
std::vector<std::string> TConsole::Applications() const {
  std::vector<std::string> names;
  if (!platform::FileExists(configFile_)) return names;
  IniFile ini(configFile_);
  for (const auto& s : ini.Sections())
    if (!SameText(s, kLanguageSection)) names.push_back(s);
  return names;
}

// This only sets the current shortcut, and the caller must call LoadCfg afterwards. An
// out-of-range position falls back to the first name, for example position 5 with three names
// gives names[0].
void TConsole::LoadApplications(int position) {
  const auto names = Applications();
  if (names.empty()) {
    currentApplication_.clear();
  } else {
    const size_t pos = position < 0 || static_cast<size_t>(position) >= names.size()
                           ? 0
                           : static_cast<size_t>(position);
    currentApplication_ = names[pos];
  }
}

// Names are matched trimmed, but the section name is stored exactly as it appears in the file so
// later INI reads find it. If nothing matches, the current shortcut is left unchanged.
bool TConsole::ChooseApplication(const std::string& name) {
  for (const auto& n : Applications())
    if (SameText(Trim(n), Trim(name))) {
      currentApplication_ = n;
      return LoadCfg();
    }
  return Fail(ErrorKind::Configuration, "No shortcut " + name + " in " + configFile_);
}

// The language, the urgent server GUID and the readme name survive the reset. Everything else
// returns to the TCfg defaults, including LOGSendLogToMail true and CfgComplete false.
void TConsole::SetDefaultCfg() {
  TCfg d;
  d.CfgLangage = cfg_.CfgLangage;
  d.CfgUrgentSeverGUID = cfg_.CfgUrgentSeverGUID;
  d.ReadmeName = cfg_.ReadmeName;
  cfg_ = d;
}

bool TConsole::LoadCfg() {
  // With no shortcut, the defaults count as a successful load.
  if (currentApplication_.empty()) {
    SetDefaultCfg();
    ApplyLogContext();
    return true;
  }
  try {
    const IniFile ini(configFile_);
    TCfg& c = cfg_;
    ReadConnectSettings(ini, currentApplication_, c);
    // This assignment keeps only the ConnectSettings part, taken before CfgComplete is computed.
    // SaveCfg uses it as the baseline for what this run changed.
    loaded_ = c;
    // This is the same test as MissingSettings plus the file's existence. For example port 20
    // leaves the shortcut incomplete.
    c.CfgComplete = platform::FileExists(configFile_) && !c.FTPAddress.empty() &&
                    c.FTPPort >= 21 && c.FTPPort <= 65535 && !c.FTPUserName.empty() &&
                    !c.FTPPassword.empty();
    ApplyLogContext();
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TfrmUpdateQOR.LoadCfg ") + e.what());
    return Fail(ErrorKind::LocalFile, messages_.Text(kMainForm, "msg07"));
  }
}

bool TConsole::CheckUrgentPort(const std::string& unPortText) {
  if (unPortText.empty()) return Fail(ErrorKind::Configuration, messages_.Text(kConfigForm, "msg01"));
  const IniFile ini(configFile_);
  const auto sections = ini.Sections();
  std::vector<std::string> ports;
  // Each section gets one port text. The current section gets the candidate, and every other
  // section gets its stored key or, when the key is missing, its index as text. The LANGUAGE
  // section counts too.
  for (size_t i = 0; i < sections.size(); ++i) {
    ports.push_back(sections[i] == currentApplication_
                        ? unPortText
                        : ini.ReadString(sections[i], ConnectKeyOf(&ConnectSettings::CfgUpdateNPort).name,
                                         std::to_string(i)));
  }
  // A current shortcut not yet in the file still takes part, as the last entry.
  if (std::find(sections.begin(), sections.end(), currentApplication_) == sections.end())
    ports.push_back(unPortText);
  // Any equal pair fails, even two sections other than the current one. The comparison is on text,
  // so "5000" and " 5000" differ. For example A=5000 with the candidate 5000 for B gives
  // ["5000","5000"], which fails.
  for (size_t i = 1; i < ports.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (SameText(ports[i], ports[j]))
        return Fail(ErrorKind::Configuration, messages_.Text(kConfigForm, "msg02") + " " + currentApplication_ + "\r" +
                    messages_.Text(kConfigForm, "msg03"));
  return true;
}

std::string TConsole::UrgentPortOwner(int port) const {
  const IniFile ini(configFile_);
  const auto sections = ini.Sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    // Unlike CheckUrgentPort, this skips the current shortcut and LANGUAGE, and it trims the text
    // before comparing it with the decimal port.
    if (SameText(sections[i], currentApplication_) || SameText(sections[i], kLanguageSection)) continue;
    const std::string text =
        ini.ReadString(sections[i], ConnectKeyOf(&ConnectSettings::CfgUpdateNPort).name, std::to_string(i));
    // The first matching section in file order is returned.
    if (Trim(text) == std::to_string(port)) return sections[i];
  }
  return {};
}

std::vector<std::string> TConsole::MissingSettings() const {
  std::vector<std::string> missing;
  const TCfg& c = cfg_;
  // Each failed check adds that member's INI key name, so the order is fixed by the calls below.
  auto need = [&](bool ok, auto member) {
    if (!ok) missing.push_back(ConnectKeyOf(member).name);
  };
  need(!c.FTPAddress.empty(), &ConnectSettings::FTPAddress);
  need(c.FTPPort >= 21 && c.FTPPort <= 65535, &ConnectSettings::FTPPort);
  need(!c.FTPUserName.empty(), &ConnectSettings::FTPUserName);
  need(!c.FTPPassword.empty(), &ConnectSettings::FTPPassword);
  return missing;
}

bool TConsole::SaveCfg(const TCfg& v) {
  if (currentApplication_.empty()) return Fail(ErrorKind::Configuration, messages_.Text(kConfigForm, "msg05"));
  // The port check reads the file without holding the lock.
  if (!CheckUrgentPort(std::to_string(v.CfgUpdateNPort))) return false;
  // A scrambled password that an INI value cannot hold whole would come back different:
  // refuse it instead of saving a wrong one.
  for (const std::string* p : {&v.FTPPassword, &v.LOGSPAPassword, &v.WorkstationPassword})
    if (!ScrambledStorable(*p))
      return Fail(ErrorKind::Usage, "The password holds a character that cannot be stored (it scrambles to a line "
                  "break, or to a blank, tab or quote at its start or end): choose another password.");
  try {
    // The lock lives until the end of the try block, so it is released before LoadCfg reads the
    // file again.
    const platform::WaitingFileLock lock(ConfigLockFile());
    if (!lock.Locked()) throw Error(ConfigBusyText());
    IniFile ini(configFile_);
    ini.SetOwnerOnly(true);  // scrambled passwords
    // With auto-flush off, all the section's keys reach the file through the single Flush below.
    ini.SetAutoFlush(false);
    bool ok = true;
    // Only what this run changed: another run may have saved other keys since it loaded.
    ok &= WriteConnectSettings(ini, currentApplication_, v, ConnectLayout::Shortcut, &loaded_);
    if (!ok) throw Error("A value cannot be stored in " + ini.Path());
    if (!ini.Flush()) throw Error(ErrorKind::LocalFile, "Cannot write " + configFile_);
  } catch (const std::exception& e) {
    LogError(std::string("Method TfrmConfiguration.btnSaveClick ") + e.what());
    return Fail(ErrorKind::LocalFile, messages_.Text(kConfigForm, "msg04"));
  }
  // Reloading refreshes cfg_, the loaded_ baseline and CfgComplete from what was just written.
  return LoadCfg();
}

namespace {

// The first listener port from the default up that no section of the file claims, read as
// the port check reads them (a section without the key claims its position).
int FreeUrgentPort(const IniFile& ini) {
  const auto sections = ini.Sections();
  std::vector<std::string> taken;
  for (size_t i = 0; i < sections.size(); ++i)
    taken.push_back(Trim(ini.ReadString(sections[i], ConnectKeyOf(&ConnectSettings::CfgUpdateNPort).name,
                                        std::to_string(i))));
  // For example, if the default port and the next one are both taken, the result is the default
  // plus 2.
  int port = ConnectSettings{}.CfgUpdateNPort;
  while (std::find(taken.begin(), taken.end(), std::to_string(port)) != taken.end()) ++port;
  return port;
}

}  // namespace

bool TConsole::AddShortcut(const std::string& answer, std::string* nameOut) {
  // The literal text "Aplication name" counts as no name.
  if (answer.empty() || answer == "Aplication name") return Fail(ErrorKind::Usage, "No shortcut name given.");
  std::string name;
  // Only spaces are removed, for example "My App" becomes "MyApp", while tabs and other blanks
  // stay for the name check.
  for (char c : answer)
    if (c != ' ') name += c;
  if (name.empty()) return Fail(ErrorKind::Usage, "No shortcut name given.");
  if (!IsValidShortcutName(name)) return Fail(ErrorKind::Usage, "Invalid shortcut name: " + name);
  // Duplicates are compared without regard to case against the trimmed existing sections.
  for (const auto& n : Applications())
    if (SameText(Trim(n), name)) return Fail(ErrorKind::Configuration, "The shortcut " + name + " already exists.");
  {
    const platform::WaitingFileLock lock(ConfigLockFile());
    if (!lock.Locked()) return Fail(ErrorKind::LocalFile, ConfigBusyText());
    IniFile ini(configFile_);
    ini.SetOwnerOnly(true);  // scrambled passwords
    ini.SetAutoFlush(false);
    bool ok = true;
    // A new section holds its name as FTP user, a fresh GUID and the first free urgent port. The
    // free port is computed under the lock from the same ini.
    ok &= WriteConnectValue(ini, name, &ConnectSettings::FTPUserName, name);
    ok &= WriteConnectValue(ini, name, &ConnectSettings::CfgUrgentSeverGUID, platform::CreateGuidText());
    ok &= WriteConnectValue(ini, name, &ConnectSettings::CfgUpdateNPort, FreeUrgentPort(ini));
    // Returning inside the block releases the lock as well.
    if (!ini.Flush()) return Fail(ErrorKind::LocalFile, messages_.Text(kConfigForm, "msg04"));
  }
  const auto names = Applications();
  // The position comes from an exact match on the new name, and it falls back to 0 if the name is
  // not found.
  int pos = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) pos = static_cast<int>(i);
  LoadApplications(pos);
  // The directories are made for the new current shortcut, and failures to make them are not
  // reported.
  if (!platform::DirectoryExists(UploadDir())) platform::ForceDirectories(UploadDir());
  if (!platform::DirectoryExists(InitFileDir())) platform::ForceDirectories(InitFileDir());
  if (nameOut) *nameOut = name;
  return LoadCfg();
}

bool TConsole::DeleteLocalTree(const std::string& dir) {
  // Links inside (or the directory itself being one) are removed, never followed: the data
  // they point to belongs to someone else.
  return platform::DeleteTree(dir);
}

bool TConsole::RemoveShortcut(const std::string& name, bool deleteLocalData) {
  std::string section;
  // There is no break, so when several sections match, the last one is removed.
  for (const auto& n : Applications())
    if (SameText(Trim(n), Trim(name))) section = n;
  if (section.empty()) return Fail(ErrorKind::Configuration, "No shortcut " + name + " in " + configFile_);
  {
    const platform::WaitingFileLock lock(ConfigLockFile());
    if (!lock.Locked()) return Fail(ErrorKind::LocalFile, ConfigBusyText());
    IniFile ini(configFile_);
    ini.SetOwnerOnly(true);  // scrambled passwords
    if (!ini.EraseSection(section)) return Fail(ErrorKind::LocalFile, messages_.Text(kConfigForm, "msg04"));
  }
  const std::string trimmed = Trim(section);
  bool ok = true;
  // Local data is deleted only when the trimmed section name is a valid shortcut name, so a
  // hand-edited name holding separators never picks a directory to delete.
  if (deleteLocalData && IsValidShortcutName(trimmed)) {
    // The && stops early, so when the init directory cannot be deleted, the upload directory is
    // not tried.
    ok = DeleteLocalTree(InitDir() + trimmed) &&
         DeleteLocalTree(programDir_ + "upload" + platform::PathDelim() + trimmed);
  }
  // The section is already gone when a deletion fails. The first shortcut becomes current either
  // way, and the result of LoadCfg is not checked.
  LoadApplications(-1);
  LoadCfg();
  if (!ok) return Fail(ErrorKind::LocalFile, messages_.Text(kChooserForm, "msg007"));
  return true;
}

FtpOptions TConsole::ServerOptions() const { return FtpOptionsOf(cfg_, platform::ExtractFileDir(configFile_)); }

bool TConsole::SetRunFileName(const std::string& field, const char* form) {
  if (field.empty() || field == kDefaultRunFile) return Fail(ErrorKind::Configuration, messages_.Text(form, "msg01"));
  // For example "bin\app.exe" becomes "\bin\app.exe".
  const std::string name = StartsWith(field, "\\") ? field : "\\" + field;
  // Every workstation refuses a run file outside its application directory, and then never
  // looks at the server again: refuse it here with the workstations' own rule.
  if (!IsValidRunFileName(name))
    return Fail(ErrorKind::Usage, "Run file \"" + field + "\" is refused by the workstations: name a file inside the "
                "upload directory, relative to it (for example app.exe or bin\\app.exe).");
  // The workstation's own files are no application: the client would start itself, or a
  // list of the version could take them.
  if (IsClientOwnFileName(name.substr(name.find_last_of("\\/") + 1)))
    return Fail(ErrorKind::Usage, "Run file \"" + field + "\" is one of the workstations' own files: name the "
                "application's program.");
  runFileName_ = name;
  return true;
}

bool TConsole::WriteConnectFile(const std::string& dirIn, bool runAlways, int days,
                                const TActionFlags& f) {
  // If cfg_.WorkstationUser is set, the workstation account must come with its password, checked
  // before anything is written.
  const std::string dir = WithDelim(dirIn);
  // The workstations log in with their own account when one is set: anyone who reads a
  // workstation's connect file then holds an account that cannot publish.
  if (!cfg_.WorkstationUser.empty() && cfg_.WorkstationPassword.empty())
    return Fail(ErrorKind::Configuration, "WorkstationUser is set without WorkstationPassword: give the workstations' "
                "password with set --workstation-password-stdin, or clear WorkstationUser.");
  try {
    // The copy takes the overrides below, so cfg_ itself is left unchanged.
    ConnectSettings c = cfg_;
    if (!cfg_.WorkstationUser.empty()) {
      c.FTPUserName = cfg_.WorkstationUser;
      c.FTPPassword = cfg_.WorkstationPassword;
    }
    c.CfgUpdateRunAlways = runAlways;
    c.CfgUpdateDays = days;
    // The file carries a last-update date of 0.
    c.CfgDateLastUpdate = 0;
    c.CfgQueryRebootAfterUpdate = f.QueryRebootAfterUpdate;
    c.CfgRebootAfterUpdate = f.RebootAfterUpdate;
    c.CfgForceRebootAfterUpdate = f.ForceRebootAfterUpdate;
    c.CfgForceIfHungRebootAfterUpdate = f.ForceIfHungRebootAfterUpdate;
    c.CfgRegistryKeyImporter = f.RegistryKeyImporter;
    c.CfgOcxDllRegistrator = f.OcxDllRegistrator;
    c.CfgDeleteFileFromApplication = f.DeleteFileFromApplication;
    c.CfgDeleteAllDataBeforeUpdate = f.DeleteAllDataBeforeUpdate;
    c.CfgCreateIconToLocalComputer = f.CreateIconToLocalComputer;
    c.CfgFullUnistall = f.FullUnistall;
    c.CfgUpdateOtherDirectorie = f.UpdateOtherDirectorie;
    // The readme name is written only when the version asks for it, and an empty string otherwise.
    c.CfgShowReadmeFileAfterUpdate = f.ShowReadmeFileAfterUpdate ? cfg_.ReadmeName : std::string();
    ConnectFile file(dir);
    IniFile& ini = file.Ini();
    ini.SetOwnerOnly(true);  // scrambled passwords
    ini.SetAutoFlush(false);
    // The file is written under kConnectSection in the Workstation layout, and any throw here or
    // below turns into false with msg08.
    const bool ok = WriteConnectSettings(ini, kConnectSection, c, ConnectLayout::Workstation);
    if (!ok) throw Error("A value cannot be stored in " + ini.Path());
    if (!ini.Flush()) throw Error(ErrorKind::LocalFile, "Cannot write " + file.Path());
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("procedure TfrmVersionIniGenerator.RunInfoSaveToCfg; ") + e.what());
    return Fail(ErrorKind::LocalFile, messages_.Text(kMainForm, "msg08"));
  }
}

bool TConsole::CreateInitVerFile(const std::string& runFileField, bool runAlways, int days) {
  // The steps run in this order: completeness, run file, signing key, directory, connect file,
  // version file, then the public key. The key is loaded before anything is written, so a bad key
  // leaves the directory untouched.
  if (!cfg_.CfgComplete) return Fail(ErrorKind::Configuration, messages_.Text(kMainForm, "msg09"));
  if (!SetRunFileName(runFileField, kInitFileForm)) return false;
  // A new workstation holds the public key from its first start on, and checks every version.
  std::optional<SigningKey> key;
  if (SigningKeySet(*this)) {
    Result<SigningKey> loaded = LoadSigningKey(*this);
    if (!loaded) return Fail(loaded.error());
    key = *loaded;
  }
  const std::string dir = InitFileDir();
  if (!platform::DirectoryExists(dir) && !platform::ForceDirectories(dir))
    return Fail(ErrorKind::LocalFile, messages_.Text(kMainForm, "msg08"));
  // A set without its connect file is of no use to a new workstation: stop here.
  if (!WriteConnectFile(dir, runAlways, days, TActionFlags{})) return false;
  // The accepted run file also becomes the settings' application program, which WriteVersionFile
  // receives.
  cfg_.fExeNameApp = runFileName_;
  TVersionInfo info;
  info.header = kDefaultIniHeader;
  // The version is 0.0.0 with no pre-version letter.
  info.major = info.minor = info.sub = 0;
  info.preVersion = '\0';
  info.updaterVersion = 0;
  info.remoteDir = VersionNumber{}.ServerDir();
  if (!WriteVersionFile(dir, info, cfg_.fExeNameApp)) return Fail(ErrorKind::LocalFile, messages_.Text(kMainForm, "msg14"));
  if (key) {
    if (const Status written = WritePublicKey(dir, key->publicPem); !written) return Fail(written.error());
  } else if (!platform::DeleteFile(dir + kPublicKeyName) && platform::FileExists(dir + kPublicKeyName)) {
    // A key left from earlier would make new workstations refuse the unsigned versions.
    return Fail(ErrorKind::LocalFile, "Cannot delete " + dir + kPublicKeyName);
  }
  Notify(Notice::Information, messages_.Text(kMainForm, "msg13"));
  return true;
}

std::string TConsole::Language() const {
  // The result is empty when the key is absent.
  return IniFile(configFile_).ReadString(kLanguageSection, "CfgLangage", "");
}

bool TConsole::SetLanguage(const std::string& name) {
  const platform::WaitingFileLock lock(ConfigLockFile());
  if (!lock.Locked()) return Fail(ErrorKind::LocalFile, ConfigBusyText());
  IniFile ini(configFile_);
  ini.SetOwnerOnly(true);  // scrambled passwords
  if (!ini.WriteString(kLanguageSection, "CfgLangage", name)) {
    LogError("TfrmUpdateQOR.ChooiseLanguage Cannot write " + configFile_);
    return Fail(ErrorKind::LocalFile, messages_.Text(kMainForm, "msg07"));
  }
  // cfg_ changes only after the write succeeded.
  cfg_.CfgLangage = name;
  return true;
}

bool TConsole::MainWindowSize(int* width, int* height) const {
  IniFile ini(configFile_);
  const int w = ini.ReadInteger(kLanguageSection, "MainWindowWidth", 0);
  const int h = ini.ReadInteger(kLanguageSection, "MainWindowHeight", 0);
  // Zero or negative values count as not stored, and the out pointers are written only when the
  // result is true.
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

bool TConsole::SetMainWindowSize(int width, int height) {
  const platform::WaitingFileLock lock(ConfigLockFile());
  if (!lock.Locked()) return Fail(ErrorKind::LocalFile, ConfigBusyText());
  IniFile ini(configFile_);
  ini.SetOwnerOnly(true);  // scrambled passwords
  if (!ini.WriteInteger(kLanguageSection, "MainWindowWidth", width) ||
      !ini.WriteInteger(kLanguageSection, "MainWindowHeight", height)) {
    LogError("TfrmUpdateQOR.FormClose Cannot write " + configFile_);
    return Fail(ErrorKind::LocalFile, "Cannot write " + configFile_ + ": the window's size is not kept.");
  }
  return true;
}

}  // namespace qor::console
