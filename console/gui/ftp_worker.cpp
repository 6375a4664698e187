/*
 * Runs an FtpSession on a dedicated QThread: each job is queued to a helper object living in that
 * thread, so jobs run in posting order. Shutdown posts a disconnect, then quits the thread and
 * waits for it.
 */
#include "console/gui/ftp_worker.h"

namespace qor::console::gui {

TFtpWorker::TFtpWorker() : session_(std::make_unique<FtpSession>()) {
  thread_.setObjectName("ftp");
  inThread_ = new QObject;
  inThread_->moveToThread(&thread_);
  // The helper object is deleted by deleteLater once the thread finishes.
  connect(&thread_, &QThread::finished, inThread_, &QObject::deleteLater);
  thread_.start();
}

TFtpWorker::~TFtpWorker() { Shutdown(); }

void TFtpWorker::Post(std::function<void(FtpSession&)> job) {
  if (!thread_.isRunning()) return;
  FtpSession* s = session_.get();
  QMetaObject::invokeMethod(inThread_, [s, job = std::move(job)] { job(*s); }, Qt::QueuedConnection);
}

void TFtpWorker::Shutdown() {
  if (!thread_.isRunning()) return;
  Post([](FtpSession& s) { s.Disconnect(); });
  thread_.quit();
  thread_.wait();
}

}  // namespace qor::console::gui
