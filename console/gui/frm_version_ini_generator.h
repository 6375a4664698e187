// TfrmVersionIniGenerator, the version generator window, and TfrmUploadData, the upload
// window it opens. Detection, generation and upload run off the window's thread; the windows
// show their progress and ask the administrator's questions.
#pragma once

#include <QDialog>
#include <memory>
#include <mutex>
#include <string>

#include "console/core/upload.h"
#include "console/core/version_generator.h"

// Forward declarations keep Qt widget headers out of this header; the .cpp includes them.
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;

namespace qor::console::gui {

class TfrmUpdateQOR;

// main_ is held by reference and is also the Qt parent, so it must outlive this window.
class TfrmVersionIniGenerator : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmVersionIniGenerator(TfrmUpdateQOR& main);
  ~TfrmVersionIniGenerator() override;

  void btnGenerateClick();
  // True while detection or generation runs off the GUI thread.
  bool Busy() const { return busy_; }
  bool Detected() const { return detected_; }

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void DetectVersion();
  void ShowDetection(bool ok);
  void FieldsChanged();
  void chkRunUpdateAlwaysClick();
  void chkRebootAfterUpdateClick();
  void chkShowReadmeFileAfterUpdateClick();
  void chkRegImporterClick();
  void chkDllOcxRegistratorClick();
  void chkDeleteListClick();
  void chkCreateIconClick();
  void chkFullUninstallClick();
  void SetBusy(bool on);
  GenerateRequest Request(const std::string& runFile, bool newClient) const;
  void Generated(bool ok);

  TfrmUpdateQOR& main_;
  // Owned here; worker lambdas receive its raw pointer, which is why closing is refused while
  // busy_.
  std::unique_ptr<TVersionGenerator> gen_;
  std::string defaultRunFile_;
  // File name only, without a directory; empty when no readme is chosen.
  std::string readmeName_;
  bool busy_ = false;
  bool detected_ = false;
  // Gates Generate: detection succeeded, the generator allows it and an application is chosen.
  bool detectOk_ = false;
  bool generateOk_ = false;

  QLineEdit *edtIniHeader, *edtMajorVersion, *edtMinorVersion, *edtSubVersion, *edtRemoteDir;
  QGroupBox* gbGenerate;
  QCheckBox *chkRebootAfterUpdate, *chkQueryReboot, *chkForceReboot, *chkForceIfHung, *chkCreateCRCLog,
      *chkShowReadmeFileAfterUpdate, *chkDeleteAllDataBeforeUpdate, *chkDeleteList, *chkFullUninstall,
      *chkRunUpdateAlways, *chkDllOcxRegistrator, *chkRegImporter, *chkUpdateOtherDirectories, *chkCreateIcon,
      *chkUploadAfterGenerate;
  QSpinBox* speDays;
  QLabel *lblRunAfter, *lblDays;
  QWidget* pnlCreateCheckSum;
  QProgressBar* prgWritingCRC;
  QPushButton *btnGenerate, *btnCancel, *btnHelp;
};

// Runs one upload from its first showing and then closes itself through done.
class TfrmUploadData : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUploadData(TfrmUpdateQOR& main, QWidget* parent);
  ~TfrmUploadData() override;
  bool Succeeded() const { return succeeded_; }

 public slots:
  void reject() override;  // no closing by the user: the window closes itself

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ProgressUpdate();
  void ShowProgress();
  void ShowRate();
  void Finished(bool ok);

  TfrmUpdateQOR& main_;
  // Null until ProgressUpdate has passed the configuration check.
  std::unique_ptr<TUploadData> upload_;
  bool running_ = false;
  bool succeeded_ = false;
  bool started_ = false;
  // Guards latest_ and progressPending_, which the upload thread's progress callback writes.
  std::mutex progressMutex_;
  UploadProgress latest_;
  bool progressPending_ = false;

  QGroupBox* gbTransfer;
  QLabel *lblFrom, *lblTo, *lblDescWait, *lblSpeed, *lblTimeLeft;
  QProgressBar *prgCurrentProgress, *prgTotalProgress;
  QTimer* tmrWait;
};

}  // namespace qor::console::gui
