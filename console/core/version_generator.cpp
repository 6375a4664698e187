/*
 * Detects the version published on the FTP server, proposes the next version number, checks a
 * generation request and writes a new version set into the upload directory. DetectVersion must
 * run before Generate, because Generate refuses while state_ is NotRun. DetectVersion fills the
 * state that Generate reads: the number fields, generateEnabled_, previousSigned_,
 * clientCarriedBy_ and previousUpdater_. Generate copies the request and runs CheckRequest, which
 * completes and validates the lists and loads the keys into key_ and carriedKey_. WriteVersionSet
 * then writes the version file, connect file, action lists, latest file, public key, checksum list
 * and signed manifest in that order. ReadServerVersion reads the same server facts without any
 * generator state.
 */
#include "console/core/version_generator.h"

#include <algorithm>
#include <exception>

#include "common/action_files.h"
#include "common/client_support.h"
#include "common/crc32.h"
#include "common/dll_ocx_list.h"
#include "common/error.h"
#include "common/file_lists.h"
#include "common/icon_conf.h"
#include "common/ftp_session.h"
#include "common/ini.h"
#include "common/list_file.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/manifest.h"
#include "common/other_dirs_file.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "common/uninstall_list.h"
#include "console/core/delete_list.h"
#include "console/core/ftp_connect.h"
#include "console/core/list_editors.h"
#include "console/core/server_versions.h"
#include "console/core/upload_filter.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// What ClearWorkFiles takes away: a previous generation's files in the upload directory, and
// the detection's copies in the temp directory.
const std::vector<const char*>& UploadWorkFiles() {
  // The manifest and its signature are on this list so that clearing also drops an earlier signed
  // set. PlannedFiles uses the same list to report which leftovers a generation would delete.
  static const std::vector<const char*> kNames = {kCrcListName, kConsoleLogName, kVersionFileName, kLatestFileName,
                                                  kManifestName, kManifestSignatureName};
  return kNames;
}
const std::vector<const char*>& TempWorkFiles() {
  // Only these names are cleared from the temp directory; DetectVersion downloads the latest and
  // version files there.
  static const std::vector<const char*> kNames = {kCrcListName, kVersionFileName, kLatestFileName};
  return kNames;
}

std::string EmptyListText(const char* box, const char* listFile, const std::string& up, const char* fill,
                          const char* outcome = "every workstation would log the list as not found.") {
  return std::string("\"") + box + "\" is ticked, but its list " + listFile + " is empty or missing in " + up +
         ": " + outcome + " " + fill;
}

// A relative path of a list file: "\sub\file", inside the application directory.
bool IsListPath(const std::string& path) {
  // Both tests must hold: "\bin\a.dll" passes the prefix test, while "bin\a.dll" fails it before
  // IsSafeRelativePath is asked.
  return StartsWith(path, "\\") && IsSafeRelativePath(path);
}

}  // namespace

// Trims, parses into 64 bits and rejects anything outside the int range. For example, " 7 " gives
// 7, while "3000000000" and "7a" give false. *value is left unchanged on failure.
bool VersionFieldToInt(const std::string& text, int* value) {
  long long v = 0;
  if (!ParseInteger(Trim(text), &v) || v < -2147483648LL || v > 2147483647LL) return false;
  *value = static_cast<int>(v);
  return true;
}

// Keeps a reference only, so the console must outlive the generator.
TVersionGenerator::TVersionGenerator(TConsole& console) : console_(console) {}

std::string TVersionGenerator::RemoteDir() const {
  // Built from the text fields as they stand: major "2", minor "0", sub "5" gives
  // "/2.0.5/update/".
  return "/" + major_ + "." + minor_ + "." + sub_ + "/update/";
}

void TVersionGenerator::SetVersionFields(const std::string& major, const std::string& minor,
                                         const std::string& sub) {
  major_ = major;
  minor_ = minor;
  sub_ = sub;
  // Keeps info_.remoteDir in step with every change of the fields, including the error text that
  // DetectVersion sets on failure.
  info_.remoteDir = RemoteDir();
}

void TVersionGenerator::ClearWorkFiles() {
  const std::string up = console_.UploadDir();
  const std::string tmp = console_.TempDir();
  // Each name is deleted in its own directory; the result of DeleteFile is not checked, so absent
  // files do not matter.
  for (const char* name : UploadWorkFiles()) platform::DeleteFile(up + name);
  for (const char* name : TempWorkFiles()) platform::DeleteFile(tmp + name);
}

// Turns the DIR named by a downloaded latest file into version text for the caption. Any
// std::exception is logged and shown as an error notice, and an empty string is returned instead
// of throwing into DetectVersion.
std::string TVersionGenerator::FillEdit(const std::string& latestPath) {
  try {
    return VersionTextOfDir(ReadLatestDir(latestPath));
  } catch (const std::exception& e) {
    LogError(std::string("TfrmVersionIniGenerator.FillEdit ") + e.what());
    console_.Notify(Notice::Error, console_.Msg().Text(kMainForm, "msg22"));
    return {};
  }
}

bool NextVersionAfter(const VersionNumber& v, VersionNumber* next) {
  // Carries like an odometer with base 100. For example, 1.2.99 becomes 1.3.0, 1.99.99 becomes
  // 2.0.0, and 99.99.98 becomes 99.99.99 and stays enabled. A part outside 0..99 returns false
  // without touching *next.
  int major = v.major, minor = v.minor, sub = v.sub;
  if (major >= 100 || minor >= 100 || sub >= 100 || major < 0 || minor < 0 || sub < 0) return false;
  // 99.99.99 is the last number: the window shows the maximum-version message and closes.
  bool enabled = !(major == 99 && minor == 99 && sub == 99);
  if (sub == 99) {
    sub = 0;
    ++minor;
  } else {
    ++sub;
  }
  if (minor == 100) {
    minor = 0;
    ++major;
  }
  // Reached only from 99.99.99, which gives 100.0.0; the number wraps to 1.0.0, and enabled is
  // already false from the check above.
  if (major == 100) {
    enabled = false;
    major = 1;
  }
  *next = VersionNumber{major, minor, sub};
  return enabled;
}

// Warning text for a version that would drop the client carried by the version named in carriedBy;
// WarnClientDropped shows it.
std::string ClientDroppedText(const std::string& carriedBy) {
  const std::string client = platform::ExeName("QORUpdateC");
  return "Version " + carriedBy + " carries " + client + " and this one does not: new workstations take the "
         "client from the version latest names and would get none (\"QORUpdateC not found in ftp.\"). Copy " +
         client + " into the upload directory and generate again.";
}

bool ProposeNumber(const std::optional<VersionNumber>& published, const std::optional<VersionNumber>& highestDir,
                   VersionNumber* next) {
  *next = VersionNumber{1, 0, 0};
  bool enabled = true;
  if (published) enabled = NextVersionAfter(*published, next);
  // NextVersionAfter comes first in the && so it always runs and sets *next, even when the
  // published step was already disabled.
  if (highestDir && !(*highestDir < *next)) enabled = NextVersionAfter(*highestDir, next) && enabled;
  return enabled;
}

// Only directory lines whose name parses as a version count; total lines and files are skipped.
// The maximum is taken with VersionNumber's operator<, and the result is nullopt when no directory
// qualifies.
std::optional<VersionNumber> HighestVersionDir(const std::vector<std::string>& rootListing) {
  std::optional<VersionNumber> highest;
  for (const auto& line : rootListing) {
    VersionNumber v;
    if (IsTotalLine(line) || !IsDirectoryLine(line) || !ParseVersionText(FileNameOfLine(line), &v)) continue;
    if (!highest || *highest < v) highest = v;
  }
  return highest;
}

bool TVersionGenerator::NextVersionNumber(const std::string& versionFile) {
  try {
    if (!platform::FileExists(versionFile)) return false;
    const VersionNumber v = ReadVersionNumber(versionFile);
    previousUpdater_ = ReadUpdaterVersion(versionFile);
    if (v.major >= 100 || v.minor >= 100 || v.sub >= 100 || v.major < 0 || v.minor < 0 || v.sub < 0) return false;
    VersionNumber next;
    if (!NextVersionAfter(v, &next)) generateEnabled_ = false;
    SetVersionFields(std::to_string(next.major), std::to_string(next.minor), std::to_string(next.sub));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TVersionGenerator::DetectVersion(bool clearWorkFiles) {
  const Messages& msg = console_.Msg();
  // Every call starts from scratch: no state, number 1.0.0, updater 0 and no client carrier.
  // Generation is only possible once an application is chosen and its configuration is complete.
  state_ = DetectState::NotRun;
  generateEnabled_ = !console_.CurrentApplication().empty();
  SetVersionFields("1", "0", "0");
  previousUpdater_ = 0;
  clientCarriedBy_.clear();
  if (!generateEnabled_ || !console_.CfgComplete()) {
    generateEnabled_ = false;
    return Fail(ErrorKind::Configuration, msg.Text(kMainForm, "msg09"));
  }
  // Clearing before connecting means stale work files are gone even when the server cannot be
  // reached.
  if (clearWorkFiles) ClearWorkFiles();
  previousSigned_ = false;
  FtpSession ftp;
  AttachDebugTrace(ftp, console_);
  bool failed = false;
  // Stays Connection unless the caught error, taken while disconnected, names another kind.
  ErrorKind reached = ErrorKind::Connection;  // why the server could not be asked
  std::string why;
  try {
    ftp.Connect(console_.ServerOptions());
    if (clearWorkFiles) ClearWorkFiles();
    // Only a latest file that is really missing means an empty account; one that is listed
    // but cannot be read must not make the numbering start again at 1.0.0.
    bool listed = false;
    // The root is listed once; the same listing answers both whether latest exists and which
    // version directory is highest.
    const std::vector<std::string> root = ftp.List();
    for (const auto& line : root)
      if (!IsTotalLine(line) && !IsDirectoryLine(line) && FileNameOfLine(line) == kLatestFileName)
        listed = true;
    const std::optional<VersionNumber> highest = HighestVersionDir(root);
    // Three cases: no latest but version directories, which proposes above the highest directory;
    // an empty account (NoVersion, which keeps 1.0.0); or a published latest file, which is
    // followed to its directory.
    if (!listed && highest) {
      // Version directories without a latest file (it was lost, or nothing was published
      // yet): the number goes above them.
      caption_ = "No latest file on the server; highest version directory: " + highest->Text();
      state_ = DetectState::Detected;
      VersionNumber next;
      if (!ProposeNumber(std::nullopt, highest, &next)) generateEnabled_ = false;
      SetVersionFields(std::to_string(next.major), std::to_string(next.minor), std::to_string(next.sub));
    } else if (!listed) {
      caption_ = msg.Text(kGeneratorForm, "msg11");
      state_ = DetectState::NoVersion;
    } else {
      const std::string latest = console_.TempDir() + kLatestFileName;
      ftp.Get(kLatestFileName, latest);
      const std::string text = FillEdit(latest);
      caption_ = msg.Text(kGeneratorForm, "msg08") + ": " + text;
      const std::string dir = ReadLatestDir(latest);
      // The throw lands in the catch below. Because state_ is still NotRun there, detection ends
      // Failed rather than restarting at 1.0.0.
      if (dir.empty()) throw Error("latest file without DIR");
      // Returns to the root first, so the DIR from the latest file is always resolved from the
      // top.
      ftp.ChangeDir("/");
      ftp.ChangeDir(dir);
      // In the published directory, a manifest found case-insensitively marks the previous version
      // as signed. The client's exact file name records which version carried it, for
      // WarnClientDropped.
      for (const auto& line : ftp.List()) {
        if (IsTotalLine(line) || IsDirectoryLine(line)) continue;
        if (SameText(FileNameOfLine(line), kManifestName)) previousSigned_ = true;
        if (FileNameOfLine(line) == platform::ExeName("QORUpdateC")) clientCarriedBy_ = VersionTextOfDir(dir);
      }
      ftp.Get(kVersionFileName, console_.TempDir() + kVersionFileName);
      // NextVersionNumber validates the file and records the updater version. ProposeNumber then
      // replaces its number, so a version directory above the published one still raises the
      // proposal.
      if (NextVersionNumber(console_.TempDir() + kVersionFileName)) {
        state_ = DetectState::Detected;
        VersionNumber next;
        const VersionNumber published = ReadVersionNumber(console_.TempDir() + kVersionFileName);
        if (!ProposeNumber(published, highest, &next)) generateEnabled_ = false;
        SetVersionFields(std::to_string(next.major), std::to_string(next.minor), std::to_string(next.sub));
      } else {
        SetVersionFields(kVersionFieldError, kVersionFieldError, kVersionFieldError);
        state_ = DetectState::Failed;
        failed = true;
        // failed makes the method return false after disconnecting; the field error text stays
        // visible in the number fields.
        Fail(ErrorKind::Other, msg.Text(kGeneratorForm, "msg10"));
      }
    }
  } catch (const std::exception& e) {
    LogError(std::string("TfrmVersionIniGenerator.DetectVersion - ") + e.what());
    caption_ = msg.Text(kGeneratorForm, "msg11");
    // Only an error before any state was chosen marks detection Failed; the caption already says
    // no version was found.
    if (state_ == DetectState::NotRun) {
      state_ = DetectState::Failed;
      failed = true;
      Fail(ErrorOf(e).Prefixed(msg.Text(kGeneratorForm, "msg10") + " "));
    }
    // Error kind and text are kept only when the session is down, because then they explain why
    // the server was not reached.
    if (!ftp.Connected()) {
      reached = ErrorOf(e, ErrorKind::Connection).kind();
      why = e.what();
    }
  }
  // A session lost at any point, even after a Failed state, ends as Unreachable with generation
  // disabled.
  if (ftp.Connected()) {
    ftp.Disconnect();
  } else {
    generateEnabled_ = false;
    state_ = DetectState::Unreachable;
    // The server's own answer tells a wrong password from a dead server.
    return Fail(reached, msg.Text(kGeneratorForm, "msg12") + (why.empty() ? "" : " (" + why + ")"));
  }
  if (failed) {
    generateEnabled_ = false;
    return false;
  }
  // Reached when NextVersionAfter or ProposeNumber disabled generation, meaning the numbering
  // limit was hit; detection itself succeeded and state_ stays Detected.
  if (!generateEnabled_)
    return Fail(ErrorKind::Other, msg.Text(kGeneratorForm, "msg06") + " \r" + msg.Text(kGeneratorForm, "msg07"));
  return true;
}

// The icon flag is set when the icon file has any section besides the programs section, compared
// case-insensitively. Uninstall depends only on its file existing; other directories need at least
// one section. All other flags pass through unchanged.
TActionFlags TVersionGenerator::PresetFlags(TActionFlags f) const {
  const std::string up = console_.UploadDir();
  f.CreateIconToLocalComputer = false;
  if (platform::FileExists(up + kIconConfFile))
    for (const auto& s : IniFile(up + kIconConfFile).Sections())
      if (!SameText(s, kIconProgramsSection)) f.CreateIconToLocalComputer = true;
  f.FullUnistall = platform::FileExists(up + kUninstallListFile);
  f.UpdateOtherDirectorie =
      platform::FileExists(up + kOtherDirsFile) && !IniFile(up + kOtherDirsFile).Sections().empty();
  return f;
}

std::string TVersionGenerator::DefaultRunFile() const {
  // The run file comes from the version file in the upload directory, or kDefaultRunFile.
  return ReadRunFileName(console_.UploadDir() + kVersionFileName, kDefaultRunFile);
}

bool TVersionGenerator::RunInfoSaveToCfg(bool runAlways, int days) {
  try {
    // The lock is held until return, across the write and the reload.
    const platform::WaitingFileLock lock(console_.ConfigLockFile());
    if (!lock.Locked()) throw Error(ErrorKind::LocalFile, "Cannot lock " + console_.ConfigFile());
    IniFile ini(console_.ConfigFile());
    ini.SetOwnerOnly(true);  // scrambled passwords
    // Without auto-flush the three values reach the file in the single Flush below, under the
    // lock.
    ini.SetAutoFlush(false);
    const std::string& s = console_.CurrentApplication();
    WriteConnectValue(ini, s, &ConnectSettings::CfgUpdateRunAlways, runAlways);
    WriteConnectValue(ini, s, &ConnectSettings::CfgUpdateDays, days);
    // Resets the last-update date to 0.0 alongside the run choice.
    WriteConnectValue(ini, s, &ConnectSettings::CfgDateLastUpdate, 0.0);
    if (!ini.Flush()) throw Error(ErrorKind::LocalFile, "Cannot write " + console_.ConfigFile());
    // The result is that of reloading the configuration. Generate only shows a notice when this
    // returns false; it does not stop.
    return console_.LoadCfg();
  } catch (const std::exception& e) {
    LogError(std::string("procedure TfrmVersionIniGenerator.RunInfoSaveToCfg; ") + e.what());
    return false;
  }
}

// Writes the registry, delete and DLL/OCX lists in that order. The first write that fails stops
// the rest and reports that file's path.
bool TVersionGenerator::WriteLists(const GenerateRequest& r) {
  const std::string up = console_.UploadDir();
  const TActionFlags& f = r.flags;
  // An unchecked list leaves its file as it is; a checked one has entries (CompleteLists).
  auto save = [&](bool option, const char* name, const std::vector<std::string>& lines) {
    return !option || WriteListFile(up + name, lines);
  };
  std::vector<std::string> dll;
  for (const auto& [path, mask] : r.dllOcxList) dll.push_back(FormatDllOcxLine({path, mask}));
  if (!save(f.RegistryKeyImporter, kRegImpListFile, r.registryList)) return Fail(ErrorKind::LocalFile, "Cannot write " + up + kRegImpListFile);
  if (!save(f.DeleteFileFromApplication, kDelFileListFile, r.deleteList)) return Fail(ErrorKind::LocalFile, "Cannot write " + up + kDelFileListFile);
  if (!save(f.OcxDllRegistrator, kDllOcxListFile, dll)) return Fail(ErrorKind::LocalFile, "Cannot write " + up + kDllOcxListFile);
  return true;
}

bool TVersionGenerator::WriteCheckSumList() {
  try {
    const std::string up = console_.UploadDir();
    const TUploadFilter filter(up, console_.ExcludePatterns());
    // The manifest covers the checksum list, so the list cannot cover the manifest.
    const std::string manifest = up + kManifestName, signature = up + kManifestSignatureName;
    // The filter passes only entries that are neither the manifest nor its signature and that the
    // upload filter carries.
    WriteCRC32List(up, onChecksumProgress, [&](const std::string& entry) {
      return entry != manifest && entry != signature && filter.Carried(entry);
    });
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TfrmVersionIniGenerator.btnGenerateClick - CRC log creating failed. ") + e.what());
    return Fail(ErrorOf(e, ErrorKind::LocalFile).Prefixed(console_.Msg().Text(kGeneratorForm, "msg18") + " "));
  }
}

// Fills each ticked but empty list of the request from its stored file in the upload directory, so
// r is changed. It then refuses any ticked list that is still empty, and the icon, uninstall and
// other-directory options whose files hold nothing.
bool TVersionGenerator::CompleteLists(GenerateRequest& r) {
  const std::string up = console_.UploadDir();
  const TActionFlags& f = r.flags;
  std::string error;
  if (f.RegistryKeyImporter && r.registryList.empty() && !LoadRegImpList(up, &r.registryList, &error))
    return Fail(ErrorKind::LocalFile, error);
  if (f.OcxDllRegistrator && r.dllOcxList.empty()) {
    std::vector<DllOcxEntry> dll;
    if (!LoadDllOcxList(up, &dll, &error)) return Fail(ErrorKind::LocalFile, error);
    // Entries become (path, osMask) pairs, the form that WriteLists formats back into lines.
    for (const auto& e : dll) r.dllOcxList.emplace_back(e.path, e.osMask);
  }
  if (f.DeleteFileFromApplication && r.deleteList.empty()) {
    TDeleteList stored(up);
    if (!stored.Load()) return Fail(stored.LastError());
    r.deleteList = stored.Entries();
  }
  if (f.RegistryKeyImporter && r.registryList.empty())
    return Fail(ErrorKind::Usage, EmptyListText("Registry key importer", kRegImpListFile, up,
                "Add the .reg files in the registry-file editor (command line: --reg-file NAME.reg), or untick "
                "the box (leave out --registry-import)."));
  if (f.OcxDllRegistrator && r.dllOcxList.empty())
    return Fail(ErrorKind::Usage, EmptyListText("Register ocx, dll library", kDllOcxListFile, up,
                "Add the libraries in the DLL/OCX editor (command line: --dll-ocx \\PATH[|MASK]), or untick the "
                "box (leave out --dll-ocx-register)."));
  if (f.DeleteFileFromApplication && r.deleteList.empty())
    return Fail(ErrorKind::Usage, EmptyListText("Delete files/dir after update", kDelFileListFile, up,
                "Add the files in the delete-list editor (command line: --delete-file PATH, or \"delete add\"), or "
                "untick the box (leave out --delete-list)."));
  // The shortcuts and the uninstall choice are edited in files of their own, never in the request.
  if (f.CreateIconToLocalComputer &&
      (!platform::FileExists(up + kIconConfFile) || IconSections(IniFile(up + kIconConfFile)).empty()))
    return Fail(ErrorKind::Usage, EmptyListText("Create icon (desktop etc.)", kIconConfFile, up,
                "Add the shortcuts in the icon creator (command line: icon add NAME --target \\PATH ...), or "
                "untick the box (--no-create-icon).", "the workstations would create no shortcut."));
  if (f.FullUnistall && ReadUninstallList(up + kUninstallListFile).empty())
    return Fail(ErrorKind::Usage, EmptyListText("Full uninstall from remote pc", kUninstallListFile, up,
                "Tick the computers in the remote-uninstall window (command line: uninstall --computer ID), or "
                "untick the box (--no-full-uninstall).", "no workstation would uninstall."));
  if (f.UpdateOtherDirectorie && OtherDirsFile(up + kOtherDirsFile).Threads().empty())
    return Fail(ErrorKind::Usage, EmptyListText("Update other directories", kOtherDirsFile, up,
                "Add an update thread in the other-directories editor (command line: \"otherdir thread add\"), or "
                "untick the box (leave out --update-other-dirs)."));
  return true;
}

// Lists what Generate would write, in the same order, starting with the configuration file. Any
// existing work file that is not rewritten is listed as deleted. For example, an old manifest in
// the upload directory with no signing key set appears under deleted.
FilePlan TVersionGenerator::PlannedFiles(const GenerateRequest& r) const {
  const std::string up = console_.UploadDir();
  const TActionFlags& f = r.flags;
  // A signing key adds the public key, the manifest and its signature to the written files.
  const bool signs = SigningKeySet(console_);
  FilePlan plan;
  plan.written.push_back(console_.ConfigFile());  // the run choice in the shortcut's section
  for (const char* name : {kVersionFileName, kConnectFileName}) plan.written.push_back(up + name);
  if (f.RegistryKeyImporter) plan.written.push_back(up + kRegImpListFile);
  if (f.DeleteFileFromApplication) plan.written.push_back(up + kDelFileListFile);
  if (f.OcxDllRegistrator) plan.written.push_back(up + kDllOcxListFile);
  plan.written.push_back(up + kLatestFileName);
  if (signs) plan.written.push_back(up + kPublicKeyName);
  if (r.createCrcLog) plan.written.push_back(up + kCrcListName);
  if (signs)
    for (const char* name : {kManifestName, kManifestSignatureName}) plan.written.push_back(up + name);
  auto deleted = [&](const std::string& path) {
    // A path listed as written is never also reported as deleted.
    if (platform::FileExists(path) && std::find(plan.written.begin(), plan.written.end(), path) == plan.written.end())
      plan.deleted.push_back(path);
  };
  for (const char* name : UploadWorkFiles()) deleted(up + name);
  for (const char* name : TempWorkFiles()) deleted(console_.TempDir() + name);
  return plan;
}

// Runs every check that needs no writing to the upload directory, in order: directory, lists, list
// entries, days, file names, keys, new client, run file. It changes r and sets the console's run
// file name.
bool TVersionGenerator::CheckRequest(GenerateRequest& r) {
  const Messages& msg = console_.Msg();
  const std::string up = console_.UploadDir();
  if (!platform::DirectoryExists(up)) return Fail(ErrorKind::LocalFile, "Upload directory " + up + " does not exist.");
  if (!CompleteLists(r)) return false;
  // The lists go to every workstation: refuse entries that would leave the application
  // directory, or take the workstations' own files, before anything is written.
  for (const auto& e : r.registryList)
    if (!IsSafeFileName(e)) return Fail(ErrorKind::Usage, std::string("Invalid registry file name in list ") + kRegImpListFile + ": " + e);
  for (const auto& [path, mask] : r.dllOcxList)
    if (!IsListPath(path)) return Fail(ErrorKind::Usage, std::string("Invalid path in DLL/OCX list ") + kDllOcxListFile + ": " + path);
  for (auto& e : r.deleteList) {
    const Result<std::string> entry = DeleteListEntryOf(e);
    if (!entry) return Fail(entry.error());
    // Each delete entry is replaced by the form DeleteListEntryOf returns; any entry it refuses
    // stops the check.
    e = *entry;
  }
  // Zero days is accepted; only negative values are refused.
  if (r.days < 0) return Fail(ErrorKind::Usage, "Invalid days value: " + std::to_string(r.days));
  if (!CheckFileNames()) return false;
  // A key that cannot sign must stop generation before anything is written.
  if (!LoadKeys(r)) return false;
  // A new client must be in the upload directory.
  const std::string client = platform::ExeName("QORUpdateC");
  if (r.newClient && !platform::FileExists(up + client))
    return Fail(ErrorKind::LocalFile, msg.Text(kGeneratorForm, "msg02") + " " + client + " " +
                msg.Text(kGeneratorForm, "msg03") + " " + "\n" + msg.Text(kGeneratorForm, "msg04"));
  // Run file.
  if (!console_.SetRunFileName(r.runFile)) return Fail(console_.LastError());
  // Drops the first character of the stored run name before joining. For example, "\bin\app.exe"
  // becomes the upload directory plus "bin\app.exe" in native form.
  const std::string runFile = up + platform::NativePath(console_.RunFileName().substr(1));
  if (!platform::FileExists(runFile))
    return Fail(ErrorKind::LocalFile, "Run file " + runFile + " is not in the upload directory: copy the application there "
                "or correct the run file name.");
  return true;
}

// Refuses until DetectVersion has run. Checks on a copy of the request, records the run choice,
// validates the header and number fields, fills info_, and lets WriteVersionSet do the writing.
bool TVersionGenerator::Generate(const GenerateRequest& request) {
  const Messages& msg = console_.Msg();
  if (state_ == DetectState::NotRun) return Fail(ErrorKind::Other, "The server's version was not detected.");
  if (!generateEnabled_)
    return LastError().text().empty() ? Fail(ErrorKind::Connection, msg.Text(kGeneratorForm, "msg12")) : false;
  GenerateRequest r = request;
  if (!CheckRequest(r)) return false;
  const std::string up = console_.UploadDir();
  // Run information.
  if (!RunInfoSaveToCfg(r.runAlways, r.days))
    console_.Notify(Notice::Error, msg.Text(kGeneratorForm, "msg01"));
  TCfg& cfg = console_.Cfg();
  // Takes the name that SetRunFileName accepted in CheckRequest.
  cfg.fExeNameApp = console_.RunFileName();
  // 4.-7. Version record.
  if (Trim(r.header).empty()) return Fail(ErrorKind::Usage, kFillIniHeader);
  if (major_.empty()) return Fail(ErrorKind::Usage, kFillMajorVersion);
  if (minor_.empty()) return Fail(ErrorKind::Usage, kFillMinorVersion);
  if (sub_.empty()) return Fail(ErrorKind::Usage, kFillSubVersion);
  info_.header = r.header;
  // Converts the fields as they now stand, which may have been edited after detection; " 3 "
  // becomes 3, and "3a" stops generation.
  for (auto [field, target] : {std::pair{&major_, &info_.major}, std::pair{&minor_, &info_.minor},
                               std::pair{&sub_, &info_.sub}})
    if (!VersionFieldToInt(*field, target)) return Fail(ErrorKind::Usage, "'" + *field + "' is not a valid integer value");
  info_.remoteDir = RemoteDir();
  info_.preVersion = '\0';
  // One above the previous updater version when a new client is brought. For example, 4 becomes 5;
  // with no version file read it starts from 0.
  info_.updaterVersion = previousUpdater_ + (r.newClient ? 1 : 0);
  // From here on the upload directory changes: a step that fails takes the whole set away,
  // so no half-made version can be uploaded.
  if (WriteVersionSet(r)) return true;
  // Removes the files that make up the version record: latest, version, connect, checksum list,
  // manifest and signature.
  for (const char* name : {kLatestFileName, kVersionFileName, kConnectFileName, kCrcListName, kManifestName,
                           kManifestSignatureName})
    platform::DeleteFile(up + name);
  return false;
}

// Clears the keys first, so a refusal never leaves a key from an earlier request. Unsigned
// generation is allowed only without --carry-key. With a signing key, the carried public key
// defaults to the signing key's own PEM.
bool TVersionGenerator::LoadKeys(const GenerateRequest& r) {
  key_.reset();
  carriedKey_.clear();
  if (!SigningKeySet(console_)) {
    if (!r.carryKeyFile.empty())
      return Fail(ErrorKind::Configuration, "A version that brings a new public key must be signed by the current "
                  "one: set SigningKeyFile to the current key, generate with --carry-key, and switch SigningKeyFile "
                  "to the new key once that version is published.");
    return true;
  }
  // A workstation's client from before signed versions counts the manifest and its signature
  // as files the checksum list does not know and refuses the version; the first signed
  // version on a server of unsigned ones must bring the client that knows them.
  if (state_ == DetectState::Detected && !previousSigned_ && !r.newClient)
    return Fail(ErrorKind::Configuration, "The first signed version after unsigned ones must bring a new " +
                platform::ExeName("QORUpdateC") + " (tick \"You have new version QORUpdateC program?\", or "
                "--new-client on the command line, with this build's client in the upload directory): the "
                "workstations' clients from before signed versions refuse a signed version.");
  Result<SigningKey> key = LoadSigningKey(console_);
  if (!key) return Fail(key.error());
  key_ = *key;
  carriedKey_ = key_->publicPem;
  if (!r.carryKeyFile.empty()) {
    Result<std::string> carried = ReadPublicKeyFile(r.carryKeyFile, "--carry-key");
    if (!carried) return Fail(carried.error());
    // The carried key replaces the default, so a version can publish a new key while being signed
    // by the current one.
    carriedKey_ = *carried;
  }
  return true;
}

// Without a key, any signature left from earlier is removed and a warning shown, and generation
// still succeeds. With a key, a signing failure is logged and stops generation.
bool TVersionGenerator::WriteSignature() {
  const std::string up = console_.UploadDir();
  if (!key_) {
    // Whatever an earlier generation signed no longer describes this version.
    RemoveSignature(up);
    console_.Notify(Notice::Warning, console_.Msg().Text(kGeneratorForm, "msg19"));
    return true;
  }
  const Status signedNow = SignUploadDir(console_, *key_, onChecksumProgress);
  if (!signedNow) {
    LogError("TfrmVersionIniGenerator.btnGenerateClick - " + signedNow.error().text());
    return Fail(signedNow.error());
  }
  return true;
}

bool TVersionGenerator::CheckFileNames() {
  const std::string up = console_.UploadDir();
  std::vector<std::string> all;
  std::uint64_t total = 0;
  const TUploadFilter filter(up, console_.ExcludePatterns());
  if (!filter.List(&all, nullptr, &total)) return Fail(ErrorKind::LocalFile, "Cannot list the upload directory " + up);
  for (const std::string& entry : all) {
    // Entries from the filter begin with the upload directory, so cutting its length leaves the
    // relative path.
    const std::string rel = entry.substr(up.size());
    for (const std::string& name : SplitText(rel, platform::PathDelim())) {
      // Listings, INI values and list lines lose surrounding blanks and quotes, or break
      // at a line end: such a file would never reach a workstation as it is.
      const bool bad = !name.empty() && (name.front() == ' ' || name.back() == ' ' ||
                                         name.find_first_of("\"\r\n") != std::string::npos);
      if (bad)
        return Fail(ErrorKind::Other, "File name \"" + rel + "\" cannot be published (a leading or trailing blank, a "
                    "double quote or a line break): rename it in the upload directory.");
    }
  }
  return true;
}

// New workstations take the client from the version latest names: a version without it,
// after one that had it, leaves every new installation without a client.
void TVersionGenerator::WarnClientDropped() const {
  const std::string client = platform::ExeName("QORUpdateC");
  // Warns only when the previous version carried the client and the upload directory no longer has
  // it.
  if (clientCarriedBy_.empty() || platform::FileExists(console_.UploadDir() + client)) return;
  console_.Notify(Notice::Warning, ClientDroppedText(clientCarriedBy_));
}

void TVersionGenerator::WarnFlagsNotCarriedOut() const {
  // Reads back the connect file just written, so the warning matches what the version really sets.
  const ConnectSettings written = qor::ConnectFile(console_.UploadDir()).Read();
  for (const auto flag : FlagsNotCarriedOut())
    if (written.*flag)
      console_.Notify(Notice::Warning, std::string("The version sets ") + ConnectKeyOf(flag).name +
                                           ", which the workstations' client does not carry out yet: "
                                           "it only logs that it did not.");
}

bool TVersionGenerator::WriteVersionSet(const GenerateRequest& r) {
  const Messages& msg = console_.Msg();
  const std::string up = console_.UploadDir();
  TCfg& cfg = console_.Cfg();
  // 8. Version file (latest comes once the rest of the set is written).
  if (!WriteVersionFile(up, info_, cfg.fExeNameApp)) return Fail(ErrorKind::LocalFile, "Error creating version file.");
  // Deleting now means a failure in a later step leaves no stale latest file naming the new
  // version.
  platform::DeleteFile(up + kLatestFileName);
  // 9.
  console_.Notify(Notice::Information, msg.Text(kGeneratorForm, "msg17"));
  // 10.-11. Connect file.
  TActionFlags flags = r.flags;
  // A readme flag without a name is turned off, both in the connect file and in the
  // configuration's ReadmeName.
  if (flags.ShowReadmeFileAfterUpdate && r.readmeName.empty()) flags.ShowReadmeFileAfterUpdate = false;
  cfg.ReadmeName = flags.ShowReadmeFileAfterUpdate ? r.readmeName : std::string();
  // Without its own connect file the version would carry an older one (other flags):
  // stop instead of publishing it.
  if (!console_.WriteConnectFile(up, r.runAlways, r.days, flags)) return Fail(console_.LastError());
  WarnFlagsNotCarriedOut();
  WarnClientDropped();
  // 12. Action lists.
  GenerateRequest lists = r;
  lists.flags = flags;
  // WriteLists gets the same adjusted flags as the connect file.
  if (!WriteLists(lists)) return false;
  // The latest file travels with the version, so the checksum list must cover it.
  if (!WriteLatestFile(up, info_)) return Fail(ErrorKind::LocalFile, "Error creating latest file.");
  // The public key goes in before the checksum list, which covers it like any file.
  if (key_) {
    // Writes carriedKey_, which may differ from the key that signs this version.
    const Status written = WritePublicKey(up, carriedKey_);
    if (!written) return Fail(written.error());
  }
  // 13. Checksum list.
  if (r.createCrcLog && !WriteCheckSumList()) return false;
  // Last: the signed manifest over everything above.
  return WriteSignature();
}

// Reads the server's published version without changing any generator state. The temp copies are
// deleted before connecting and again on every way out. If the server was reached but reading
// failed, the error is prefixed msg10; if it was never reached, msg12.
Result<ServerVersion> ReadServerVersion(TConsole& console) {
  ServerVersion out;
  if (!console.CfgComplete()) return Error(ErrorKind::Configuration, console.Msg().Text(kMainForm, "msg09"));
  const std::string latest = console.TempDir() + kLatestFileName;
  const std::string version = console.TempDir() + kVersionFileName;
  FtpSession ftp;
  AttachDebugTrace(ftp, console);
  try {
    if (!platform::DirectoryExists(console.TempDir())) platform::ForceDirectories(console.TempDir());
    platform::DeleteFile(latest);
    platform::DeleteFile(version);
    ftp.Connect(console.ServerOptions());
    const std::vector<std::string> root = ftp.List();
    for (const auto& line : root)
      if (!IsTotalLine(line) && !IsDirectoryLine(line) && FileNameOfLine(line) == kLatestFileName)
        out.exists = true;
    out.highestDir = HighestVersionDir(root);
    if (out.exists) {
      ftp.Get(kLatestFileName, latest);
      out.dir = ReadLatestDir(latest);
      if (out.dir.empty()) throw Error("latest file without DIR");
      ftp.ChangeDir("/");
      ftp.ChangeDir(out.dir);
      ftp.Get(kVersionFileName, version);
      out.number = ReadVersionNumber(version);
      out.updater = ReadUpdaterVersion(version);
      out.runFile = ReadRunFileName(version);
      const std::string client = platform::ExeName("QORUpdateC");
      // The version counts as carrying the client only if its directory lists the client under its
      // exact file name.
      for (const auto& line : ftp.List())
        if (!IsTotalLine(line) && !IsDirectoryLine(line) && FileNameOfLine(line) == client) out.carriesClient = true;
    }
    ftp.Disconnect();
  } catch (const std::exception& e) {
    LogError(std::string("ReadServerVersion - ") + e.what());
    const Error failure =
        ErrorOf(e).Prefixed(console.Msg().Text(kGeneratorForm, ftp.Connected() ? "msg10" : "msg12") + " ");
    ftp.Disconnect();
    platform::DeleteFile(latest);
    platform::DeleteFile(version);
    return failure;
  }
  platform::DeleteFile(latest);
  platform::DeleteFile(version);
  return out;
}

}  // namespace qor::console
