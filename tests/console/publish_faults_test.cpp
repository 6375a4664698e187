// Publishing that would strand workstations: a replaced version that keeps old files, a
// half-made version, run files every workstation refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/client_support.h"
#include "common/ini.h"
#include "common/text.h"
#include "console/core/server_versions.h"
#include "console/core/upload.h"
#include "console/core/version_generator.h"
#include "console_ftp_test.h"
#include "platform/files.h"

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
  // Generates the upload directory as the given version (one file "app" of these bytes).
  bool GenerateAs(const std::string& major, const std::string& minor, const std::string& sub,
                  const std::string& app = "x") {
    MakeUploadDir({{"app", app}});
    TVersionGenerator gen(Console());
    if (!gen.DetectVersion()) return false;
    gen.SetVersionFields(major, minor, sub);
    return gen.Generate(Request());
  }
  std::string LatestOnServer() const {
    return Exists(ServerHome() + "latest") ? IniFile(ServerHome() + "latest").ReadString("UPDATE", "DIR", "")
                                           : "(no latest)";
  }
};

// Whatever the server refuses while latest is replaced, the root latest file names a whole
// version: the new one when the replacement went through, else the old one. A server that
// cannot rename onto an existing file gets the old latest moved aside and put back.
TEST_F(PublishFaults, LatestAlwaysNamesAWholeVersion) {
  using Faults = qor::test::FileFaults;
  enum class Op { Upload, SetLatest };
  struct Case {
    const char* label;
    Op op;
    Faults faults;
    bool succeeds;
  } cases[] = {
      {"full disk at the last store", Op::Upload, Faults{{{"STOR", "/latest"}, {"STOR", "/latest.new"}}, false, {}}, false},
      {"store of the name refused", Op::Upload, Faults{{{"STOR", "/latest"}}, false, {}}, true},
      {"no rename onto a file", Op::Upload, Faults{{}, true, {}}, true},
      {"no rename onto a file, then refused", Op::Upload, Faults{{{"RNTO", "/latest", 2}, {"STOR", "/latest"}}, true, {}},
       false},
      {"set-latest: full disk", Op::SetLatest, Faults{{{"STOR", "/latest"}, {"STOR", "/latest.new"}}, false, {}}, false},
      {"set-latest: no rename onto a file", Op::SetLatest, Faults{{}, true, {}}, true},
      {"set-latest: rename refused", Op::SetLatest, Faults{{{"RNTO", "/latest", 2}, {"STOR", "/latest"}}, true, {}},
       false},
  };
  ASSERT_TRUE(GenerateAs("1", "0", "0"));
  ASSERT_TRUE(Upload(false));
  int sub = 0;
  for (const auto& c : cases) {
    ScriptFaults({});
    const std::string before = LatestOnServer();
    std::string target, error;
    bool ok = false;
    if (c.op == Op::Upload) {
      ++sub;
      target = "/1.0." + std::to_string(sub) + "/update/";
      ASSERT_TRUE(GenerateAs("1", "0", std::to_string(sub))) << c.label;
      ScriptFaults(c.faults);
      ok = Upload(false, &error);
    } else {
      target = "/1.0.0/update/";
      ScriptFaults(c.faults);
      TServerVersions versions(Console());
      ok = versions.SetLatest("1.0.0", true);
      error = versions.LastError().text();
    }
    EXPECT_EQ(ok, c.succeeds) << c.label << ": " << error << [&] { std::string t; for (auto& l : ServerCommands()) t += "\n" + l; return t; }();
    ClearServerCommands();
    EXPECT_EQ(LatestOnServer(), ok ? target : before) << c.label;
    for (const char* stray : {"latest.new", "latest.old"}) EXPECT_FALSE(Exists(ServerHome() + stray)) << c.label;
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.label;
    }
    if (c.op == Op::SetLatest && ok) {  // back to the highest for the next case
      ScriptFaults({});
      TServerVersions versions(Console());
      ASSERT_TRUE(versions.SetLatest("1.0." + std::to_string(sub), false)) << versions.LastError().text();
    }
  }
}

// The generator proposes a number above every version directory on the server, published
// or not, so a Yes never overwrites a version some workstation may hold.
TEST_F(PublishFaults, NextNumberIsAboveEveryVersionDirectory) {
  struct Case {
    const char* label;
    std::vector<std::string> dirs;  // version directories besides the published one
    const char* latest;             // "" : no latest file
    const char* proposed;
  } cases[] = {
      {"latest lost, versions there", {"1.0.0", "1.0.1"}, "", "1.0.2"},
      {"an unpublished higher version", {"1.2.0"}, "1.0.0", "1.2.1"},
      {"only lower ones", {"0.9.0"}, "1.0.0", "1.0.1"},
      {"empty server", {}, "", "1.0.0"},
      {"a directory that is no version", {"1.0.x", "notes"}, "1.0.0", "1.0.1"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(ServerHome());
    std::filesystem::create_directories(ServerHome());
    if (*c.latest) PublishOnServer(c.latest, 0);
    for (const auto& d : c.dirs) Write(ServerHome() + d + "/update/app", "x");
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion()) << c.label << ": " << gen.LastError().text();
    EXPECT_EQ(gen.MajorField() + "." + gen.MinorField() + "." + gen.SubField(), c.proposed) << c.label;
  }
}

// A stored file the server holds only in part fails the upload before latest changes, and
// the version directory does not pass for a whole version.
TEST_F(PublishFaults, CutUploadIsNotPublished) {
  ASSERT_TRUE(GenerateAs("1", "0", "0"));
  ASSERT_TRUE(Upload(false));
  ASSERT_TRUE(GenerateAs("1", "0", "1", std::string(4000, 'a')));
  ScriptFaults({{}, false, {{"app", 1000}}});
  std::string error;
  EXPECT_FALSE(Upload(false, &error));
  EXPECT_TRUE(ContainsText(error, "/1.0.1/update/app (1000 of 4000 bytes)") && ContainsText(error, "cut short"))
      << error;
  EXPECT_EQ(LatestOnServer(), "/1.0.0/update/");
  EXPECT_FALSE(Exists(ServerHome() + "1.0.1/update/QORversion.ver"));
  ScriptFaults({});
  ASSERT_TRUE(Upload(true, &error)) << error;
  EXPECT_EQ(LatestOnServer(), "/1.0.1/update/");
  EXPECT_EQ(Read(ServerHome() + "1.0.1/update/app"), std::string(4000, 'a'));
}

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

// A version directory is whole only when its version file (stored last) and every file its
// checksum list names are there: versions says which are not and why, set-latest refuses
// them.
TEST_F(PublishFaults, IncompleteVersionsAreShownAndNeverPublished) {
  struct Case {
    const char* label;
    std::function<void()> breakIt;  // leaves 1.0.1 on the server as a fault would
    const char* why;                // "" : whole
  } cases[] = {
      {"whole", [] {}, ""},
      {"version file missing", [this] { std::filesystem::remove(ServerHome() + "1.0.1/update/QORversion.ver"); },
       "no QORversion.ver"},
      {"a listed file missing", [this] { std::filesystem::remove(ServerHome() + "1.0.1/update/app"); },
       "\\app is missing"},
      {"upload cut short",
       [this] {
         std::filesystem::remove_all(ServerHome() + "1.0.1");
         ScriptFaults({{}, false, {{"app", 1}}});
         EXPECT_FALSE(Upload(false));
         ScriptFaults({});
       },
       "no QORversion.ver"},
  };
  ASSERT_TRUE(GenerateAs("1", "0", "0"));
  ASSERT_TRUE(Upload(false));
  for (const auto& c : cases) {
    ASSERT_TRUE(GenerateAs("1", "0", "1", "new app"));
    std::string error;
    ASSERT_TRUE(Upload(true, &error, true)) << error;
    TServerVersions versions(Console());
    ASSERT_TRUE(versions.SetLatest("1.0.0", true)) << versions.LastError().text();
    c.breakIt();
    std::vector<PublishedVersion> list;
    ASSERT_TRUE(versions.ListVersions(&list)) << versions.LastError().text();
    ASSERT_EQ(list.size(), 2u) << c.label;
    EXPECT_TRUE(list[0].complete) << list[0].incomplete;
    EXPECT_EQ(list[1].complete, *c.why == '\0') << c.label;
    EXPECT_EQ(list[1].incomplete, c.why) << c.label;
    const bool set = versions.SetLatest("1.0.1", false);
    EXPECT_EQ(set, *c.why == '\0') << c.label;
    if (!set) {
      EXPECT_TRUE(ContainsText(versions.LastError().text(), "incomplete")) << versions.LastError().text();
    }
    EXPECT_EQ(LatestOnServer(), set ? "/1.0.1/update/" : "/1.0.0/update/") << c.label;
  }
}

// A version without the workstations' client after one that carried it is warned about at
// generate and at verify; one that carries it, or follows one without it, is not.
TEST_F(PublishFaults, DroppedClientIsWarnedAbout) {
  const std::string client = platform::ExeName("QORUpdateC");
  struct Case {
    const char* label;
    bool before, now;
    bool warned;
  } cases[] = {
      {"dropped", true, false, true},
      {"kept", true, true, false},
      {"never carried", false, false, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(ServerHome());
    std::filesystem::create_directories(ServerHome());
    std::vector<std::pair<std::string, std::string>> files = {{"app", "x"}};
    if (c.before) files.push_back({client, "client"});
    MakeUploadDir(files);
    ASSERT_TRUE(Generate100(Request()));
    ASSERT_TRUE(Upload(true));
    files = {{"app", "y"}};
    if (c.now) files.push_back({client, "client"});
    MakeUploadDir(files);
    std::vector<std::string> warnings;
    Console().onNotice = [&](Notice kind, const std::string& text) {
      if (kind == Notice::Warning && ContainsText(text, client)) warnings.push_back(text);
    };
    TVersionGenerator gen(Console());
    ASSERT_TRUE(gen.DetectVersion());
    ASSERT_TRUE(gen.Generate(Request())) << gen.LastError().text();
    Console().onNotice = nullptr;
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.label;
    if (c.warned && !warnings.empty()) {
      EXPECT_TRUE(ContainsText(warnings[0], "Version 1.0.0 carries") && ContainsText(warnings[0], "upload directory"))
          << warnings[0];
    }
    ASSERT_TRUE(Upload(false));
    TServerVersions versions(Console());
    VerifyResult r;
    ASSERT_TRUE(versions.Verify("", "", &r)) << versions.LastError().text();
    EXPECT_EQ(r.clientDroppedAfter, c.warned ? "1.0.0" : "") << c.label;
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
