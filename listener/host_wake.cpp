// The platform's event is an operating-system handle: Asio waits on it in the event loop
// like on a socket (a descriptor here, an object handle on Windows); without one the check
// runs on a timer.
#include "listener/host_wake.h"

#include <chrono>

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
  void Assign(std::intptr_t native, std::error_code& ec) {
    handle.assign(static_cast<Handle::native_handle_type>(native), ec);
  }
  // The descriptor belongs to the platform layer: give it back instead of closing it.
  void Drop(std::error_code& ec) {
    handle.cancel(ec);
    handle.release();
  }
#elif defined(ASIO_HAS_WINDOWS_OBJECT_HANDLE)
  using Handle = asio::windows::object_handle;
  void AsyncWait(std::function<void(const std::error_code&)> done) { handle.async_wait(std::move(done)); }
  // object_handle cannot give a handle back: it gets a duplicate of the platform's event,
  // which it may close.
  void Assign(std::intptr_t native, std::error_code& ec) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(native), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
      return;
    }
    handle.assign(copy, ec);
  }
  void Drop(std::error_code& ec) { handle.close(ec); }
#endif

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
  std::error_code ec;
  if (event.valid) impl_->Assign(event.native, ec);
  if (event.valid && !ec)
    impl_->WaitEvent();
  else
    impl_->WaitTimer();
}

HostWake::~HostWake() {
  impl_->active = false;
  impl_->timer.cancel();
  std::error_code ec;
  if (impl_->handle.is_open()) impl_->Drop(ec);
}

}  // namespace qor::listener
