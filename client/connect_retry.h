// The workstation's bounds on the FTP server, and the waits before it tries a busy server
// again. In the morning rush hundreds of workstations reach one server within a minute: a
// server at its limit answers 421 (or its full queue refuses the connection), and a client
// that came back at once, or after a fixed delay, would meet the others again. Each client
// waits a random time instead (decorrelated jitter: between the base and three times its last
// wait, never more than the cap), from a generator seeded per process.
// Failure: none; the bounds come from a checked TCfg (LoadCfg replaces invalid values).
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "common/connect_file.h"

namespace qor::client {

// The first wait is at least this long (and the cap, when the cap is smaller).
inline constexpr int kBusyRetryBaseMs = 250;

struct ConnectBounds {
  int connectSec = 2;      // the TCP connection: nothing answered within it is a dead server
  int greetingSec = 10;    // a connection made, the greeting not yet said (a busy server)
  int loginSec = 10;       // greeted, the login not yet answered
  int stallSec = 10;       // a command or transfer without an answer or progress
  int busyRetries = 8;     // tries after the first one, at most
  // Of those, after a refused connection: a stopped server refuses too, and the application's
  // start should not wait long for one.
  int refusedRetries = 2;
  int busyRetryDelayMs = 4000;  // the longest single wait
  int busyWaitMaxSec = 20;      // no try starts later than this after the first one
};

ConnectBounds ConnectBoundsOf(const ConnectSettings& settings);

// The next wait of one client.
class BusyRetryDelay {
 public:
  BusyRetryDelay(int capMs, std::uint64_t seed);
  int NextMs();

 private:
  int baseMs_;
  int capMs_;
  int lastMs_;
  std::mt19937_64 random_;
};

// A seed that differs between processes started in the same millisecond on one machine and
// on machines started alike.
std::uint64_t ProcessSeed();

}  // namespace qor::client
