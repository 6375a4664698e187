// Faults of the workstation found by review, each driven through the real client against the
// real FTP server: what the server or the local files hold, and what the run makes of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/computer_record.h"
#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

class ClientFaults : public ::testing::Test {
 protected:
  Workstation ws;

  void InstallLocally(const std::string& version = "1.0.0") {
    ws.Publish(version, {{"app", Workstation::AppScript(version)}});
    const std::string dir = ws.ServerHome() + version + "/update/";
    for (const auto& f : {"app", "QORversion.ver"})
      fs::copy_file(dir + f, ws.AppDir() + f, fs::copy_options::overwrite_existing);
    fs::permissions(ws.AppDir() + "app", fs::perms::owner_all);
  }
  std::string Guid() const {
    return ws.IniValue(ws.AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID");
  }
  // Runs the client through a Python stub that first arranges its standard output.
  void RunWithStdout(const std::string& arrange) {
    const std::string stub =
        "import os, signal, sys\n"
        "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n" + arrange +
        "os.execv(sys.argv[1], sys.argv[1:])\n";
    platform::StartOptions o;
    o.workingDirectory = ws.AppDir();
    platform::Process p =
        platform::StartProcessArgs({"/usr/bin/python3", "-c", stub, ws.AppDir() + "QORUpdateC", "x"}, o);
    ASSERT_TRUE(p.Valid());
    ASSERT_EQ(p.Wait(60000), platform::WaitResult::Ended);
    ws.WaitAppStarted();
  }
};

// An empty DIR in latest must not make the server root the version.
TEST_F(ClientFaults, EmptyLatestDirIsNoVersion) {
  InstallLocally();
  ws.WriteConnectFile();
  // A root that would pass for a newer version.
  WriteText(ws.ServerHome() + "latest", "[UPDATE]\r\nDIR=\r\n");
  WriteText(ws.ServerHome() + "QORversion.ver",
            "[VersionInfo]\r\nMajorVersion=9\r\nMinorVersion=0\r\nSubVersion=0\r\nfExeNameApp=\\app\r\n");
  WriteText(ws.ServerHome() + "app", Workstation::AppScript("root"));
  const std::string before = ws.ReadApp("app");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.ReadApp("app"), before);
  EXPECT_NE(ws.ErrorLog().find("DIR is empty"), std::string::npos) << ws.ErrorLog();
  EXPECT_TRUE(ws.WaitAppStarted());
}

// Only the client itself and the version file are left out of a download, by exact name.
TEST_F(ClientFaults, FilesNamedLikeTheClientAreStillInstalled) {
  InstallLocally();
  ws.WriteConnectFile();
  const std::map<std::string, std::string> lookalikes = {
      {"QORUpdateC.ini", "settings"},       {"QORUpdateCenter.pdf", "manual"},
      {"old-QORversion.ver.txt", "notes"},  {"sub/QORUpdateC.cfg", "deep"},
  };
  auto files = lookalikes;
  files["app"] = Workstation::AppScript("2.0.0");
  ws.Publish("2.0.0", files);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
  for (const auto& [name, content] : lookalikes) EXPECT_EQ(ws.ReadApp(name), content) << name;
  EXPECT_NE(ws.ReadApp("app").find("2.0.0"), std::string::npos);
}

// The identifier names a local work file: anything but a GUID is replaced by a new one, and
// the file it named survives.
TEST_F(ClientFaults, ComputerIdentifierOnlyInGuidForm) {
  InstallLocally();
  for (const std::string bad : {"UpdateConnect.ini", "QORversion.ver", "app", "{not-a-guid}", "x/../app"}) {
    ws.WriteConnectFile();
    const std::string connect = ws.ReadApp("UpdateConnect.ini");
    const std::string version = ws.ReadApp("QORversion.ver");
    const std::string app = ws.ReadApp("app");
    WriteText(ws.AppDir() + "QORCompGUID.ini", "[CompIndentGUIDSection]\r\nComputerGUID=" + bad + "\r\n");
    ws.ClearStarted();
    ASSERT_EQ(ws.RunClient().exitCode, 0) << bad;
    EXPECT_EQ(ws.ReadApp("UpdateConnect.ini").substr(0, connect.size()), connect) << bad;
    EXPECT_EQ(ws.ReadApp("QORversion.ver"), version) << bad;
    EXPECT_EQ(ws.ReadApp("app"), app) << bad;
    const std::string guid = Guid();
    EXPECT_TRUE(IsGuidText(guid)) << bad << " -> " << guid;
    EXPECT_TRUE(platform::FileExists(ws.ServerHome() + "computers/" + guid)) << bad;
    EXPECT_TRUE(ws.WaitAppStarted()) << bad;
  }
}

TEST(GuidText, Form) {
  struct Case {
    const char* text;
    bool guid;
  } cases[] = {
      {"{0123ABCD-4567-89ab-cdef-0123456789AB}", true},
      {"0123ABCD-4567-89ab-cdef-0123456789AB", false},
      {"{0123ABCD-4567-89ab-cdef-0123456789A}", false},
      {"{0123ABCG-4567-89ab-cdef-0123456789AB}", false},
      {"{0123ABCD+4567-89ab-cdef-0123456789AB}", false},
      {"", false},
      {"UpdateConnect.ini", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGuidText(c.text), c.guid) << c.text;
}

// A version never replaces the workstation's identifier or its error log.
TEST_F(ClientFaults, VersionNeverReplacesIdentifierOrErrorLog) {
  InstallLocally();
  ws.WriteConnectFile();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  const std::string guid = Guid();
  ASSERT_TRUE(IsGuidText(guid));
  WriteText(ws.AppDir() + "QORErrorC.log", "earlier entries\r\n");
  ws.Publish("2.0.0", {{"app", Workstation::AppScript("2.0.0")},
                       {"QORCompGUID.ini", "[CompIndentGUIDSection]\r\nComputerGUID=UpdateConnect.ini\r\n"},
                       {"QORErrorC.log", "shipped log"}});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ReadApp("app").find("2.0.0"), std::string::npos);
  EXPECT_EQ(Guid(), guid);
  EXPECT_EQ(ws.ReadApp("QORErrorC.log").find("shipped log"), std::string::npos);
  EXPECT_NE(ws.ReadApp("QORErrorC.log").find("earlier entries"), std::string::npos);
}

// The workstation's certificate settings live only in its connect file: a version's connect
// file replaces it but does not take them away, unless it sets them itself.
TEST_F(ClientFaults, WorkstationTlsKeysSurviveTheConnectFileReplacement) {
  struct Case {
    std::map<std::string, std::string> versionKeys;
    std::string verifyPeer, caFile;
  } cases[] = {
      {{}, "0", "certs\\ca.pem"},
      {{{"FTPSSLVerifyPeer", "1"}}, "1", "certs\\ca.pem"},
  };
  std::string version = "2.0.0";
  for (const auto& c : cases) {
    InstallLocally("1.0.0");
    ws.WriteConnectFile({{"FTPSSLVerifyPeer", "0"}, {"FTPSSLCAFile", "certs\\ca.pem"}});
    PublishOptions o = WithCfg(c.versionKeys);
    o.cfg["LOGDebugModeDev"] = "0";  // shows the version's file arrived
    ws.Publish(version, {{"app", Workstation::AppScript(version)}}, o);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    const std::string cfg = ws.AppDir() + "UpdateConnect.ini";
    EXPECT_EQ(ws.IniValue(cfg, "UPDATE-CFG", "LOGDebugModeDev"), "0");
    EXPECT_EQ(ws.IniValue(cfg, "UPDATE-CFG", "FTPSSLVerifyPeer"), c.verifyPeer);
    EXPECT_EQ(ws.IniValue(cfg, "UPDATE-CFG", "FTPSSLCAFile"), c.caFile);
    version = "3.0.0";
  }
}

// A run file every client refuses must not keep the corrected version away.
TEST_F(ClientFaults, RefusedRunFileStillLooksForTheNextVersion) {
  InstallLocally();
  ws.WriteConnectFile();
  WriteText(ws.AppDir() + "QORversion.ver",
            "[VersionInfo]\r\nMajorVersion=1\r\nMinorVersion=0\r\nSubVersion=0\r\nfExeNameApp=..\\app\r\n");
  ws.Publish("1.0.1", {{"app", Workstation::AppScript("1.0.1")}});
  ASSERT_EQ(ws.RunClient({"x"}).exitCode, 0);
  EXPECT_NE(ws.ReadApp("app").find("1.0.1"), std::string::npos);
  EXPECT_TRUE(ws.WaitAppStarted());
}

// The run file is one argument, however many blanks its path holds.
TEST_F(ClientFaults, RunFileWithBlanksIsStartedWhole) {
  InstallLocally();
  ws.WriteConnectFile();
  PublishOptions o;
  o.runFile = "\\my app";
  ws.Publish("2.0.0", {{"my app", Workstation::AppScript("2.0.0")}}, o);
  // A program named after the first word of that path.
  WriteText(ws.AppDir() + "my", "#!/bin/sh\necho wrong > \"$(dirname \"$0\")/wrong.txt\"\n");
  fs::permissions(ws.AppDir() + "my", fs::perms::owner_all);
  ASSERT_EQ(ws.RunClient({"-x"}).exitCode, 0);
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "wrong.txt"));
  ASSERT_TRUE(ws.WaitAppStarted());
  EXPECT_EQ(ws.WaitStartedArgs("-x"), "-x");
}

// The application leads a session of its own, so the end of the updater's terminal session
// (script, ssh -t) does not hang it up.
TEST_F(ClientFaults, ApplicationIsDetachedFromTheUpdatersSession) {
  InstallLocally();
  WriteText(ws.AppDir() + "app",
            "#!/bin/sh\nd=$(dirname \"$0\")\n"
            "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > \"$d/session.txt\"\necho \"$*\" > \"$d/started.txt\"\n");
  ws.WriteConnectFile();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_TRUE(ws.WaitAppStarted());
  std::string s = ws.ReadApp("session.txt");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  const std::size_t blank = s.find(' ');
  ASSERT_NE(blank, std::string::npos) << s;
  EXPECT_EQ(s.substr(0, blank), s.substr(blank + 1)) << "pid and session id: " << s;
}

// Standard output closed, or a pipe nobody reads: the run still starts the application.
TEST_F(ClientFaults, NoScreenStillStartsTheApplication) {
  InstallLocally();
  ws.WriteConnectFile();
  for (const std::string& arrange : {std::string("os.close(1)\n"),
                                    std::string("r, w = os.pipe()\nos.close(r)\nos.dup2(w, 1)\n")}) {
    ws.ClearStarted();
    RunWithStdout(arrange);
    EXPECT_TRUE(ws.WaitAppStarted()) << arrange;
  }
}

// A number beyond int in the connect file does not count as a valid setting.
TEST_F(ClientFaults, OutOfRangeNumbersMakeTheConnectFileInvalid) {
  InstallLocally();
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"FTPPort", "4294967317"}, {"ErrLogSize", "4294967297"}, {"CfgUpdateDays", "99999999999999999999999"}}) {
    platform::DeleteFile(ws.MachineRoot() + "witness/msgbox.log");
    for (const char* f : {"UpdateConnect.ini", "QORErrorC.log"}) platform::DeleteFile(ws.AppDir() + f);
    ws.ClearStarted();
    ws.WriteConnectFile({{key, value}});
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    EXPECT_EQ(ws.CountWitness("msgbox.log", "Error load config file."), 1) << key;
    EXPECT_NE(ws.ErrorLog().find(key), std::string::npos) << key;
    EXPECT_FALSE(ws.AppStarted()) << key;
  }
}

// A server version number beyond int is no newer version.
TEST_F(ClientFaults, OutOfRangeServerVersionIsNotInstalled) {
  InstallLocally();
  ws.WriteConnectFile();
  ws.Publish("2.0.0", {{"app", Workstation::AppScript("2.0.0")}});
  ws.SetIniValue(ws.ServerHome() + "2.0.0/update/QORversion.ver", "VersionInfo", "MajorVersion", "4294967297");
  const std::string before = ws.ReadApp("app");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.ReadApp("app"), before);
  EXPECT_NE(ws.ErrorLog().find("MajorVersion"), std::string::npos) << ws.ErrorLog();
  EXPECT_TRUE(ws.WaitAppStarted());
}

// The record names the address the server is reached from.
TEST_F(ClientFaults, RecordsTheAddressOfTheControlConnection) {
  InstallLocally();
  ws.WriteConnectFile();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  const std::string guid = Guid();
  ASSERT_TRUE(IsGuidText(guid));
  // The server listens on loopback only: that is the only interface that reaches it.
  EXPECT_EQ(ws.IniValue(ws.ServerHome() + "computers/" + guid, "DATA", "ComputerIPAddr"), ws.Server().host());
}

}  // namespace
}  // namespace qor::test
