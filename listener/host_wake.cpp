#include "listener/host_wake.h"

#include <unistd.h>

#include <chrono>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

namespace qor::listener {

struct HostWake::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& io, std::function<bool()> check, int pollMs)
      : descriptor(io), timer(io), check(std::move(check)), pollMs(pollMs) {}
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer timer;
  std::function<bool()> check;
  int pollMs;
  bool active = true;

  void WaitEvent() {
    auto self = shared_from_this();
    descriptor.async_wait(asio::posix::stream_descriptor::wait_read, [self](const std::error_code& ec) {
      if (ec || !self->active) return;
      if (self->check()) self->WaitEvent();
    });
  }
  void WaitTimer() {
    auto self = shared_from_this();
    timer.expires_after(std::chrono::milliseconds(pollMs));
    timer.async_wait([self](const std::error_code& ec) {
      if (ec || !self->active) return;
      if (self->check()) self->WaitTimer();
    });
  }
};

HostWake::HostWake(asio::io_context& io, int eventFd, std::function<bool()> check, int pollMs)
    : impl_(std::make_shared<Impl>(io, std::move(check), pollMs)) {
  // A duplicate: the platform layer keeps its own descriptor.
  const int fd = eventFd >= 0 ? ::dup(eventFd) : -1;
  if (fd >= 0) {
    impl_->descriptor.assign(fd);
    impl_->WaitEvent();
  } else {
    impl_->WaitTimer();
  }
}

HostWake::~HostWake() {
  impl_->active = false;
  std::error_code ec;
  impl_->descriptor.close(ec);
  impl_->timer.cancel();
}

}  // namespace qor::listener
