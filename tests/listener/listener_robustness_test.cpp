// The listener core under hostile traffic, built with the address and undefined-behaviour
// sanitizers: random bytes, empty, half-open, slow and resetting connections and a flood of
// valid requests from several clients; afterwards a valid request is still answered.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include <asio/socket_base.hpp>

#include "common/ini.h"
#include "tests/listener/urgent_test_util.h"

namespace qor::test {
namespace {

using Clock = std::chrono::steady_clock;

tcp::socket Connect(asio::io_context& io, const std::string& from, const std::string& to, int port) {
  tcp::socket s(io);
  s.open(tcp::v4());
  s.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  s.connect(tcp::endpoint(asio::ip::make_address(to), static_cast<unsigned short>(port)));
  return s;
}

TEST(ListenerRobustness, SurvivesHostileTrafficAndStillAnswers) {
  const std::string dir = MakeTempDir("qor-listener-flood-");
  ASSERT_FALSE(dir.empty());
  const std::string net = LoopbackNet();
  const std::string workstation = net + "2", console = net + "1";
  const int port = FreePort(workstation);
  std::ofstream(dir + "UpdateConnect.ini", std::ios::binary)
      << "[UPDATE-CFG]\r\nCfgUpdateNPort=" << port << "\r\n";

  AnswerRecorder answers(console, port);
  listener::ListenerLimits limits;
  limits.maxConnections = 16;
  limits.idleTimeoutMs = 300;
  limits.maxReplies = 8;
  auto listener = std::make_unique<ListenerThread>(dir, port, workstation, limits);

  std::atomic<bool> running{true};
  std::atomic<int> attempts{0};
  const auto client = [&](int kind) {
    std::mt19937 random(static_cast<unsigned>(kind * 7919));
    asio::io_context io;
    std::vector<tcp::socket> held;
    int n = 0;
    while (running) {
      try {
        tcp::socket s = Connect(io, console, workstation, port);
        ++attempts;
        std::error_code ec;
        switch (kind) {
          case 0: {  // random bytes
            std::string bytes(random() % 4096, '\0');
            for (auto& b : bytes) b = static_cast<char>(random());
            asio::write(s, asio::buffer(bytes), ec);
            break;
          }
          case 1:  // empty: connect and go
            break;
          case 2:  // half-open: connect and keep it, saying nothing
            held.push_back(std::move(s));
            if (held.size() > 40) held.erase(held.begin());
            break;
          case 3: {  // slow: a byte at a time
            for (char c : std::string("7 URGENT-WR")) {
              asio::write(s, asio::buffer(&c, 1), ec);
              std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            break;
          }
          case 4: {  // reset instead of a close
            asio::write(s, asio::buffer(std::string("1 URGENT")), ec);
            s.set_option(asio::socket_base::linger(true, 0), ec);
            break;
          }
          default: {  // a flood of valid requests
            const std::string text = std::to_string(1000 + n++) + " URGENT-WRITE";
            asio::write(s, asio::buffer(text), ec);
            break;
          }
        }
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  };
  std::vector<std::thread> clients;
  for (int kind = 0; kind < 8; ++kind) clients.emplace_back(client, kind);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  running = false;
  for (auto& t : clients) t.join();
  EXPECT_GT(attempts.load(), 100);

  // The flood is over: a request is answered as if nothing had happened.
  const std::size_t before = answers.Answers().size();
  ASSERT_TRUE(SendText(console, workstation, port, "4242 URGENT-WRITE"));
  bool answered = false;
  for (const auto end = Clock::now() + std::chrono::seconds(10); !answered && Clock::now() < end;) {
    for (const auto& a : answers.Answers())
      if (a.text == "4242 URGENT-OK") answered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(answered);
  if (!answered) { auto log = listener->Log(); std::cerr << "attempts " << attempts.load() << " answers " << answers.Answers().size() << " log " << log.size() << "\n"; for (std::size_t i = log.size() > 10 ? log.size() - 10 : 0; i < log.size(); ++i) std::cerr << log[i] << "\n"; }
  EXPECT_GT(answers.Answers().size(), before);
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgUrgentUpdate", ""), "1");
  listener.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qor::test
