// TUrgentUpdate: the urgent sender without its window. It walks the address list from its
// end in passes, sends each address "<position> URGENT-WRITE" on the application's port and
// listens on that same port for the listeners' answers; an address that answers
// "<position> URGENT-OK" moves to the passed list, the others are tried again in the next
// pass until the list is empty, Stop is called, or the end time has come.
//
// Up to 'parallel' addresses are served at once (1: one after the other, as the window
// always did); an answer counts only when its number and its sender's address match an
// address waiting for it. All work runs on the thread that calls Execute; the events are
// called there too, so a window only shows what they report. Stop may be called from any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace qor::console {

// Status kinds the window shows as status lines and caption.
enum class UrgentStatus { Sending = 0, Waiting = 1, Timeout = 2, Idle = 3, NextAttempt = 4 };
// The status line text of a kind (without the leading date and time): "Sending request to -
// " + address, ..., "" for Idle.
std::string UrgentStatusText(UrgentStatus kind, const std::string& address);
// "hh:mm:ss" of a time span.
std::string FormatCountdown(long long ms);

struct UrgentSettings {
  int port = 7000;                  // CfgUpdateNPort of the application
  std::string bindAddress;          // own address of both sockets; empty: the system's choice
  long long intervalMs = 30 * 60000LL;   // between passes (speNextTime)
  long long timeoutMs = 2000;            // per address (speTimeOutOneIP)
  long long endAfterMs = 120 * 60000LL;  // end of the run (speEndLoopTime)
  bool endless = false;                  // no end time
  int parallel = 64;                     // addresses served at once
  std::string logPath = "urgentupdate.log";  // the answer log
};

class TUrgentUpdate {
 public:
  TUrgentUpdate(UrgentSettings settings, std::vector<std::string> addresses);
  ~TUrgentUpdate();
  TUrgentUpdate(const TUrgentUpdate&) = delete;
  TUrgentUpdate& operator=(const TUrgentUpdate&) = delete;

  // Runs until every address answered (true), Stop or the end time (false). False with
  // LastError, before any pass, when the port cannot be opened for the answers.
  bool Execute();
  void Stop();

  const std::vector<std::string>& Failed() const;  // still to notify, in list order
  const std::vector<std::string>& Passed() const;  // answered, in the order of the answers
  int PassCount() const;
  const Error& LastError() const;  // text empty when nothing failed

  // Events, on the thread of Execute.
  std::function<void(UrgentStatus kind, const std::string& address, int position)> onStatus;
  std::function<void(int passCount, int addresses)> onPass;   // a pass begins
  std::function<void(int served, int count)> onProgress;      // addresses served in the pass
  std::function<void(long long msLeft)> onCountdown;          // waiting for the next pass
  std::function<void(const std::string& address)> onPassed;   // an address answered OK
  std::function<void(const std::string& entry)> onLog;        // an entry of the answer log
  std::function<void()> onDone;                               // the list is empty

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Appends one entry to the answer log: date and time + " ---", the message, an empty line.
void WriteUrgentLog(const std::string& path, const std::string& message);

}  // namespace qor::console
