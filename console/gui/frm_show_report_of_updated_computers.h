// TfrmShowReportOfUpdatedComputers: which known workstations reported the version `latest`
// names (or another of the box) and which are behind, and the deletion of a workstation's
// record. Every server call runs off the window's thread, one at a time.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "console/core/updated_report.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace qor::console::gui {

class TFleetProgress;
class TfrmUpdateQOR;

inline constexpr const char* kReportForm = "frmShowReportOfUpdatedComputers";

class TfrmShowReportOfUpdatedComputers : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmShowReportOfUpdatedComputers(TfrmUpdateQOR& main);
  ~TfrmShowReportOfUpdatedComputers() override;

  bool Busy() const { return busy_; }
  bool Loaded() const { return loaded_; }

 public slots:
  void reject() override;  // while work runs: cancel it, close when it ended

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void cmbDownloadedUpdateReportVersionChange();
  void btnDeleteWSClick();
  void PageControl1Change();
  void ColumnClick(QTreeWidget* list, int column);
  // Runs work(core) off the thread, then shows the core's state.
  void Run(const QString& text, std::function<bool(TShowReportOfUpdatedComputers&)> work);
  void ShowState();
  QString ReportedVersion(const ComputerItem& item) const;

  TfrmUpdateQOR& main_;
  std::unique_ptr<TShowReportOfUpdatedComputers> report_;
  std::map<std::string, std::set<std::string>> reported_;  // identifier -> versions reported
  bool busy_ = false;
  bool loaded_ = false;
  bool closeWhenDone_ = false;
  bool filling_ = false;
  int sortColumn_ = 0;

  QComboBox* cmbDownloadedUpdateReportVersion;
  QLineEdit* edtLatestVersion;
  QTabWidget* PageControl1;
  QTreeWidget *lsvNoUpdated, *lsvUpdated, *lsvAllWorkStation;
  QLineEdit* txtComputerCounter;
  QPushButton *btnDeleteWS, *btnHelp, *btnExit;
  TFleetProgress* pnlProgress;
};

}  // namespace qor::console::gui
