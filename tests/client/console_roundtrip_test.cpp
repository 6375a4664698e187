// Versions published by the console's own command line and installed by the client: the
// files the console writes are the files the client reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/crc32.h"
#include "common/ini.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "common/system_info.h"
#include "console_fixture.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::test {
namespace {

TEST_F(ConsoleRoundTrip, NewInstallationTakesWhatTheConsolePublished) {
  SetUpConsole();
  PlaceNewInstallation();

  WriteUpload("1.0.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
  ASSERT_EQ(ws.RunClient({"first"}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
  EXPECT_EQ(ws.WaitStartedArgs("first"), "first");
  // The checksum list the console wrote is the one the client checked.
  EXPECT_EQ(ReadText(ws.AppDir() + "QORcrc32.log"), ReadText(upload + "QORcrc32.log"));
  EXPECT_EQ(ws.ReadApp("data/sub dir/deep.bin"), std::string(50000, 'x') + "1.0.0");
  EXPECT_TRUE(fs::exists(ws.ServerHome() + "updatedcomp/1.0.0"));

  // The next version, proposed by the console, replaces it.
  ws.ClearStarted();
  WriteUpload("1.0.1");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--upload"}), 0);
  ASSERT_EQ(ws.RunClient({"second"}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.0.1\n");
  EXPECT_EQ(ws.WaitStartedArgs("second"), "second");
}

TEST_F(ConsoleRoundTrip, WithdrawnVersionIsNotTakenByWorkstations) {
  SetUpConsole();
  PlaceNewInstallation();
  WriteUpload("1.0.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.0");

  // A bad 1.0.1 is published, then withdrawn before the workstation's next start.
  WriteUpload("1.0.1");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--upload"}), 0);
  EXPECT_EQ(Cli({"set-latest", "1.0.0"}), 8) << "a step back needs --allow-downgrade";
  ASSERT_EQ(Cli({"set-latest", "1.0.0", "--allow-downgrade"}), 0);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws.ErrorLog();
  EXPECT_EQ(ws.ReadApp("data/settings.txt"), "settings 1.0.0\n");

  // Once 1.0.1 is made current again, the workstation takes it.
  ASSERT_EQ(Cli({"set-latest", "1.0.1"}), 0);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.1") << ws.ErrorLog();
}

TEST_F(ConsoleRoundTrip, ClientRefusesAFileThatDiffersFromTheConsolesList) {
  SetUpConsole();
  PlaceNewInstallation();
  WriteUpload("1.0.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ASSERT_EQ(LocalVersion(), "1.0.0");

  WriteUpload("1.0.1");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--upload"}), 0);
  // Damaged on the server after publishing.
  WriteText(ws.ServerHome() + "1.0.1/update/data/sub dir/deep.bin", "damaged");
  const auto before = Workstation::TreeHashes(ws.AppDir(), {"_$tmp$_", "QORErrorC.log", "started.txt"});
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_NE(ws.ErrorLog().find("Invalid CRC32 for file "), std::string::npos) << ws.ErrorLog();
  EXPECT_EQ(Workstation::TreeHashes(ws.AppDir(), {"_$tmp$_", "QORErrorC.log", "started.txt"}), before);
  EXPECT_EQ(LocalVersion(), "1.0.0");
}

// Stops the listener service a test left running on each machine.
struct ListenerServices {
  std::string name;
  std::vector<const Workstation*> machines;
  ~ListenerServices() {
    for (const Workstation* w : machines) {
      setenv("QOR_PLATFORM_ROOT", w->MachineRoot().c_str(), 1);
      if (!name.empty() && platform::QueryServiceState(name) == platform::kServiceRunning) {
        platform::StopService(name);
        WaitUntil([&] { return platform::QueryServiceState(name) != platform::kServiceRunning; }, 5000);
      }
    }
    unsetenv("QOR_URGENT_BIND");
  }
};

TEST_F(ConsoleRoundTrip, UninstallChosenAtTheConsoleRemovesTheApplicationFromThatWorkstationOnly) {
  SetUpConsole();
  // The versions bring the listener service and a shortcut.
  const std::string net = LoopbackNet();
  const int port = FreePort(net + "2");
  ASSERT_EQ(Cli({"set", "DontUseUrgentServer=0", "CfgUpdateNPort=" + std::to_string(port)}), 0);
  ASSERT_EQ(Cli({"icon", "add", "Sample App", "--target", "\\app", "--desktop", "--programs", "--folder", "\\Sample\\"}), 0);
  ASSERT_TRUE(platform::CopyFile(std::string(QOR_BIN_DIR) + "/QORUpdateNsvr", upload + "QORUpdateNsvr", true));
  PlaceNewInstallation();
  // A second workstation with its own machine, served by the same server.
  Workstation other;
  for (const auto& e : fs::directory_iterator(console + "_Initialization_/Sample"))
    fs::copy_file(e.path(), other.AppDir() + e.path().filename().string(), fs::copy_options::overwrite_existing);
  ListenerServices services;
  services.machines = {&ws, &other};
  // Each machine's listener on an address of its own.
  auto on = [&](const Workstation& w) {
    setenv("QOR_PLATFORM_ROOT", w.MachineRoot().c_str(), 1);
    setenv("QOR_URGENT_BIND", (net + (&w == &ws ? "2" : "3")).c_str(), 1);
  };
  auto run = [&](Workstation& w) {
    on(w);
    return w.RunClient().exitCode;
  };
  auto guidOf = [](const Workstation& w) {
    return w.IniValue(w.AppDir() + "QORCompGUID.ini", "CompIndentGUIDSection", "ComputerGUID");
  };
  auto listening = [&] { return SendText(net + "1", net + "2", port, ""); };
  WriteUpload("1.0.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--run-file", "app", "--run-always", "--upload"}), 0);
  ASSERT_EQ(run(ws), 0);
  services.name = LettersOnly(ws.IniValue(ws.AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentSeverGUID"));
  ASSERT_FALSE(services.name.empty());
  const std::string desktopLink = platform::IncludeTrailingDelim(platform::ShellFolder("Desktop")) + "Sample App.lnk";
  const std::string programsFolder = platform::IncludeTrailingDelim(platform::ShellFolder("Programs")) + "Sample";
  ASSERT_TRUE(fs::exists(desktopLink)) << ws.ErrorLog();
  ASSERT_TRUE(fs::exists(programsFolder + "/Sample App.lnk"));
  ASSERT_TRUE(platform::IsServiceInstalled(services.name)) << ws.ErrorLog();
  ASSERT_TRUE(WaitUntil(listening)) << "the listener of the workstation to uninstall does not answer";
  ASSERT_EQ(run(other), 0);
  const std::string removed = guidOf(ws), kept = guidOf(other);
  ASSERT_FALSE(removed.empty());
  ASSERT_FALSE(kept.empty());
  ws.ClearStarted();
  other.ClearStarted();

  ASSERT_EQ(Cli({"uninstall", "--computer", removed}), 0);
  WriteUpload("1.1.0");
  ASSERT_EQ(Cli({"generate", "--upload-dir", upload, "--set-version", "1.1.0", "--upload"}), 0);
  EXPECT_EQ(IniFile(ws.ServerHome() + "1.1.0/update/UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgFullUnistall", ""), "1");

  // The listed workstation: files gone (the running client stays), its removal at the next
  // logon registered, its record marked, a forced restart requested, no application.
  ASSERT_EQ(run(ws), 0);
  EXPECT_FALSE(ws.AppStarted());
  // No shortcuts, no listener: service, background program, Run value, programs all gone.
  EXPECT_FALSE(fs::exists(desktopLink));
  EXPECT_FALSE(fs::exists(programsFolder));
  EXPECT_FALSE(platform::IsServiceInstalled(services.name)) << ws.ErrorLog();
  EXPECT_FALSE(listening());
  EXPECT_TRUE(platform::RegEnumValues(platform::RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run").empty());
  EXPECT_FALSE(fs::exists(ws.AppDir() + "QORUpdateNsvr"));
  EXPECT_FALSE(fs::exists(ws.AppDir() + "QORUpdateN"));
  EXPECT_FALSE(fs::exists(ws.AppDir() + "app"));
  EXPECT_FALSE(fs::exists(ws.AppDir() + "data"));
  EXPECT_FALSE(fs::exists(ws.AppDir() + "QORversion.ver"));
  EXPECT_TRUE(fs::exists(ws.AppDir() + "QORUpdateC"));
  EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                    removed)
                .value_or(""),
            "cmd /c rmdir /S /Q \"" + platform::ExcludeTrailingDelim(ws.AppDir()) + "\"");
  EXPECT_EQ(ws.CountWitness("shutdown.log", "QORUpdateC\t22"), 1);
  EXPECT_EQ(IniFile(ws.ServerHome() + "computers/" + removed).ReadString("DATA", "Uninstalled", ""), "1");

  // The other one installs the version as usual.
  ASSERT_EQ(run(other), 0);
  EXPECT_EQ(other.ReadApp("data/settings.txt"), "settings 1.1.0\n");
  EXPECT_TRUE(other.AppStarted());
  EXPECT_EQ(other.Witness("shutdown.log"), "");

  // The console's report shows each as it is.
  const std::string out = ws.Root() + "report.json";
  std::string cmd = "exec '" + std::string(QOR_CLI_PATH) + "' --config '" + console + "UpdateConnectC.ini' report --json > '" + out + "'";
  platform::Process p = platform::StartProcessArgs({"/bin/sh", "-c", cmd});
  ASSERT_TRUE(p.Valid());
  ASSERT_EQ(p.Wait(60000), platform::WaitResult::Ended);
  ASSERT_EQ(p.ExitCode(), 0);
  const auto json = nlohmann::json::parse(ReadText(out));
  std::map<std::string, std::pair<bool, std::string>> standing;  // guid -> uninstalled, status
  for (const auto& w : json["workstations"]) standing[w["guid"]] = {w["uninstalled"], w["status"]};
  EXPECT_EQ(standing[removed], std::make_pair(true, std::string("older")));
  EXPECT_EQ(standing[kept], std::make_pair(false, std::string("latest")));
}

}  // namespace
}  // namespace qor::test
