// TfrmUninstallFromRemotePC: the administrator ticks the workstations that are to remove the
// application; OK writes their identifiers into the upload directory's uninstall list, which
// the next version carries to them. The computers list is fetched off the window's thread.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "console/core/remote_uninstall.h"

class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::console::gui {

class TFleetProgress;
class TfrmUpdateQOR;

inline constexpr const char* kUninstallForm = "frmUninstallFromRemotePC";

class TfrmUninstallFromRemotePC : public QDialog {
  Q_OBJECT
 public:
  // parent: the window it is opened from (the main window when none is given).
  TfrmUninstallFromRemotePC(TfrmUpdateQOR& main, const std::string& uploadDir, QWidget* parent = nullptr);
  ~TfrmUninstallFromRemotePC() override;

  bool Busy() const { return busy_; }
  bool Loaded() const { return loaded_; }

 public slots:
  void reject() override;  // Cancel and Esc: no writing (while loading: cancel, then close)

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void ShowRows();
  void btnOKClick();
  void Tick(void (TUninstallFromRemotePC::*change)());
  void ItemChanged(QTreeWidgetItem* item);
  void TakeTicks();

  TfrmUpdateQOR& main_;
  std::unique_ptr<TUninstallFromRemotePC> uninstall_;
  bool busy_ = false;
  bool loaded_ = false;
  bool closeWhenDone_ = false;
  bool filling_ = false;

  QTreeWidget* lsvUninstallPC;
  QToolButton *btnSelectAll, *btnInvertSelection, *btnDeselectAll;
  QPushButton *btnOK, *btnCancel, *btnHelp;
  TFleetProgress* pnlProgress;
};

}  // namespace qor::console::gui
