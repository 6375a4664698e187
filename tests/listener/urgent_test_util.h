// Pieces shared by the urgent listener's and sender's tests: loopback addresses of their
// own, a console that records the listeners' answers, a request sent the console's way,
// and a listener core running on a thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "listener/background.h"
#include "listener/urgent_listener.h"
#include "platform/native_names.h"  // after asio, which brings <windows.h> on Windows
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace qor::test {

// Polls until the condition holds or the time is up; true when it held.
template <class F>
bool WaitUntil(F condition, int timeoutMs = 10000) {
  const long long end = platform::TickCountMs() + timeoutMs;
  while (!condition()) {
    if (platform::TickCountMs() > end) return false;
    platform::SleepMs(5);
  }
  return true;
}

using asio::ip::tcp;

// A loopback network of this test process: 127.<n>.<k>.x, so parallel test processes never
// meet on an address.
inline std::string LoopbackNet() {
  static std::atomic<int> next{0};
  const int k = next++ % 250 + 1;
  const int n = platform::CurrentProcessId() % 200 + 20;
  return "127." + std::to_string(n) + "." + std::to_string(k) + ".";
}

// A port that is free on the address right now.
inline int FreePort(const std::string& address) {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address(address), 0));
  return a.local_endpoint().port();
}

// Sends text from 'from' to to:port in one write, as the console's connecting socket does,
// and closes. False when the connection cannot be made.
inline bool SendText(const std::string& from, const std::string& to, int port, const std::string& text) {
  try {
    asio::io_context io;
    tcp::socket s(io);
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    s.connect(tcp::endpoint(asio::ip::make_address(to), static_cast<unsigned short>(port)));
    if (!text.empty()) asio::write(s, asio::buffer(text));
    std::error_code ec;
    s.shutdown(tcp::socket::shutdown_send, ec);
    // Keep the connection until the listener has read it, as the console does until its
    // next address.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The console's side of the answers: listens on address:port and records every connection's
// whole text with its sender's address.
class AnswerRecorder {
 public:
  struct Answer {
    std::string text;
    std::string from;
  };
  AnswerRecorder(const std::string& address, int port)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port))) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~AnswerRecorder() {
    io_.stop();
    thread_.join();
  }
  std::vector<Answer> Answers() {
    std::lock_guard<std::mutex> g(mutex_);
    return answers_;
  }
  // Waits until count answers came or timeoutMs passed.
  std::vector<Answer> WaitFor(std::size_t count, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Answers().size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Answers();
  }

 private:
  struct Conn {
    explicit Conn(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    char buffer[512];
    std::string text;
    std::string from;
  };
  void Accept() {
    acceptor_.async_accept([this](const std::error_code& ec, tcp::socket s) {
      if (ec) return;
      auto c = std::make_shared<Conn>(io_);
      c->socket = std::move(s);
      std::error_code e;
      c->from = c->socket.remote_endpoint(e).address().to_string();
      Read(c);
      Accept();
    });
  }
  void Read(std::shared_ptr<Conn> c) {
    c->socket.async_read_some(asio::buffer(c->buffer), [this, c](const std::error_code& ec, std::size_t n) {
      if (!ec) {
        c->text.append(c->buffer, n);
        return Read(c);
      }
      std::lock_guard<std::mutex> g(mutex_);
      answers_.push_back({c->text, c->from});
    });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

// A listener core on its own thread, as a host runs it.
class ListenerThread {
 public:
  ListenerThread(const std::string& dir, int port, const std::string& bind,
                 listener::ListenerLimits limits = {})
      : core_(io_, dir, port, bind, limits) {
    core_.onLog = [this](const std::string& text, bool) {
      std::lock_guard<std::mutex> g(mutex_);
      log_.push_back(text);
    };
    core_.onReplySent = [this](bool ok) { (ok ? ok_ : fail_)++; };
    core_.Start();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ListenerThread() {
    asio::post(io_, [this] { core_.Stop(); io_.stop(); });
    thread_.join();
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
  }
  bool LogHas(const std::string& text) {
    for (const auto& l : Log())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int RepliesOk() const { return ok_; }
  int RepliesFail() const { return fail_; }

 private:
  asio::io_context io_;
  listener::TUpdateNowObject core_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::atomic<int> ok_{0};
  std::atomic<int> fail_{0};
};

// Removes the background listeners' Run values: on Windows the registry is the machine's, and
// a case must not leave them to the next.
inline void ClearListenerRunValues() {
  using platform::RegRoot;
  for (const auto& value : platform::RegEnumValues(RegRoot::CurrentUser, listener::kRunKey))
    if (value.name.rfind("QORUpdateNServerSocket", 0) == 0)
      platform::RegDeleteValue(RegRoot::CurrentUser, listener::kRunKey, value.name);
}

// A new scratch directory, with trailing separator ("" on failure).
inline std::string MakeTempDir(const std::string& prefix) { return platform::MakeTempDirectory(prefix); }

}  // namespace qor::test
