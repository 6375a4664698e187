// TfrmUrgentUpdate, the urgent sender: loads the workstations' addresses (from the server's
// computer records or a file), and a run of TUrgentUpdate on a thread of its own asks each to
// update now; the window shows the run's progress and stays usable. TfrmShowComputerNameList
// names the computers behind the addresses.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/core/ip_list.h"
#include "console/core/urgent_sender.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QGroupBox;

namespace qor::console::gui {

class TFleetProgress;
class TfrmUpdateQOR;

inline constexpr const char* kUrgentForm = "frmUrgentUpdate";
inline constexpr const char* kComputerNameForm = "frmShowComputerNameList";

class TfrmUrgentUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUrgentUpdate(TfrmUpdateQOR& main);
  ~TfrmUrgentUpdate() override;

  bool Running() const { return running_; }
  bool Loading() const { return loading_; }
  QStringList FailedIp() const;
  QStringList PassedIp() const;

  // Loading a list: from the server's records, a digest file, an old plain list.
  void LoadFromFtp();
  // path empty: the administrator chooses the file.
  void LoadFromFile(bool oldFormat, QString path = QString());
  void btnStartUrgentUpdateClick();
  void btnStopUrgentUpdateClick();

 public slots:
  void reject() override;  // closing stops a run first

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BuildControls();
  QString ChooseFile(bool save);
  void Loaded(Result<IpList> loaded);
  void ShowList();
  void tbtnDeleteBadIpClick();
  void btnSaveIPListClick();
  void tbtnSaveStatusClick();
  void btnShowComputerNameViewerClick();
  void SetRunning(bool on);
  void AddStatusLine(const QString& text);
  void StatusOperationUpdate(UrgentStatus kind, const std::string& address);
  void RunEnded(bool allAnswered);
  void DrainEvents();
  void Post(std::function<void()> event);
  std::string ProgramFile(const char* name) const;

  TfrmUpdateQOR& main_;
  IpList list_;
  bool hasBadAddresses_ = false;
  bool running_ = false;
  bool loading_ = false;
  bool closeWhenDone_ = false;
  std::unique_ptr<TUrgentUpdate> run_;
  std::mutex eventsMutex_;  // the run's events, taken by the window's timer
  std::vector<std::function<void()>> events_;

  QToolButton *tbtnLoadIpList, *tbtnStartUrgentUpdate, *tbtnStopUrgentUpdate, *tbtnDeleteBadIp, *tbtnSaveStatus;
  QPushButton *btnLoadIpList, *btnStartUrgentUpdate, *btnStopUrgentUpdate, *btnSaveIPList, *btnHelp, *btnExit,
      *btnShowComputerNameViewer;
  QAction *mnuLoadFromFtp, *mnuLoadFromFile, *mnuLoadOldFile;
  QListWidget *lstFailedIp, *lstPassedIp;
  QGroupBox* gbSettings;
  QSpinBox *speNextTime, *speEndLoopTime, *speTimeOutOneIP;
  QCheckBox* chkEndlessLoop;
  QLineEdit *edtBindAddress, *edtRetrys, *edtAttemptTime;
  QProgressBar* Gauge1;
  QPlainTextEdit* memStatus;
  TFleetProgress* pnlProgress;
  QTimer* tmrEvents;
};

class TfrmShowComputerNameList : public QDialog {
  Q_OBJECT
 public:
  // The names of the computers behind the addresses still to notify and the passed ones.
  TfrmShowComputerNameList(TfrmUpdateQOR& main, QWidget* parent, const IpList& list, const QStringList& all,
                           const QStringList& passed);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TfrmUpdateQOR& main_;
};

}  // namespace qor::console::gui
