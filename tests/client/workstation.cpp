/*
 * Gives each client test a disposable workstation: a temporary root holding an emulated machine,
 * an application directory with a copy of the built client, and a backup directory, all tied to a
 * loopback FTP server that a second workstation can share. Publish and SignVersion lay out version
 * directories under the server home. StartClientWith and RunClientWith launch the copied client
 * with per-run environment variables and optional output redirection. The started.txt, witness,
 * ini and hash helpers let a test inspect what a run left behind. The destructor removes services
 * registered from this root, then deletes the whole tree.
 */
#include "workstation.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/crc32.h"
#include "common/crypt_pass.h"
#include "common/ini.h"
#include "common/manifest.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace fs = std::filesystem;

namespace qor::test {

std::string AppName() { return "app" + platform::ExeSuffix(); }

// The bytes are carried over unchanged as char8_t, so std::filesystem reads them as UTF-8 instead
// of the narrow locale encoding.
fs::path U8(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

static std::string FromU8(const std::u8string& s) { return std::string(s.begin(), s.end()); }

void SetTestEnv(const std::string& name, const std::string& value) {
  if (!platform::SetEnvironmentValue(name, value)) throw std::runtime_error("cannot set " + name);
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(U8(path).parent_path());
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  out << text;
  // A stream that could not be opened is also failed here, so a failed open throws too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file yields "": inserting an empty buffer only sets failbit on ss, and str() stays
// empty.
std::string ReadText(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string BuiltProgram(const std::string& name) { return ReadText(std::string(QOR_BIN_DIR) + "/" + name); }

std::string Workstation::ClientBinary() { return std::string(QOR_BIN_DIR) + "/" + platform::ExeName("QORUpdateC"); }

Workstation::Workstation(bool tls, const std::string& appDir, const std::string& backupDir) {
  MakeDirectories("", appDir, backupDir);
  server_ = std::make_shared<FtpServerFixture>();
  // MakeDirectories runs first because the server needs serverHome_ before it starts.
  server_->start(serverHome_, tls);
}

// Only the server is shared; machine environment, quiet and capture settings start at their
// defaults.
Workstation::Workstation(Workstation& first) {
  MakeDirectories(first.serverHome_, "work station/app/");
  // The shared_ptr keeps the fixture alive until the last workstation using it is destroyed.
  server_ = first.server_;
}

void Workstation::MakeDirectories(const std::string& serverHome, const std::string& appDir,
                                  const std::string& backupDir) {
  // The trailing delimiter lets every directory below be formed by plain concatenation.
  root_ = platform::IncludeTrailingDelim(platform::MakeTempDirectory("qor-ws-"));
  machine_ = root_ + "machine/";
  appDir_ = root_ + appDir;  // by default with a blank in the path, on purpose
  // An empty serverHome gives this workstation its own server/ below root_.
  serverHome_ = serverHome.empty() ? root_ + "server/" : serverHome;
  backupDir_ = root_ + backupDir;
  for (const auto& d : {machine_, appDir_, serverHome_, backupDir_}) fs::create_directories(U8(d));
  // This is process-wide, so the most recently constructed workstation's machine root is the
  // current one.
  SetTestEnv("QOR_PLATFORM_ROOT", machine_);
  const std::string client = appDir_ + platform::ExeName("QORUpdateC");
  // copy_file without options throws if the target exists; the fresh temporary root rules that
  // out.
  fs::copy_file(U8(ClientBinary()), U8(client));
  // This replaces all permission bits, leaving owner rwx and exec only for group and others.
  fs::permissions(U8(client), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

Workstation::~Workstation() {
  // A listener service still running would outlive its machine (and every later test run).
  // Only this workstation's own: on Windows the service manager is the whole machine's.
  SetTestEnv("QOR_PLATFORM_ROOT", machine_);
  // The match is a case-insensitive substring test, so any service whose image lies below root_
  // counts as this workstation's.
  const std::string own = LowerCase(platform::FilePath(root_));
  for (const std::string& name : platform::ListServices()) {
    const auto image = platform::RegReadString(platform::RegRoot::LocalMachine,
                                               "SYSTEM\\CurrentControlSet\\Services\\" + name, "ImagePath");
    // Services whose ImagePath cannot be read are left alone.
    if (!image || LowerCase(*image).find(own) == std::string::npos) continue;
    if (platform::QueryServiceState(name) == platform::kServiceRunning) platform::StopService(name);
    // The wait is at most 500 polls of 10 ms, about 5 s; a state of -1 also ends it.
    for (int i = 0, state = 0; i < 500 && (state = platform::QueryServiceState(name)) != platform::kServiceStopped &&
                               state != -1;
         ++i)
      platform::SleepMs(10);
    platform::DeleteService(name);
  }
  // Dropping this share destroys the fixture only if no other workstation still holds it.
  server_.reset();
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing on a partly removed tree.
  fs::remove_all(U8(root_), ec);
}

std::string Workstation::AppScript(const std::string& marker) {
#ifdef _WIN32
  // Bytes after the program's image are never loaded: the marker only changes the file.
  static const std::string program = ReadText(std::string(QOR_BIN_DIR) + "/sample_app.exe");
  if (program.empty()) throw std::runtime_error("sample_app.exe is missing");
  return program + "\r\n# " + marker + "\r\n";
#else
  // With arguments "a b" and "c", plain mode records "a b c" while QOR_TEST_ARGV mode records "[a
  // b][c]".
  return "#!/bin/sh\n# " + marker +
         "\nif [ -n \"$QOR_TEST_ARGV\" ]; then for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; "
         "else printf '%s\\n' \"$*\"; fi > \"$(dirname \"$0\")/started.txt\"\n";
#endif
}

platform::Process Workstation::HoldOpen(const std::string& path) {
#ifdef _WIN32
  platform::Process holder = platform::StartProcessArgs({std::string(QOR_BIN_DIR) + "/sample_app.exe", "--hold", path});
#else
  // The path becomes $0 of the inline script, which opens it on descriptor 3; sleep inherits that
  // descriptor through exec.
  platform::Process holder = platform::StartProcessArgs({"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 60", path});
#endif
  // A process start under Wine with a loaded machine can take seconds: wait generously.
  for (int i = 0; i < 3000 && !platform::IsFileInUse(path); ++i) platform::SleepMs(10);
  // The wait above allows up to 3000 polls of 10 ms, about 30 s.
  if (!platform::IsFileInUse(path)) throw std::runtime_error("nobody holds " + path);
  return holder;
}

std::map<std::string, std::string> Workstation::ConnectKeys() const {
  // The password is stored in its CryptPass form, not as plain text.
  return {{"FTPAddress", server_->host()},
          {"FTPPort", std::to_string(server_->port())},
          {"FTPUserName", server_->user()},
          {"FTPPassword", CryptPass(server_->password())},
          {"FTPPassiveMode", "1"},
          {"FTPTransaction", "1"},
          {"tmpHDD", backupDir_},
          {"DontUseUrgentServer", "1"},
          {"CfgUpdateRunAlways", "1"}};
}

static void WriteCfg(const std::string& path, const std::map<std::string, std::string>& keys) {
  IniFile ini(path);
  // With autoflush off, all keys go out in the single Flush, and only that one result is checked.
  ini.SetAutoFlush(false);
  for (const auto& [k, v] : keys) ini.WriteString("UPDATE-CFG", k, v);
  if (!ini.Flush()) throw std::runtime_error("cannot write " + path);
}

void Workstation::WriteConnectFile(const std::map<std::string, std::string>& extra) {
  auto keys = ConnectKeys();
  // Extra entries override the defaults key by key.
  for (const auto& [k, v] : extra) keys[k] = v;
  WriteCfg(appDir_ + "UpdateConnect.ini", keys);
}

void Workstation::NewInstallation(const std::map<std::string, std::string>& extra) {
  WriteConnectFile(extra);
  TVersionInfo info;
  if (!WriteVersionFile(appDir_, info, "\\app")) throw std::runtime_error("version file");
}

void Workstation::Publish(const std::string& version, const std::map<std::string, std::string>& files,
                          const PublishOptions& options) {
  VersionNumber v;
  // Exactly three integers are required, so "1.2" throws.
  if (std::sscanf(version.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.sub) != 3)
    throw std::runtime_error("bad version " + version);
  const std::string rel = v.ServerDir().substr(1);  // "1.2.0/update/"
  const std::string dir = serverHome_ + rel;
  // Clearing removes files left by an earlier Publish of the same version.
  if (options.clearDirectory) fs::remove_all(U8(dir));
  fs::create_directories(U8(dir));
  for (const auto& [path, content] : files) WriteText(dir + path, content);

  TVersionInfo info;
  info.remoteDir = v.ServerDir();
  info.header = "Test version " + version;
  info.major = v.major;
  info.minor = v.minor;
  info.sub = v.sub;
  info.updaterVersion = options.updaterVersion;
  if (!WriteVersionFile(dir, info, options.runFile)) throw std::runtime_error("version file");
  if (!WriteLatestFile(dir, info)) throw std::runtime_error("latest file");
  auto keys = ConnectKeys();
  for (const auto& [k, val] : options.cfg) keys[k] = val;
  WriteCfg(dir + "UpdateConnect.ini", keys);
  // The CRC list is written after the version, latest and connect files already exist in the
  // directory.
  if (options.crcList) WriteCRC32List(dir);
  if (options.makeLatest) {
    // The old root latest is removed first because copy_file throws when the target exists.
    fs::remove(U8(serverHome_ + "latest"));
    fs::copy_file(U8(dir + "latest"), U8(serverHome_ + "latest"));
  }
}

void Workstation::SignVersion(const std::string& version, const std::string& privatePem) {
  // The directory is formed from the text as given, so the version must be written exactly as
  // Publish formatted it, e.g. "1.2.0".
  const std::string dir = serverHome_ + version + "/update/";
  // A previous manifest and signature are removed before the new manifest is built from the
  // directory.
  fs::remove(U8(dir + kManifestName));
  fs::remove(U8(dir + kManifestSignatureName));
  const std::string manifest = FormatManifest(BuildManifest(dir, version));
  const auto signature = platform::SignData(privatePem, manifest);
  if (!signature) throw std::runtime_error("cannot sign " + version);
  WriteText(dir + kManifestName, manifest);
  WriteText(dir + kManifestSignatureName, *signature);
}

// The log is split at each session header, and blocks carrying the unverified note are dropped. If
// any block survives, the whole log is returned, note included; otherwise "". Text before the
// first header is ignored.
std::string Workstation::ErrorsBesidesUnverified() const {
  const std::string block = "---------- Session created on ";
  const std::string log = ErrorLog();
  std::string kept;
  for (std::size_t at = log.find(block); at != std::string::npos;) {
    // Searching from at + 1 skips the header that starts the current block.
    const std::size_t next = log.find(block, at + 1);
    const std::string entry = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (entry.find("installed unverified: this installation holds no key") == std::string::npos) kept += entry;
    at = next;
  }
  return kept.empty() ? std::string() : log;
}

platform::Process Workstation::StartClient(const std::vector<std::string>& args) {
  return StartClientWith({}, args);
}

platform::Process Workstation::StartClientWith(const std::map<std::string, std::string>& env,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> argv{appDir_ + platform::ExeName("QORUpdateC")};
  argv.insert(argv.end(), args.begin(), args.end());
#ifdef _WIN32
  if (quiet_ || !captureFile_.empty()) throw std::runtime_error("no output redirection on Windows");
#else
  // "sh" fills $0, so "$@" is exactly the client's argv; in capture mode $1 is the file, shifted
  // off before exec.
  if (quiet_) argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" >/dev/null 2>&1", "sh"});
  else if (!captureFile_.empty())
    argv.insert(argv.begin(), {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" >>\"$f\" 2>&1", "sh", captureFile_});
#endif
  // The variables go to the child through this process's environment, restored after.
  auto all = machineEnv_;
  for (const auto& [k, v] : env) all[k] = v;
  std::map<std::string, std::string> saved;
  for (const auto& [k, v] : all) {
    const char* old = std::getenv(k.c_str());
    // An unset variable is saved as "", which SetTestEnv treats as removal, so restoring unsets it
    // again.
    saved[k] = old != nullptr ? old : "";
    SetTestEnv(k, v);
  }
  platform::StartOptions options;
  options.workingDirectory = appDir_;
  platform::Process p = platform::StartProcessArgs(argv, options);
  // Restoring after the start is enough because the child took its environment when it was
  // created.
  for (const auto& [k, v] : saved) SetTestEnv(k, v);
  return p;
}

// True while a process has path on its command line (Linux: /proc; elsewhere never).
bool ProcessRuns(const std::string& path) {
  std::error_code ec;
  // Without /proc the error_code ends the loop at once and the result is false.
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string cmdline = ReadText(e.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // The test is a substring match, so a longer path sharing this prefix also counts.
    if (cmdline.find(path) != std::string::npos) return true;
  }
  return false;
}

std::uint64_t Workstation::PartBytes() const {
  std::uint64_t bytes = 0;
  for (const char* part : {"QORdownload.part", "QORdownload2.part"})
    bytes += platform::FileSize(appDir_ + "_$tmp$_/" + part).value_or(0);
  return bytes;
}

Workstation::Result Workstation::RunClient(const std::vector<std::string>& args, int timeoutMs) {
  return RunClientWith({}, args, timeoutMs);
}

Workstation::Result Workstation::RunClientWith(const std::map<std::string, std::string>& env,
                                               const std::vector<std::string>& args, int timeoutMs) {
  platform::Process p = StartClientWith(env, args);
  Result r;
  // A process that failed to start gives exitCode -1 with timedOut false.
  if (!p.Valid()) return r;
  const platform::WaitResult w = p.Wait(timeoutMs);
  if (w == platform::WaitResult::Timeout) {
    p.Kill();
    // After Kill the process is reaped for at most 5 s more.
    p.Wait(5000);
    r.timedOut = true;
    return r;
  }
  r.exitCode = p.ExitCode();
  // The application is started without waiting: give it a moment to record its start, and
  // longer while it is seen running (a loaded machine), so that a late record cannot pass
  // for a start by the next run.
  for (int i = 0; i < 1000 && r.exitCode == 0 && !AppStarted() && platform::FileExists(appDir_ + AppName()) &&
                  (i < 100 || ProcessRuns(appDir_ + AppName()));
       ++i)
    platform::SleepMs(10);
  return r;
}

// 1048576 bytes is the 1 MiB/s limit; the empty value in the destructor removes the variable.
SlowSending::SlowSending() { SetTestEnv("QOR_TEST_FTP_SEND_LIMIT", "1048576"); }
SlowSending::~SlowSending() { SetTestEnv("QOR_TEST_FTP_SEND_LIMIT", ""); }

std::string Workstation::LocalVersion() const {
  const VersionNumber v = ReadVersionNumber(appDir_ + "QORversion.ver");
  return v.Text();
}

std::string Workstation::ReadApp(const std::string& rel) const { return ReadText(appDir_ + rel); }
bool Workstation::AppStarted() const {
  // The shell creates the file before it writes the line: only a whole line is a start.
  const std::string line = ReadApp("started.txt");
  // "a b" without its newline is still being written; "a b\n" counts as a start.
  return !line.empty() && line.back() == '\n';
}
std::string Workstation::StartedArgs() const {
  std::string s = ReadApp("started.txt");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
bool Workstation::WaitAppStarted(int timeoutMs) const {
  // The elapsed time is counted in sleeps rather than measured, and a final check decides the
  // result.
  for (int waited = 0; !AppStarted() && waited < timeoutMs; waited += 10) platform::SleepMs(10);
  return AppStarted();
}
std::string Workstation::WaitStartedArgs(const std::string& expected, int timeoutMs) const {
  for (int waited = 0; StartedArgs() != expected && waited < timeoutMs; waited += 10) platform::SleepMs(10);
  return StartedArgs();
}
bool Workstation::AppRunning() const { return ProcessRuns(appDir_ + AppName()); }
// Clearing stops an earlier run's record from passing for the next start.
void Workstation::ClearStarted() { platform::DeleteFile(appDir_ + "started.txt"); }
std::string Workstation::Witness(const std::string& file) const {
  return ReadText(machine_ + "witness/" + file);
}

int Workstation::CountWitness(const std::string& file, const std::string& text) const {
  const std::string all = Witness(file);
  int n = 0;
  // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
  return n;
}

std::string Workstation::IniValue(const std::string& file, const std::string& section,
                                  const std::string& key) const {
  return IniFile(file).ReadString(section, key, "");
}

void Workstation::SetIniValue(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value) {
  IniFile(file).WriteString(section, key, value);
}

std::vector<std::string> Workstation::BackupsIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing directory ends the loop through the error_code and yields an empty list.
  for (const auto& e : fs::directory_iterator(U8(dir), ec)) {
    const std::string name = FromU8(e.path().filename().u8string());
    if (StartsWith(name, "$QORupdateTEMPDIR$")) names.push_back(name);
  }
  return names;
}

std::map<std::string, std::string> Workstation::TreeHashes(const std::string& dir,
                                                            const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  // Without an error_code this iterator throws when dir is missing.
  for (auto it = fs::recursive_directory_iterator(U8(dir)); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = FromU8(fs::relative(it->path(), U8(dir)).generic_u8string());
    bool skipped = false;
    for (const auto& s : skip)
      if (rel == s || StartsWith(rel, s + "/")) skipped = true;
    if (skipped) {
      // Cutting recursion here keeps the skipped directory's contents from being visited.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      out[rel + "/"] = "dir";
    } else {
      std::uint64_t size = 0;
      const auto sha = platform::FileSha256(FromU8(it->path().u8string()), &size);
      if (!sha) throw std::runtime_error("cannot read " + rel);
      // The hex digest and size are joined with ':', and directories appear under a key with a
      // trailing '/'.
      out[rel] = Sha256Hex(*sha) + ":" + std::to_string(size);
    }
  }
  return out;
}

}  // namespace qor::test
