// The main window's browsing connection on a thread of its own: the window posts jobs that
// run one after another with the session; results come back through the window's own
// thread. So the window never waits for the server.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

#include "common/ftp_session.h"

namespace qor::console::gui {

class TFtpWorker : public QObject {
  Q_OBJECT
 public:
  TFtpWorker();
  ~TFtpWorker() override;  // ends the session and the thread

  // Runs job(session) on the worker thread, after the jobs posted before it.
  void Post(std::function<void(FtpSession&)> job);
  // Disconnects and waits for the worker to finish what it has.
  void Shutdown();

 private:
  QThread thread_;
  QObject* inThread_ = nullptr;  // lives in thread_, receives the jobs
  std::unique_ptr<FtpSession> session_;
};

}  // namespace qor::console::gui
