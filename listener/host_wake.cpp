// The platform's event is an operating-system handle: Asio waits on it in the event loop
// like on a socket (a descriptor here, an object handle on Windows); without one the check
// runs on a timer. Asio closes what it waits on, so it gets a duplicate of the event.
#include "listener/host_wake.h"

#include <chrono>
#include <type_traits>

#include <asio/steady_timer.hpp>
#if defined(ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
#include <asio/posix/stream_descriptor.hpp>
#elif defined(ASIO_HAS_WINDOWS_OBJECT_HANDLE)
#include <asio/windows/object_handle.hpp>
#endif

namespace qor::listener {

struct HostWake::Impl : std::enable_shared_from_this<Impl> {
#if defined(ASIO_HAS_POSIX_STREAM_DESCRIPTOR)
  using Handle = asio::posix::stream_descriptor;
  void AsyncWait(std::function<void(const std::error_code&)> done) {
    handle.async_wait(Handle::wait_read, std::move(done));
  }
#elif defined(ASIO_HAS_WINDOWS_OBJECT_HANDLE)
  using Handle = asio::windows::object_handle;
  void AsyncWait(std::function<void(const std::error_code&)> done) { handle.async_wait(std::move(done)); }
#endif

  // The platform's handle as Asio's type: a descriptor number here, a pointer on Windows.
  template <class Native>
  static Native ToNative(std::intptr_t native) {
    if constexpr (std::is_pointer_v<Native>)
      return reinterpret_cast<Native>(native);
    else
      return static_cast<Native>(native);
  }

  // False when the event cannot be waited on: the check then runs on the timer.
  bool Assign(const platform::WaitEvent& event) {
    const auto copy = platform::DuplicateWaitEvent(event);
    if (!copy) return false;
    std::error_code ec;
    handle.assign(ToNative<Handle::native_handle_type>(copy->native), ec);
    if (ec) platform::CloseWaitEvent(*copy);
    return !ec;
  }

  Impl(asio::io_context& io, std::function<bool()> check, int pollMs)
      : handle(io), timer(io), check(std::move(check)), pollMs(pollMs) {}
  Handle handle;
  asio::steady_timer timer;
  std::function<bool()> check;
  int pollMs;
  bool active = true;

  void WaitEvent() {
    auto self = shared_from_this();
    AsyncWait([self](const std::error_code& ec) {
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

HostWake::HostWake(asio::io_context& io, platform::WaitEvent event, std::function<bool()> check, int pollMs)
    : impl_(std::make_shared<Impl>(io, std::move(check), pollMs)) {
  if (impl_->Assign(event))
    impl_->WaitEvent();
  else
    impl_->WaitTimer();
}

HostWake::~HostWake() {
  impl_->active = false;
  impl_->timer.cancel();
  std::error_code ec;
  if (impl_->handle.is_open()) impl_->handle.close(ec);
}

}  // namespace qor::listener
