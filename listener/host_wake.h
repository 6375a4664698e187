// Wakes a host's event loop when something outside the sockets happens (the service
// manager's stop request, a message posted to the hidden window): the check runs whenever
// the platform's event becomes readable, or every pollMs where the platform offers none.
#pragma once

#include <functional>
#include <memory>

#include <asio/io_context.hpp>

#include "platform/process.h"

namespace qor::listener {

class HostWake {
 public:
  // event: the platform's event (invalid: poll); check returns false to stop watching.
  HostWake(asio::io_context& io, platform::WaitEvent event, std::function<bool()> check, int pollMs = 200);
  ~HostWake();
  HostWake(const HostWake&) = delete;
  HostWake& operator=(const HostWake&) = delete;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qor::listener
