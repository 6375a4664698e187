// A fleet: twenty workstations of one application, each a machine of its own (machine root,
// application directory, loopback address, urgent listener as a service), all on one FTP
// server. One urgent command of the console reaches every one of them through the records
// they left on the server, and each next run installs the new version although its day
// rule says "not today".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services.h"
#include "tests/client/console_cli.h"
#include "tests/client/workstation.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::test {
namespace {

constexpr const char* kGuid = "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";
constexpr const char* kService = "ABCDEFABCDEFABCD";
constexpr int kFleet = 20;

class UrgentFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = LoopbackNet();
    port_ = FreePort(net_ + "1");
    keys_ = {{"CfgUrgentSeverGUID", kGuid},   {"CfgUpdateNPort", std::to_string(port_)},
             {"DontUseUrgentServer", "0"},    {"CfgUpdateRunAlways", "0"},
             {"CfgUpdateDays", "77"}};
    for (int i = 0; i < kFleet; ++i) {
      auto ws = std::make_unique<Workstation>(hub_);
      const std::string address = Address(i);
      ws->SetMachineEnv("QOR_PLATFORM_ROOT", ws->MachineRoot());
      ws->SetMachineEnv("QOR_MACHINE_ADDRESS", address);
      ws->SetMachineEnv("QOR_URGENT_BIND", address);
      ws->NewInstallation(keys_);
      ws->CaptureOutput(ws->Root() + "client-output.txt");
      fleet_.push_back(std::move(ws));
    }
  }
  // Every machine's service is stopped in that machine.
  void TearDown() override {
    for (const auto& ws : fleet_) {
      ::setenv("QOR_PLATFORM_ROOT", ws->MachineRoot().c_str(), 1);
      if (platform::QueryServiceState(kService) == platform::kServiceRunning) platform::StopService(kService);
      WaitUntil([] { return platform::QueryServiceState(kService) != platform::kServiceRunning; }, 5000);
    }
  }
  std::string Address(int i) const { return net_ + std::to_string(i + 2); }
  void Publish(const std::string& version, const std::string& marker) {
    hub_.Publish(version, {{"app", Workstation::AppScript(marker)}, {"QORUpdateNsvr", BuiltProgram("QORUpdateNsvr")}},
                 WithCfg(keys_));
  }
  // One run of every workstation's client, one after the other: they share the backup
  // directory the published connect file names.
  void RunEveryClient() {
    for (const auto& ws : fleet_) ASSERT_EQ(ws->RunClient().exitCode, 0) << ws->ErrorLog();
  }

  Workstation hub_;  // the FTP server and the administrator's side
  std::vector<std::unique_ptr<Workstation>> fleet_;
  std::string net_;
  int port_ = 0;
  std::map<std::string, std::string> keys_;
};

TEST_F(UrgentFleet, OneCommandReachesTwentyWorkstationsAndEachUpdatesDespiteTheDayRule) {
  Publish("1.0.0", "v1");
  ASSERT_NO_FATAL_FAILURE(RunEveryClient());
  for (int i = 0; i < kFleet; ++i) {
    ::setenv("QOR_PLATFORM_ROOT", fleet_[i]->MachineRoot().c_str(), 1);
    ASSERT_TRUE(WaitUntil([] { return platform::QueryServiceState(kService) == platform::kServiceRunning; }))
        << "workstation " << i << ": " << fleet_[i]->ErrorLog();
    // The listener binds its own address only: the service is up when that address answers.
    ASSERT_TRUE(WaitUntil([&] { return SendText(net_ + "1", Address(i), port_, ""); })) << Address(i);
  }

  Publish("1.0.1", "v2");
  ASSERT_NO_FATAL_FAILURE(RunEveryClient());
  for (const auto& ws : fleet_) EXPECT_NE(ws->ReadApp("app").find("v1"), std::string::npos) << "not today";

  ConsoleCli cli(hub_);
  ASSERT_NO_FATAL_FAILURE(cli.SetUp());
  ASSERT_EQ(cli.Run({"set", "CfgUpdateNPort=" + std::to_string(port_)}), 0);
  // Each machine recorded the address it comes from.
  std::string table;
  EXPECT_EQ(cli.Run({"computers", "--json"}, "", &table), 0);
  std::set<std::string> recorded;
  for (const auto& c : nlohmann::json::parse(table, nullptr, false)) recorded.insert(c.value("ip", ""));
  for (int i = 0; i < kFleet; ++i) EXPECT_EQ(recorded.count(Address(i)), 1u) << table;
  std::string out;
  EXPECT_EQ(cli.Run({"urgent", "--from-server", "--bind", net_ + "1", "--timeout", "2"}, "", &out), 0) << out;
  EXPECT_NE(out.find(std::to_string(kFleet) + " passed, 0 failed"), std::string::npos) << out;

  for (const auto& ws : fleet_)
    EXPECT_EQ(ws->IniValue(ws->AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentUpdate"), "1");
  ASSERT_NO_FATAL_FAILURE(RunEveryClient());
  for (const auto& ws : fleet_) {
    EXPECT_NE(ws->ReadApp("app").find("v2"), std::string::npos) << ws->ErrorLog();
    EXPECT_EQ(ws->IniValue(ws->AppDir() + "UpdateConnect.ini", "UPDATE-CFG", "CfgUrgentUpdate"), "0");
  }
}

}  // namespace
}  // namespace qor::test
