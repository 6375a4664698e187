#include "console/core/console_config.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "common/crypt_pass.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/routines.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"

namespace qor::console {

namespace {

std::string WithDelim(const std::string& dir) {
  return dir.empty() ? dir : platform::IncludeTrailingDelim(dir);
}

int ClampInt(long long v) {
  if (v > 2147483647LL) return 2147483647;
  if (v < -2147483647LL - 1) return -2147483647 - 1;
  return static_cast<int>(v);
}

}  // namespace

bool IsValidShortcutName(const std::string& name) {
  if (name.empty() || !IsSafeFileName(name)) return false;
  // A bracket would end the section header; the language section is not a shortcut.
  if (name.find_first_of("[]=;\\/") != std::string::npos) return false;
  return !SameText(name, kLanguageSection);
}

TConsole::TConsole(const std::string& programDir, const std::string& configFile,
                   const Messages& messages)
    : programDir_(WithDelim(programDir)),
      configFile_(configFile.empty() ? WithDelim(programDir) + kConsoleConfigName : configFile),
      messages_(messages) {
  SetDefaultCfg();
  ApplyLogContext();
}

std::string TConsole::InitDir() const {
  return programDir_ + "_Initialization_" + platform::PathDelim();
}
std::string TConsole::TempDir() const { return programDir_ + "_$tmp$_" + platform::PathDelim(); }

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

bool TConsole::Fail(const std::string& text) {
  lastError_ = text;
  return false;
}

void TConsole::Notify(Notice kind, const std::string& text) const {
  if (onNotice) onNotice(kind, text);
}

bool TConsole::CreateWorkDirs() {
  for (const std::string& dir : {InitDir(), TempDir(), programDir_ + "upload" + platform::PathDelim()}) {
    if (!platform::DirectoryExists(dir) && !platform::CreateDir(dir))
      return Fail("Cannot create directory " + dir);
  }
  CleanTempDir();
  return true;
}

void TConsole::CleanTempDir() {
  platform::DeleteFile(programDir_ + "QORcrc32.log");
  for (const auto& e : platform::FindEntries(TempDir()))
    if (!(e.attrs & platform::kAttrDirectory)) platform::DeleteFile(TempDir() + e.name);
}

void TConsole::ApplyLogContext() const {
  LogContext context;
  context.program = LogProgram::Console;
  context.logPath = programDir_ + kConsoleLogName;
  LogSettings& s = context.settings;
  s.errLogSize = cfg_.ErrLogSize;
  s.sendLogToMail = cfg_.LOGSendLogToMail && !currentApplication_.empty();
  s.sendLog = cfg_.FTPSendLog;
  s.smtpServer = cfg_.LOGSmtpServer;
  s.smtpPort = cfg_.LOGSmtpPort;
  s.spaMode = cfg_.LOGSPAMode;
  s.spaLogin = cfg_.LOGSPALogin;
  s.spaPassword = cfg_.LOGSPAPassword;
  s.deleteAfterSend = cfg_.LOGDeleteAfterSend;
  s.debugMode = cfg_.LOGDebugMode;
  s.debugModeDev = cfg_.LOGDebugModeDev;
  SetLogContext(context);
}

std::vector<std::string> TConsole::Applications() const {
  std::vector<std::string> names;
  if (!platform::FileExists(configFile_)) return names;
  IniFile ini(configFile_);
  for (const auto& s : ini.Sections())
    if (!SameText(s, kLanguageSection)) names.push_back(s);
  return names;
}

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

bool TConsole::ChooseApplication(const std::string& name) {
  for (const auto& n : Applications())
    if (SameText(Trim(n), Trim(name))) {
      currentApplication_ = n;
      return LoadCfg();
    }
  return Fail("No shortcut " + name + " in " + configFile_);
}

void TConsole::SetDefaultCfg() {
  TCfg d;
  d.CfgLangage = cfg_.CfgLangage;
  d.CfgUrgentSeverGUID = cfg_.CfgUrgentSeverGUID;
  d.ReadmeName = cfg_.ReadmeName;
  cfg_ = d;
}

bool TConsole::LoadCfg() {
  if (currentApplication_.empty()) {
    SetDefaultCfg();
    ApplyLogContext();
    return true;
  }
  try {
    const IniFile ini(configFile_);
    const std::string& s = currentApplication_;
    TCfg& c = cfg_;
    c.FTPAddress = ini.ReadString(s, "FTPAddress", "");
    c.FTPPort = ClampInt(ini.ReadInteger(s, "FTPPort", 21));
    c.FTPSendLog = ini.ReadString(s, "FTPSendLog", "");
    c.FTPUserName = ini.ReadString(s, "FTPUserName", "");
    c.FTPPassword = CryptPass(ini.ReadString(s, "FTPPassword", ""));
    c.FTPPassiveMode = ini.ReadBool(s, "FTPPassiveMode", false);
    c.FTPSSLMode = ini.ReadBool(s, "FTPSSLMode", false);
    c.FTPTransaction = ini.ReadBool(s, "FTPTransaction", true);
    c.tmpHDD = ini.ReadString(s, "tmpHDD", "");
    if (c.tmpHDD == "AUTO") c.tmpHDD.clear();
    c.LOGSmtpServer = ini.ReadString(s, "LOGSmtpServer", "");
    c.LOGSPAMode = ini.ReadBool(s, "LOGSPAMode", false);
    c.LOGSPALogin = ini.ReadString(s, "LOGSPALogin", "");
    c.LOGSPAPassword = CryptPass(ini.ReadString(s, "LOGSPAPassword", ""));
    c.LOGSmtpPort = ClampInt(ini.ReadInteger(s, "LOGSmtpPort", 25));
    c.LOGDeleteAfterSend = ini.ReadBool(s, "LOGDeleteAfterSend", true);
    c.LOGDebugMode = ini.ReadBool(s, "LOGDebugMode", false);
    c.LOGDebugModeDev = ClampInt(ini.ReadInteger(s, "LOGDebugModeDev", 1));
    c.LOGSendLogToMail = ini.ReadBool(s, "LOGSendLogToMail", false);
    c.CfgUpdateRunAlways = ini.ReadBool(s, "CfgUpdateRunAlways", true);
    c.DontUseUrgentServer = ini.ReadBool(s, "DontUseUrgentServer", false);
    c.CfgUpdateDays = ClampInt(ini.ReadInteger(s, "CfgUpdateDays", 0));
    c.CfgUrgentSeverGUID = ini.ReadString(s, "CfgUrgentSeverGUID", "");
    c.CfgUpdateNPort = ClampInt(ini.ReadInteger(s, "CfgUpdateNPort", 7000));
    c.CfgComplete = platform::FileExists(configFile_) && !c.FTPAddress.empty() &&
                    c.FTPPort >= 21 && c.FTPPort <= 65535 && !c.FTPUserName.empty() &&
                    !c.FTPPassword.empty();
    c.ErrLogSize = ClampInt(ini.ReadInteger(s, "ErrLogSize", 100));
    ApplyLogContext();
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TfrmUpdateQOR.LoadCfg ") + e.what());
    return Fail(messages_.Text(kMainForm, "msg07"));
  }
}

bool TConsole::CheckUrgentPort(const std::string& unPortText) {
  if (unPortText.empty()) return Fail(messages_.Text(kConfigForm, "msg01"));
  const IniFile ini(configFile_);
  const auto sections = ini.Sections();
  std::vector<std::string> ports;
  for (size_t i = 0; i < sections.size(); ++i) {
    ports.push_back(sections[i] == currentApplication_
                        ? unPortText
                        : ini.ReadString(sections[i], "CfgUpdateNPort", std::to_string(i)));
  }
  if (std::find(sections.begin(), sections.end(), currentApplication_) == sections.end())
    ports.push_back(unPortText);
  for (size_t i = 1; i < ports.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (SameText(ports[i], ports[j]))
        return Fail(messages_.Text(kConfigForm, "msg02") + " " + currentApplication_ + "\r" +
                    messages_.Text(kConfigForm, "msg03"));
  return true;
}

bool TConsole::SaveCfg(const TCfg& v) {
  if (currentApplication_.empty()) return Fail(messages_.Text(kConfigForm, "msg05"));
  if (!CheckUrgentPort(std::to_string(v.CfgUpdateNPort))) return false;
  // A scrambled byte that is NUL, CR or LF cannot live in an INI value: the stored password
  // would come back cut short, so refuse it instead of saving a wrong one.
  for (const std::string* p : {&v.FTPPassword, &v.LOGSPAPassword})
    if (CryptPass(*p).find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
      return Fail("The password holds a character that cannot be stored.");
  try {
    IniFile ini(configFile_);
    ini.SetAutoFlush(false);
    bool ok = true;
    const std::string& s = currentApplication_;
    ok &= ini.WriteString(s, "FTPAddress", v.FTPAddress);
    ok &= ini.WriteInteger(s, "FTPPort", v.FTPPort);
    ok &= ini.WriteString(s, "FTPSendLog", v.FTPSendLog);
    ok &= ini.WriteString(s, "FTPUserName", v.FTPUserName);
    ok &= ini.WriteString(s, "FTPPassword", CryptPass(v.FTPPassword));
    ok &= ini.WriteBool(s, "FTPPassiveMode", v.FTPPassiveMode);
    ok &= ini.WriteBool(s, "FTPSSLMode", v.FTPSSLMode);
    ok &= ini.WriteString(s, "LOGSmtpServer", v.LOGSmtpServer);
    ok &= ini.WriteBool(s, "LOGSPAMode", v.LOGSPAMode);
    ok &= ini.WriteString(s, "LOGSPALogin", v.LOGSPALogin);
    ok &= ini.WriteString(s, "LOGSPAPassword", CryptPass(v.LOGSPAPassword));
    ok &= ini.WriteInteger(s, "LOGSmtpPort", v.LOGSmtpPort);
    ok &= ini.WriteBool(s, "LOGDeleteAfterSend", v.LOGDeleteAfterSend);
    ok &= ini.WriteBool(s, "LOGDebugMode", v.LOGDebugMode);
    ok &= ini.WriteInteger(s, "LOGDebugModeDev", v.LOGDebugModeDev);
    ok &= ini.WriteBool(s, "LOGSendLogToMail", v.LOGSendLogToMail);
    ok &= ini.WriteInteger(s, "CfgUpdateNPort", v.CfgUpdateNPort);
    ok &= ini.WriteBool(s, "DontUseUrgentServer", v.DontUseUrgentServer);
    ok &= ini.WriteString(s, "tmpHDD", v.tmpHDD.empty() ? "AUTO" : v.tmpHDD);
    ok &= ini.WriteBool(s, "FTPTransaction", v.FTPTransaction);
    ok &= ini.WriteInteger(s, "ErrLogSize", v.ErrLogSize);
    if (!ok) throw std::runtime_error("A value cannot be stored in " + ini.Path());
    if (!ini.Flush()) throw std::runtime_error("Cannot write " + configFile_);
  } catch (const std::exception& e) {
    LogError(std::string("Method TfrmConfiguration.btnSaveClick ") + e.what());
    return Fail(messages_.Text(kConfigForm, "msg04"));
  }
  return LoadCfg();
}

bool TConsole::AddShortcut(const std::string& answer, std::string* nameOut) {
  if (answer.empty() || answer == "Aplication name") return Fail("No shortcut name given.");
  std::string name;
  for (char c : answer)
    if (c != ' ') name += c;
  if (name.empty()) return Fail("No shortcut name given.");
  if (!IsValidShortcutName(name)) return Fail("Invalid shortcut name: " + name);
  for (const auto& n : Applications())
    if (SameText(Trim(n), name)) return Fail("The shortcut " + name + " already exists.");
  {
    IniFile ini(configFile_);
    ini.SetAutoFlush(false);
    bool ok = true;
    ok &= ini.WriteString(name, "FTPUserName", name);
    ok &= ini.WriteString(name, "CfgUrgentSeverGUID", platform::CreateGuidText());
    if (!ini.Flush()) return Fail(messages_.Text(kConfigForm, "msg04"));
  }
  const auto names = Applications();
  int pos = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) pos = static_cast<int>(i);
  LoadApplications(pos);
  if (!platform::DirectoryExists(UploadDir())) platform::ForceDirectories(UploadDir());
  if (!platform::DirectoryExists(InitFileDir())) platform::ForceDirectories(InitFileDir());
  if (nameOut) *nameOut = name;
  return LoadCfg();
}

bool TConsole::DeleteLocalTree(const std::string& dir) {
  if (!platform::DirectoryExists(dir)) return true;
  std::vector<std::string> list;
  std::uint64_t total = 0;
  if (!FillFileList(dir, "*.*", list, false, total)) return false;
  for (const auto& entry : list)
    if (platform::FileExists(entry) && !platform::DeleteFile(entry)) return false;
  if (!ForceDeleteDir(dir)) return false;
  return platform::RemoveDir(platform::ExcludeTrailingDelim(dir));
}

bool TConsole::RemoveShortcut(const std::string& name, bool deleteLocalData) {
  std::string section;
  for (const auto& n : Applications())
    if (SameText(Trim(n), Trim(name))) section = n;
  if (section.empty()) return Fail("No shortcut " + name + " in " + configFile_);
  {
    IniFile ini(configFile_);
    if (!ini.EraseSection(section)) return Fail(messages_.Text(kConfigForm, "msg04"));
  }
  const std::string trimmed = Trim(section);
  bool ok = true;
  if (deleteLocalData && IsValidShortcutName(trimmed)) {
    ok = DeleteLocalTree(InitDir() + trimmed) &&
         DeleteLocalTree(programDir_ + "upload" + platform::PathDelim() + trimmed);
  }
  LoadApplications(-1);
  LoadCfg();
  if (!ok) return Fail(messages_.Text(kChooserForm, "msg007"));
  return true;
}

bool TConsole::SetRunFileName(const std::string& field, const char* form) {
  if (field.empty() || field == kDefaultRunFile) return Fail(messages_.Text(form, "msg01"));
  runFileName_ = StartsWith(field, "\\") ? field : "\\" + field;
  return true;
}

bool TConsole::WriteConnectFile(const std::string& dirIn, bool runAlways, int days,
                                const TActionFlags& f) {
  const std::string dir = WithDelim(dirIn);
  try {
    IniFile ini(dir + kConnectFileName);
    ini.SetAutoFlush(false);
    bool ok = true;
    const char* s = kConnectSection;
    const TCfg& c = cfg_;
    ok &= ini.WriteString(s, "FTPAddress", c.FTPAddress);
    ok &= ini.WriteInteger(s, "FTPPort", c.FTPPort);
    ok &= ini.WriteString(s, "FTPSendLog", c.FTPSendLog);
    ok &= ini.WriteString(s, "FTPUserName", c.FTPUserName);
    ok &= ini.WriteString(s, "FTPPassword", CryptPass(c.FTPPassword));
    ok &= ini.WriteBool(s, "FTPPassiveMode", c.FTPPassiveMode);
    ok &= ini.WriteBool(s, "FTPSSLMode", c.FTPSSLMode);
    ok &= ini.WriteBool(s, "FTPTransaction", c.FTPTransaction);
    ok &= ini.WriteString(s, "tmpHDD", c.tmpHDD == "AUTO" ? "" : c.tmpHDD);
    ok &= ini.WriteString(s, "LOGSmtpServer", c.LOGSmtpServer);
    ok &= ini.WriteBool(s, "LOGSPAMode", c.LOGSPAMode);
    ok &= ini.WriteString(s, "LOGSPALogin", c.LOGSPALogin);
    ok &= ini.WriteString(s, "LOGSPAPassword", CryptPass(c.LOGSPAPassword));
    ok &= ini.WriteInteger(s, "LOGSmtpPort", c.LOGSmtpPort);
    ok &= ini.WriteBool(s, "LOGDeleteAfterSend", c.LOGDeleteAfterSend);
    ok &= ini.WriteBool(s, "LOGDebugMode", c.LOGDebugMode);
    ok &= ini.WriteBool(s, "DontUseUrgentServer", c.DontUseUrgentServer);
    ok &= ini.WriteInteger(s, "LOGDebugModeDev", c.LOGDebugModeDev);
    ok &= ini.WriteBool(s, "LOGSendLogToMail", c.LOGSendLogToMail);
    ok &= ini.WriteInteger(s, "CfgUpdateNPort", c.CfgUpdateNPort);
    ok &= ini.WriteInteger(s, "ErrLogSize", c.ErrLogSize);
    ok &= ini.WriteBool(s, "CfgUpdateRunAlways", runAlways);
    ok &= ini.WriteInteger(s, "CfgUpdateDays", days);
    ok &= ini.WriteDate(s, "CfgDateLastUpdate", 0.0);
    ok &= ini.WriteBool(s, "CfgQueryRebootAfterUpdate", f.QueryRebootAfterUpdate);
    ok &= ini.WriteBool(s, "CfgRebootAfterUpdate", f.RebootAfterUpdate);
    ok &= ini.WriteBool(s, "CfgForceRebootAfterUpdate", f.ForceRebootAfterUpdate);
    ok &= ini.WriteBool(s, "CfgForceIfHungRebootAfterUpdate", f.ForceIfHungRebootAfterUpdate);
    ok &= ini.WriteBool(s, "CfgRegistryKeyImporter", f.RegistryKeyImporter);
    ok &= ini.WriteBool(s, "CfgOcxDllRegistrator", f.OcxDllRegistrator);
    ok &= ini.WriteBool(s, "CfgDeleteFileFromApplication", f.DeleteFileFromApplication);
    ok &= ini.WriteBool(s, "CfgDeleteAllDataBeforeUpdate", f.DeleteAllDataBeforeUpdate);
    ok &= ini.WriteBool(s, "CfgCreateIconToLocalComputer", f.CreateIconToLocalComputer);
    ok &= ini.WriteString(s, "CfgUrgentSeverGUID", c.CfgUrgentSeverGUID);
    ok &= ini.WriteBool(s, "CfgFullUnistall", f.FullUnistall);
    ok &= ini.WriteBool(s, "CfgUpdateOtherDirectorie", f.UpdateOtherDirectorie);
    if (f.ShowReadmeFileAfterUpdate)
      ok &= ini.WriteString(s, "CfgShowReadmeFileAfterUpdate", c.ReadmeName);
    else
      ok &= ini.DeleteKey(s, "CfgShowReadmeFileAfterUpdate");
    if (!ok) throw std::runtime_error("A value cannot be stored in " + ini.Path());
    if (!ini.Flush()) throw std::runtime_error("Cannot write " + dir + kConnectFileName);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("procedure TfrmVersionIniGenerator.RunInfoSaveToCfg; ") + e.what());
    return Fail(messages_.Text(kMainForm, "msg08"));
  }
}

bool TConsole::CreateInitVerFile(const std::string& runFileField, bool runAlways, int days) {
  if (!cfg_.CfgComplete) return Fail(messages_.Text(kMainForm, "msg09"));
  if (!SetRunFileName(runFileField, kInitFileForm)) return false;
  const std::string dir = InitFileDir();
  if (!platform::DirectoryExists(dir) && !platform::ForceDirectories(dir))
    return Fail(messages_.Text(kMainForm, "msg08"));
  // A set without its connect file is of no use to a new workstation: stop here.
  if (!WriteConnectFile(dir, runAlways, days, TActionFlags{})) return false;
  cfg_.fExeNameApp = runFileName_;
  TVersionInfo info;
  info.header = kDefaultIniHeader;
  info.major = info.minor = info.sub = 0;
  info.preVersion = '\0';
  info.updaterVersion = 0;
  info.remoteDir = VersionNumber{}.ServerDir();
  if (!WriteVersionFile(dir, info, cfg_.fExeNameApp)) return Fail(messages_.Text(kMainForm, "msg14"));
  Notify(Notice::Information, messages_.Text(kMainForm, "msg13"));
  return true;
}

std::string TConsole::Language() const {
  return IniFile(configFile_).ReadString(kLanguageSection, "CfgLangage", "");
}

bool TConsole::SetLanguage(const std::string& name) {
  IniFile ini(configFile_);
  if (!ini.WriteString(kLanguageSection, "CfgLangage", name)) {
    LogError("TfrmUpdateQOR.ChooiseLanguage Cannot write " + configFile_);
    return Fail(messages_.Text(kMainForm, "msg07"));
  }
  cfg_.CfgLangage = name;
  return true;
}

}  // namespace qor::console
