// The urgent sender against real listener cores on loopback addresses of their own, silent
// workstations that only record what they were sent, and a workstation that answers late.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/computer_record.h"
#include "console/core/ip_list.h"
#include "console/core/urgent_sender.h"
#include "tests/console/console_test_util.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::console::test {
namespace {

using qor::test::AnswerRecorder;
using qor::test::ListenerThread;

// Each case is checked alone so a failure names its text; padding spaces are accepted, as are
// leading zeros, while a missing, extra, empty or non-digit part or a part above 255 is rejected.
TEST(UrgentIpList, AddressCheck) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.1", true},     {"10.0.0.256", false}, {"1.2.3", false},     {"1.2.3.4.5", false},
      {"255.255.255.255", true}, {" 10.0.0.1 ", true}, {"10.0.0.", false}, {"1a.2.3.4", false},
      {"010.0.0.1", true},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidIPAddress(c.text), c.valid) << c.text;
  EXPECT_EQ(CanonicalIPAddress("010.000.0.1").value_or(""), "10.0.0.1");
}

class UrgentLists : public ScratchTest {};

TEST_F(UrgentLists, LoadersFlagBadAddresses) {
  // Mixed CRLF and LF endings, a comment, a blank line and a bare name: the name "host" is not in
  // the result, while the malformed numeric lines are kept and flagged invalid.
  Write(scratch_ + "plain.txt", "10.0.0.1\r\n# comment\r\n10.0.0.256\r\n\r\nhost\r\n1.2.3\r\n10.0.0.3\n");
  Result<IpList> loaded = LoadAnyIpList(scratch_ + "plain.txt");
  ASSERT_TRUE(loaded) << loaded.error().text();
  IpList list = loaded.value();
  EXPECT_FALSE(list.namesAvailable);
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.256", "1.2.3", "10.0.0.3"}));
  // The valid flags run parallel to addresses, index by index.
  EXPECT_EQ(list.valid, (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(list.HasBadAddresses());
  // The two flagged entries go and their count comes back, leaving the list in its original order.
  EXPECT_EQ(list.RemoveBadAddresses(), 2u);
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));

  // A file with this name is read as a computer list: each entry carries a name, so names become
  // available and the addresses keep the file's order.
  Write(scratch_ + "GUID_IP_list", ComputerListText({"{A}|10.0.0.9|m|0|Nine", "{B}|10.0.0.8|m|0|Eight, with blanks"}));
  loaded = LoadAnyIpList(scratch_ + "GUID_IP_list");
  ASSERT_TRUE(loaded);
  list = loaded.value();
  EXPECT_TRUE(list.namesAvailable);
  EXPECT_EQ(list.addresses, (std::vector<std::string>{"10.0.0.9", "10.0.0.8"}));
  EXPECT_EQ(list.ComputerName("10.0.0.9").value_or(""), "Nine");
  // The last field is taken whole, commas and blanks included.
  EXPECT_EQ(list.ComputerName("10.0.0.8").value_or(""), "Eight, with blanks");
  EXPECT_FALSE(list.ComputerName("10.0.0.1").has_value());

  // Not a digest: an entry cut short, too few fields, a plain list.
  for (const char* bad : {"\"{A}|10.0.0.1|m|0|name", "\"{A}|10.0.0.1\"", "10.0.0.1\r\n"}) {
    Write(scratch_ + "broken", bad);
    // The digest loader is called directly so a plain list is refused instead of being read as
    // one.
    const Result<IpList> broken = LoadDigestIpList(scratch_ + "broken");
    ASSERT_FALSE(broken) << bad;
    EXPECT_EQ(broken.error().text(), "Unknown file format.");
  }
  const Result<IpList> missing = LoadAnyIpList(scratch_ + "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Failed load IP file.");
  // A missing file is reported as a local file error, not as a format error.
  EXPECT_EQ(missing.error().kind(), ErrorKind::LocalFile);
}

// --- runs ---------------------------------------------------------------------------------

class UrgentRun : public ScratchTest {
 protected:
  // The console listens on address 1 of the loopback net and each workstation on its own address,
  // all on one port; the 300 ms time-out keeps silent addresses quick, and the one-minute interval
  // is never waited out because a pass is stopped when the next attempt is announced.
  void SetUp() override {
    ScratchTest::SetUp();
    net_ = qor::test::LoopbackNet();
    console_ = net_ + "1";
    port_ = qor::test::FreePort(console_);
    settings_.port = port_;
    settings_.bindAddress = console_;
    settings_.timeoutMs = 300;
    settings_.intervalMs = 60000;
    settings_.logPath = scratch_ + "urgentupdate.log";
  }
  std::string Address(int n) const { return net_ + std::to_string(n); }
  // A workstation with a real listener core on address n.
  std::unique_ptr<ListenerThread> Listener(int n, bool readOnly = false) {
    const std::string dir = scratch_ + "ws" + std::to_string(n) + "/";
    // The listener core reads its port from this file and writes its urgent flag back into it.
    Write(dir + "UpdateConnect.ini", "[UPDATE-CFG]\r\nCfgUpdateNPort=" + std::to_string(port_) + "\r\n");
    // A read-only file lets the listener accept the request but fail to write the flag, so it
    // answers with a failure.
    if (readOnly) ::chmod((dir + "UpdateConnect.ini").c_str(), 0444);
    return std::make_unique<ListenerThread>(dir, port_, Address(n));
  }
  std::string Flag(int n) {
    // An empty string instead of a bool keeps a failed comparison readable in the output.
    return Read(scratch_ + "ws" + std::to_string(n) + "/UpdateConnect.ini").find("CfgUrgentUpdate=1") !=
                   std::string::npos ? "1" : "";
  }
  // Runs one pass (the run is stopped as soon as it waits for the next one).
  void RunOnePass(TUrgentUpdate& run) {
    auto* r = &run;
    // The run is copied as a pointer so the callback can stop it; every status is kept in order
    // for the checks.
    run.onStatus = [&, r](UrgentStatus kind, const std::string& address, int position) {
      statuses_.push_back({kind, address, position});
      if (kind == UrgentStatus::NextAttempt) r->Stop();
    };
    result_ = run.Execute();
  }
  std::vector<int> SentPositions() const {
    std::vector<int> p;
    for (const auto& s : statuses_)
      if (s.kind == UrgentStatus::Sending) p.push_back(s.position);
    return p;
  }

  struct Status {
    UrgentStatus kind;
    std::string address;
    int position;
  };
  std::string net_, console_;
  int port_ = 0;
  UrgentSettings settings_;
  std::vector<Status> statuses_;
  bool result_ = false;
};

TEST_F(UrgentRun, ThreeAddressesOnlyTheSecondAnswers) {
  // The first and the third accept and record but never answer.
  AnswerRecorder first(Address(2), port_), third(Address(4), port_);
  auto second = Listener(3);
  settings_.parallel = 1;
  // One at a time, so the send order can be checked exactly.
  TUrgentUpdate run(settings_, {Address(2), Address(3), Address(4)});
  RunOnePass(run);
  EXPECT_FALSE(result_);
  // Sending starts from the end of the list: positions 2, 1, 0 are Address(4), Address(3),
  // Address(2).
  EXPECT_EQ(SentPositions(), (std::vector<int>{2, 1, 0}));
  // The run fails as a whole because two addresses never answered, yet the one that did is moved
  // to the passed list and its listener set the flag.
  EXPECT_EQ(run.Passed(), std::vector<std::string>{Address(3)});
  EXPECT_EQ(run.Failed(), (std::vector<std::string>{Address(2), Address(4)}));
  EXPECT_EQ(Flag(3), "1");
  // What the silent ones got on the wire.
  ASSERT_EQ(third.WaitFor(1).size(), 1u);
  // The request number is the address's position in the list: Address(4) is at position 2,
  // Address(2) at 0.
  EXPECT_EQ(third.Answers()[0].text, "2 URGENT-WRITE");
  ASSERT_EQ(first.WaitFor(1).size(), 1u);
  EXPECT_EQ(first.Answers()[0].text, "0 URGENT-WRITE");
  // Each silent address timed out once; the statuses name the Part's texts.
  int timeouts = 0;
  for (const auto& s : statuses_) timeouts += s.kind == UrgentStatus::Timeout;
  EXPECT_EQ(timeouts, 2);
  EXPECT_EQ(UrgentStatusText(UrgentStatus::Timeout, Address(2)), "Timeout to " + Address(2) + " proccess continue");
  // Stopping at the next attempt leaves the sender idle.
  EXPECT_EQ(statuses_.back().kind, UrgentStatus::Idle);
}

TEST_F(UrgentRun, AllAnswerEndsTheRunWithSuccess) {
  std::vector<std::unique_ptr<ListenerThread>> listeners;
  std::vector<std::string> addresses;
  // Six listeners, started once and reused by both runs below.
  for (int n = 2; n < 8; ++n) {
    listeners.push_back(Listener(n));
    addresses.push_back(Address(n));
  }
  // One at a time, and more parallel slots than addresses.
  for (int parallel : {1, 64}) {
    settings_.parallel = parallel;
    TUrgentUpdate run(settings_, addresses);
    bool done = false;
    run.onDone = [&] { done = true; };
    EXPECT_TRUE(run.Execute()) << parallel;
    EXPECT_TRUE(done);
    EXPECT_TRUE(run.Failed().empty());
    EXPECT_EQ(run.Passed().size(), addresses.size());
    // All answered in the first pass, so the pass counter never advanced.
    EXPECT_EQ(run.PassCount(), 0);
    if (parallel == 1) {
      // One at a time from the end: the answers come in that order.
      EXPECT_EQ(run.Passed().front(), addresses.back());
      EXPECT_EQ(run.Passed().back(), addresses.front());
    }
  }
}

TEST_F(UrgentRun, FailAnswerIsLoggedAndTheAddressStays) {
  auto ws = Listener(2, true);
  TUrgentUpdate run(settings_, {Address(2)});
  RunOnePass(run);
  EXPECT_EQ(run.Failed(), std::vector<std::string>{Address(2)});
  const std::string log = Read(settings_.logPath);
  EXPECT_NE(log.find("URGENT-CLIENT-ERROR;" + Address(2) + "; Urgent update write failed."), std::string::npos);
  // Each log entry is closed by a separator line.
  EXPECT_NE(log.find(" ---\r\n"), std::string::npos);
}

TEST_F(UrgentRun, LateAnswerIsLoggedAndDoesNotMoveTheAddress) {
  // A workstation that answers correctly, but only after the sender's time-out.
  asio::io_context io;
  // The late workstation is a plain acceptor, not a listener core, so its answer time is chosen
  // here.
  qor::test::tcp::acceptor acceptor(io, {asio::ip::make_address(Address(2)), static_cast<unsigned short>(port_)});
  std::thread late([&] {
    qor::test::tcp::socket s(io);
    acceptor.accept(s);
    char buffer[64];
    const std::size_t n = s.read_some(asio::buffer(buffer));
    // The answer echoes the request number, here 0 for the only address.
    const std::string number = qor::listener::SplitRequest(std::string(buffer, n)).number;
    // 500 ms against the 300 ms time-out: the answer arrives after the address has already failed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    qor::test::SendText(Address(2), console_, port_, number + " URGENT-OK");
  });
  // The 1.5 s wait for the next pass keeps the run alive long enough to receive the late answer.
  settings_.intervalMs = 1500;
  TUrgentUpdate run(settings_, {Address(2)});
  std::vector<std::string> logged;
  run.onLog = [&](const std::string& entry) {
    logged.push_back(entry);
    // The first log entry is the late answer; stopping here ends the run during its wait.
    run.Stop();
  };
  EXPECT_FALSE(run.Execute());
  late.join();
  EXPECT_EQ(run.Failed(), std::vector<std::string>{Address(2)});
  EXPECT_TRUE(run.Passed().empty());
  ASSERT_EQ(logged.size(), 1u);
  // The late answer is logged with its sender and text but does not move the address to passed.
  EXPECT_EQ(logged[0], "Data receive after TIMEOUT from client pc or unknown command.\r\n Remote IP: " + Address(2) +
                           "; Receive data: 0 URGENT-OK");
  EXPECT_NE(Read(settings_.logPath).find(logged[0]), std::string::npos);
}

TEST_F(UrgentRun, AnswerFromAnotherAddressDoesNotCount) {
  // The right text, but from an address that was not asked.
  AnswerRecorder silent(Address(2), port_);
  TUrgentUpdate run(settings_, {Address(2)});
  std::thread impostor([&] {
    // Well inside the address's 300 ms wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Address 9 was never asked, so its correct answer only produces a log entry.
    qor::test::SendText(Address(9), console_, port_, "0 URGENT-OK");
  });
  RunOnePass(run);
  impostor.join();
  EXPECT_EQ(run.Failed(), std::vector<std::string>{Address(2)});
  EXPECT_NE(Read(settings_.logPath).find(" Remote IP: " + Address(9) + "; Receive data: 0 URGENT-OK"), std::string::npos);
}

TEST_F(UrgentRun, EndTimeEndsTheRunAndEndlessNeedsStop) {
  settings_.timeoutMs = 100;
  settings_.intervalMs = 0;  // the next pass at once
  // With no interval, passes repeat every 100 ms time-out until 600 ms have gone by, so at least
  // one pass is counted before the end time returns false.
  settings_.endAfterMs = 600;
  TUrgentUpdate run(settings_, {Address(2)});  // nobody listens there
  EXPECT_FALSE(run.Execute());
  EXPECT_GT(run.PassCount(), 0);
  EXPECT_NE(Read(settings_.logPath).find("ERROR: client connecting to server\r\n Remote IP: " + Address(2)),
            std::string::npos);

  settings_.endless = true;
  settings_.endAfterMs = 0;
  TUrgentUpdate endless(settings_, {Address(2)});
  endless.onPass = [&](int passCount, int) {
    // An endless run has no end time; only Stop ends it, here once the third pass is reported.
    if (passCount == 3) endless.Stop();
  };
  EXPECT_FALSE(endless.Execute());
  EXPECT_EQ(endless.PassCount(), 3);
}

TEST_F(UrgentRun, PortInUseIsReported) {
  // Something else already holds the console's address and port, so the sender cannot listen and
  // its error names the port.
  AnswerRecorder other(console_, port_);
  TUrgentUpdate run(settings_, {Address(2)});
  EXPECT_FALSE(run.Execute());
  EXPECT_NE(run.LastError().text().find(std::to_string(port_)), std::string::npos);
}

TEST(UrgentCountdown, Format) {
  EXPECT_EQ(FormatCountdown(0), "00:00:00");
  // 61500 ms is 61.5 s, shown as one minute and two seconds.
  EXPECT_EQ(FormatCountdown(61500), "00:01:02");
  // Seventeen hours and one second: hours are not folded into days.
  EXPECT_EQ(FormatCountdown(3600000LL * 17 + 1000), "17:00:01");
}

}  // namespace
}  // namespace qor::console::test
