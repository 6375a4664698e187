// A workstation for the client's tests: its own machine root, an application directory with
// a copy of the real QORUpdateC, and a loopback FTP server whose home is the application
// area. Versions are published the way the console writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/fixtures/servers.h"

namespace qor::test {

// The sample application's file name: "app" here, "app.exe" on Windows.
std::string AppName();
// A path as std::filesystem takes it: the strings of the system are UTF-8 on every platform.
std::filesystem::path U8(const std::string& path);
// Sets a variable for this process and the programs it starts; empty removes it.
void SetTestEnv(const std::string& name, const std::string& value);

struct PublishOptions {
  bool crcList = true;              // write QORcrc32.log
  int updaterVersion = 0;           // VerUpdater
  std::string runFile = "\\" + AppName();  // fExeNameApp
  // Keys written into the version's UpdateConnect.ini besides the connection keys.
  std::map<std::string, std::string> cfg;
  bool makeLatest = true;           // replace the root latest
  bool clearDirectory = true;       // start from an empty version directory
};

inline PublishOptions NoCrcList() {
  PublishOptions o;
  o.crcList = false;
  return o;
}
inline PublishOptions WithCfg(std::map<std::string, std::string> cfg) {
  PublishOptions o;
  o.cfg = std::move(cfg);
  return o;
}

// The loopback server reads its sending limit when it starts: a member of this type placed
// before the workstation makes its server send at most bytesPerSecond (1 MiB/s), so a test
// can act in the middle of a download.
struct SlowSending {
  SlowSending();
  ~SlowSending();
};

class Workstation {
 public:
  // tls: the server speaks explicit TLS only, with its own self-signed certificate.
  // appDir, backupDir: the application directory and the connect file's tmpHDD below the
  // workstation's root.
  explicit Workstation(bool tls = false, const std::string& appDir = "work station/app/",
                       const std::string& backupDir = "backup/");
  // Another workstation of the same application: directories and machine root of its own,
  // the FTP server (and its home) of 'first'.
  explicit Workstation(Workstation& first);
  ~Workstation();

  const std::string& Root() const { return root_; }
  const std::string& AppDir() const { return appDir_; }        // trailing '/'
  const std::string& MachineRoot() const { return machine_; }  // trailing '/'
  const std::string& ServerHome() const { return serverHome_; }
  const std::string& BackupDir() const { return backupDir_; }  // tmpHDD, trailing '/'
  FtpServerFixture& Server() { return *server_; }

  // A small application that records its arguments in started.txt: a shell script here, the
  // sample program (sample_app.exe) on Windows; the marker makes versions differ. The
  // arguments are joined with blanks, or with QOR_TEST_ARGV set each is written in brackets.
  static std::string AppScript(const std::string& marker);
  // Starts a program that holds a file open (for reading, as an indexer or a virus scanner
  // does, without sharing deletion) until it is killed; returns once the file is in use.
  static platform::Process HoldOpen(const std::string& path);

  // Writes the version directory /x.y.z/update/ on the server with the given files
  // (relative paths with '/'), QORversion.ver, UpdateConnect.ini, QORcrc32.log, latest.
  void Publish(const std::string& version, const std::map<std::string, std::string>& files,
               const PublishOptions& options = {});
  // Signs a published version as the console does: QORsha256.log over every file of its
  // directory, and QORsha256.sig by privatePem (PKCS#8).
  void SignVersion(const std::string& version, const std::string& privatePem);
  // The connect file a workstation gets with its first installation.
  void WriteConnectFile(const std::map<std::string, std::string>& extra = {});
  std::map<std::string, std::string> ConnectKeys() const;
  // A new installation: client, connect file, version file 0.0.0 naming \app.
  void NewInstallation(const std::map<std::string, std::string>& extra = {});

  struct Result {
    int exitCode = -1;
    bool timedOut = false;
  };
  // Environment of every client run of this workstation from now on (a machine of its own
  // beside others: QOR_PLATFORM_ROOT, QOR_MACHINE_ADDRESS, ...).
  void SetMachineEnv(const std::string& key, const std::string& value) { machineEnv_[key] = value; }
  // Client output to /dev/null (benchmarks; not on Windows).
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Runs the client copy (QORUpdateC in AppDir) and waits.
  Result RunClient(const std::vector<std::string>& args = {}, int timeoutMs = 60000);
  // Starts it without waiting; with CaptureOutput its output goes to that file.
  platform::Process StartClient(const std::vector<std::string>& args = {});
  // Standard output and error of the following client runs into this file (empty: the
  // test's own; not on Windows).
  void CaptureOutput(const std::string& file) { captureFile_ = file; }
  // The same with extra environment variables (test hooks of the client).
  Result RunClientWith(const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& args = {}, int timeoutMs = 60000);
  platform::Process StartClientWith(const std::map<std::string, std::string>& env,
                                    const std::vector<std::string>& args = {});

  // major.minor.sub of the installed QORversion.ver ("0.0.0" when missing).
  std::string LocalVersion() const;
  // Reads a file of the application directory, "" when missing.
  std::string ReadApp(const std::string& rel) const;
  // Bytes the client has in its part files (the files on their way, over either of its
  // connections).
  std::uint64_t PartBytes() const;
  bool AppStarted() const;              // started.txt holds its whole line
  bool AppRunning() const;              // a process runs the application (Linux; never elsewhere)
  // The client does not wait for the application it starts: these poll, with a bound, for
  // its start (true once started.txt holds a whole line) and for the arguments it recorded
  // (what started.txt holds when they came or the time ran out).
  bool WaitAppStarted(int timeoutMs = 30000) const;
  std::string WaitStartedArgs(const std::string& expected, int timeoutMs = 30000) const;
  std::string StartedArgs() const;      // its content
  void ClearStarted();
  std::string ErrorLog() const { return ReadApp("QORErrorC.log"); }
  // The error log without the note a workstation that holds no key writes for each version
  // it installs unverified ("" when nothing else is in it).
  std::string ErrorsBesidesUnverified() const;
  std::string Witness(const std::string& file) const;
  int CountWitness(const std::string& file, const std::string& text) const;
  std::string IniValue(const std::string& file, const std::string& section, const std::string& key) const;
  void SetIniValue(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value);
  // Content hashes (SHA-256 and size: a CRC-32 can be forged) of every file below a
  // directory (relative path -> hash), skipping the client's own bookkeeping when asked.
  static std::map<std::string, std::string> TreeHashes(const std::string& dir,
                                                       const std::vector<std::string>& skip = {});
  // The backup directories a client made (or left) in dir, by name.
  static std::vector<std::string> BackupsIn(const std::string& dir);

  static std::string ClientBinary();

 private:
  void MakeDirectories(const std::string& serverHome, const std::string& appDir,
                       const std::string& backupDir = "backup/");

  std::string root_;
  std::string machine_;
  std::string appDir_;
  std::string serverHome_;
  std::string backupDir_;
  std::shared_ptr<FtpServerFixture> server_;
  std::map<std::string, std::string> machineEnv_;
  bool quiet_ = false;
  std::string captureFile_;
};

void WriteText(const std::string& path, const std::string& text);
// The bytes of a program of this build (QORUpdateNsvr, QORUpdateN, ...), to publish it.
std::string BuiltProgram(const std::string& name);
std::string ReadText(const std::string& path);

}  // namespace qor::test
