// Publishing that would strand workstations: a replaced version that keeps old files, a
// half-made version, run files every workstation refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/client_support.h"
#include "common/ini.h"
#include "common/text.h"
#include "console/core/upload.h"
#include "console/core/version_generator.h"
#include "console_ftp_test.h"

namespace qor::console::test {
namespace {

class PublishFaults : public ConsoleFtpTest {
 protected:
  // Generates the upload directory as version 1.0.0, whatever the server holds.
  bool Generate100(const GenerateRequest& r, std::string* error = nullptr) {
    TVersionGenerator gen(Console());
    if (!gen.DetectVersion()) return false;
    gen.SetVersionFields("1", "0", "0");
    const bool ok = gen.Generate(r);
    if (error) *error = gen.LastError().text();
    return ok;
  }
  bool Upload(bool overwrite, std::string* error = nullptr, bool allowDowngrade = false) {
    TUploadData up(Console());
    up.confirmOverwrite = [overwrite] { return overwrite; };
    up.allowDowngrade = allowDowngrade;
    const bool ok = up.ProgressUpdate();
    if (error) *error = up.LastError().text();
    return ok;
  }
};

// A replaced version holds exactly the new set: what it no longer has is gone from the
// server, so the checksum list covers every file a workstation downloads.
TEST_F(PublishFaults, OverwriteReplacesTheVersionDirectory) {
  MakeUploadDir({{"app", "one"}, {"old.txt", "gone"}, {"olddir/deep/x.bin", "x"}, {"kept/a.txt", "a"}});
  ASSERT_TRUE(Generate100(Request()));
  ASSERT_TRUE(Upload(false));
  MakeUploadDir({{"app", "two"}, {"kept/b.txt", "b"}});
  ASSERT_TRUE(Generate100(Request()));
  std::string error;
  ASSERT_TRUE(Upload(true, &error)) << error;
  const std::string v = ServerHome() + "1.0.0/update/";
  EXPECT_EQ(Read(v + "app"), "two");
  EXPECT_EQ(Read(v + "kept/b.txt"), "b");
  for (const char* stale : {"old.txt", "olddir", "kept/a.txt"}) EXPECT_FALSE(Exists(v + stale)) << stale;
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.0/update/");
}

// A generation that fails leaves no latest file behind, and the upload refuses a set that
// lacks a part, so a half-made version is never published.
TEST_F(PublishFaults, HalfMadeVersionIsNeverPublished) {
  MakeUploadDir({{"app", "x"}});
  ASSERT_TRUE(Generate100(Request()));  // a complete earlier set
  std::filesystem::remove(UploadDir() + "UpdateConnect.ini");
  std::filesystem::create_directories(UploadDir() + "UpdateConnect.ini");  // cannot be written
  std::string error;
  EXPECT_FALSE(Generate100(Request(), &error));
  EXPECT_EQ(error, "Error creating connect file.");
  for (const char* f : {"latest", "QORversion.ver", "QORcrc32.log"}) EXPECT_FALSE(Exists(UploadDir() + f)) << f;
  EXPECT_FALSE(Upload(false));
  std::filesystem::remove(UploadDir() + "UpdateConnect.ini");

  struct Case {
    const char* removed;
    const char* named;
  } cases[] = {{"UpdateConnect.ini", "UpdateConnect.ini"}, {"QORversion.ver", "QORversion.ver"}, {"app", "app"}};
  for (const auto& c : cases) {
    MakeUploadDir({{"app", "x"}});
    ASSERT_TRUE(Generate100(Request()));
    std::filesystem::remove(UploadDir() + c.removed);
    EXPECT_FALSE(Upload(false, &error)) << c.removed;
    EXPECT_TRUE(ContainsText(error, "incomplete") && ContainsText(error, c.named)) << error;
    EXPECT_FALSE(Exists(ServerHome() + "latest")) << c.removed;
  }
}

// The console refuses every run file a workstation would refuse, and one that is not in the
// upload directory, before anything is written.
TEST_F(PublishFaults, RunFilesTheWorkstationsRefuseAreRefused) {
  MakeUploadDir({{"app", "x"}, {"bin/tool.exe", "t"}});
  struct Case {
    const char* runFile;
    const char* message;
  } cases[] = {
      {"..\\app", "refused by the workstations"},
      {"\\\\server\\share\\app.exe", "refused by the workstations"},
      {"C:\\app\\app.exe", "refused by the workstations"},
      {"bin\\..\\..\\app", "refused by the workstations"},
      {"missing.exe", "not in the upload directory"},
      {"bin", "not in the upload directory"},
  };
  for (const auto& c : cases) {
    GenerateRequest r = Request();
    r.runFile = c.runFile;
    std::string error;
    EXPECT_FALSE(Generate100(r, &error)) << c.runFile;
    EXPECT_TRUE(ContainsText(error, c.message)) << c.runFile << ": " << error;
    EXPECT_FALSE(Exists(UploadDir() + "latest")) << c.runFile;
    EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver")) << c.runFile;
  }
  GenerateRequest r = Request();
  r.runFile = "bin\\tool.exe";
  std::string error;
  EXPECT_TRUE(Generate100(r, &error)) << error;
}

// Names the listings, INI values and lists cannot carry are refused with the name.
TEST_F(PublishFaults, NamesTheFormatsCannotCarryAreRefused) {
  for (const std::string bad : {" lead.txt", "trail.txt ", "quo\"te.txt", "sub /a.txt", "dir/ x"}) {
    MakeUploadDir({{"app", "x"}, {bad, "b"}});
    std::string error;
    EXPECT_FALSE(Generate100(Request(), &error)) << bad;
    EXPECT_TRUE(ContainsText(error, "cannot be published")) << bad << ": " << error;
    EXPECT_FALSE(Exists(UploadDir() + "QORversion.ver")) << bad;
  }
  MakeUploadDir({{"app", "x"}, {"in side.txt", "ok"}});
  std::string error;
  EXPECT_TRUE(Generate100(Request(), &error)) << error;
}

// A number below the server's latest is published only when asked for.
TEST_F(PublishFaults, DowngradeNeedsToBeAskedFor) {
  PublishOnServer("2.0.0", 0);
  MakeUploadDir({{"app", "x"}});
  ASSERT_TRUE(Generate100(Request()));
  std::string error;
  EXPECT_FALSE(Upload(false, &error));
  EXPECT_TRUE(ContainsText(error, "2.0.0") && ContainsText(error, "--allow-downgrade")) << error;
  EXPECT_FALSE(Exists(ServerHome() + "1.0.0"));
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/2.0.0/update/");
  ASSERT_TRUE(Upload(false, &error, true)) << error;
  EXPECT_EQ(IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.0/update/");
}

// A flag the workstations' client does not carry out yet is published with a warning that
// names it; flags it carries out pass without one.
TEST_F(PublishFaults, FlagsTheClientCannotCarryOutAreWarnedAbout) {
  MakeUploadDir({{"app", "x"}});
  std::vector<std::string> warnings;
  // Versions made without a signing key are warned about too; that warning is not counted here.
  const std::string unsigned_ = Console().Msg().Text(kGeneratorForm, "msg19");
  Console().onNotice = [&](Notice kind, const std::string& text) {
    if (kind == Notice::Warning && text != unsigned_) warnings.push_back(text);
  };
  GenerateRequest plain = Request();
  plain.flags = TActionFlags{};
  ASSERT_TRUE(Generate100(plain));
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  for (const auto flag : FlagsNotCarriedOut()) {
    GenerateRequest r = plain;
    const std::string name = ConnectKeyOf(flag).name;
    if (flag == &ConnectSettings::CfgRebootAfterUpdate) r.flags.RebootAfterUpdate = true;
    else if (flag == &ConnectSettings::CfgRegistryKeyImporter) r.flags.RegistryKeyImporter = true;
    else if (flag == &ConnectSettings::CfgOcxDllRegistrator) r.flags.OcxDllRegistrator = true;
    else if (flag == &ConnectSettings::CfgDeleteFileFromApplication) r.flags.DeleteFileFromApplication = true;
    else if (flag == &ConnectSettings::CfgDeleteAllDataBeforeUpdate) r.flags.DeleteAllDataBeforeUpdate = true;
    else if (flag == &ConnectSettings::CfgFullUnistall) r.flags.FullUnistall = true;
    else if (flag == &ConnectSettings::CfgUpdateOtherDirectorie) r.flags.UpdateOtherDirectorie = true;
    else if (flag == &ConnectSettings::CfgCreateIconToLocalComputer) {
      r.flags.CreateIconToLocalComputer = true;
      Write(UploadDir() + "QORIconConf.ini", "[app]\r\nLNK_TARGET=\\app\r\n");
    } else {
      ADD_FAILURE() << "no generator choice sets " << name;
      continue;
    }
    warnings.clear();
    ASSERT_TRUE(Generate100(r)) << name;
    ASSERT_EQ(warnings.size(), 1u) << name;
    EXPECT_TRUE(ContainsText(warnings[0], name)) << warnings[0];
  }
}

// A server with a certificate of its own authority: the console checks it against the CA
// file of its settings (a relative one beside the settings file), and the connect files it
// writes carry the same keys when set.
class ConsoleTls : public ScratchTest {};

TEST_F(ConsoleTls, OwnCertificateAuthorityAndVerifySwitch) {
  const std::string serverHome = scratch_ + "ftp-home/";
  std::filesystem::create_directories(serverHome);
  qor::test::FtpServerFixture server;
  server.start(serverHome, true);
  struct Case {
    std::string keys;
    bool reaches;
    std::string writtenCa, writtenVerify;  // in the generated connect file ("" absent)
  } cases[] = {
      {"", false, "", ""},
      {"FTPSSLCAFile=" + server.caFile() + "\r\n", true, server.caFile(), ""},
      {"FTPSSLVerifyPeer=0\r\n", true, "", "0"},
      // Relative: read beside the settings file (as a workstation reads it beside its connect
      // file), whatever the console's current directory; written on as given.
      {"FTPSSLCAFile=certs/own-ca.pem\r\n", true, "certs/own-ca.pem", ""},
  };
  Write(home_ + "certs/own-ca.pem", Read(server.caFile()));
  ASSERT_NE(std::filesystem::current_path().string() + "/", home_);
  for (const auto& c : cases) {
    Write(home_ + "UpdateConnectC.ini",
          "[app]\r\nFTPAddress=127.0.0.1\r\nFTPPort=" + std::to_string(server.port()) + "\r\nFTPUserName=" +
              server.user() + "\r\nFTPPassword=" + CryptPass(server.password()) +
              "\r\nFTPPassiveMode=1\r\nFTPSSLMode=1\r\n" + c.keys);
    TConsole console(home_);
    ASSERT_TRUE(console.CreateWorkDirs());
    ASSERT_TRUE(console.ChooseApplication("app"));
    TVersionGenerator gen(console);
    EXPECT_EQ(gen.DetectVersion(), c.reaches) << c.keys << gen.LastError().text();
    if (!c.reaches) continue;
    Write(console.UploadDir() + "app", "x");
    GenerateRequest r;
    r.runFile = "app";
    ASSERT_TRUE(gen.Generate(r)) << gen.LastError().text();
    const IniFile written(console.UploadDir() + "UpdateConnect.ini");
    EXPECT_EQ(written.ReadString("UPDATE-CFG", "FTPSSLCAFile", ""), c.writtenCa) << c.keys;
    EXPECT_EQ(written.ReadString("UPDATE-CFG", "FTPSSLVerifyPeer", ""), c.writtenVerify) << c.keys;
  }
}

// Files holding scrambled passwords are readable by their owner alone.
TEST_F(PublishFaults, SettingsAndConnectFilesAreOwnerOnly) {
  MakeUploadDir({{"app", "x"}});
  ASSERT_TRUE(Generate100(Request()));
  TCfg v = Console().Cfg();
  ASSERT_TRUE(Console().SaveCfg(v)) << Console().LastError().text();
  for (const std::string& f : {ConfigFile(), UploadDir() + "UpdateConnect.ini"}) {
    const auto perms = std::filesystem::status(f).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none) << f;
  }
}

}  // namespace
}  // namespace qor::console::test
