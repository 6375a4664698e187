// TfrmUpdateQOR, the console's main window: the current application shortcut, the browsing
// connection and the server's tree, the status memo and bar, and the commands that open
// every other window.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "console/core/console_config.h"
#include "console/core/messages.h"
#include "console/core/server_versions.h"
#include "console/core/speed_meter.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::console::gui {

class TFtpWorker;

// Tree node kinds, which are also the nodes' image indexes.
enum NodeImage { kNodeRoot = 0, kNodeDir = 1, kNodeOpenedDir = 2, kNodeFile = 3, kNodeNoAccess = 4 };
// Columns of the server tree.
enum TreeColumn { kColName = 0, kColSize = 1, kColDate = 2, kColState = 3 };

class TfrmUpdateQOR : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmUpdateQOR(const std::string& programDir, QWidget* parent = nullptr);
  ~TfrmUpdateQOR() override;

  TConsole& Console() { return *console_; }
  Messages& Msgs() { return messages_; }

  // Rebuilds the application menu and chooses the shortcut at position (-1: the first).
  void LoadApplications(int position);
  QStringList ApplicationCaptions() const;
  void ShowCurrentApplication();
  // Show handler of every translated window: hides the language button, translates, and
  // hands the translated message labels to the core.
  void PrepareForm(QWidget* form, const char* formName);
  QString LanguagePath() const;

  // The transfer-speed meter (one at most): created by the upload, fed by its work events.
  TSpeedMeter* StartSpeedMeter();
  void StopSpeedMeter();
  TSpeedMeter* SpeedMeter() { return speedMeter_.get(); }

  QString Panel(int index) const;
  bool IsConnected() const { return connected_; }
  bool IsBusy() const { return busy_ > 0; }

  // Commands (menu and toolbar run the same).
  void tbtnConnectClick();
  void tbtnDisconnectClick();
  // Lists the server's root again (F5), with the versions' states.
  void RefreshClick();
  void ChooseApplicationClick();
  void SettingsClick();
  void CreateInitVerFileClick();
  void VerIniGeneratorClick();
  void ReportUpdatedComputersClick();
  void UninstallFromRemotePCClick();
  void UrgentUpdateClick();
  void AboutClick();
  void HelpClick();
  void ChooiseLanguage(QAction* item);

  // A line of the status area: failures and published versions, besides the connection.
  void AddStatus(const QString& text);
  // The generator's upload ended: logged, and the tree shows the server as it is now.
  void VersionPublished(const QString& remoteDir, bool ok);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildCentral();
  void BuildStatusBar();
  void LoadLanguages();
  void ChooseApplication(const QString& caption);
  bool NeedCompleteCfg();
  void SetBusy(bool on);
  void SetConnectCommands(bool connectOn, bool disconnectOn);
  void OnConnected();
  void OnDisconnected();
  void ConnectFailed(const QString& text);
  void MarkVersions(const std::vector<PublishedVersion>& versions);
  void ListVersionStates();
  void RestoreSize();
  void KeepSize();
  void RefreshTree(const std::vector<std::string>& listing);
  void ResetTree(const QString& notice);
  void AddListingToNode(QTreeWidgetItem* node, const std::vector<std::string>& listing);
  QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, const QString& text, int image);
  void tvFtpDirListChange();
  QString NodePath(QTreeWidgetItem* node) const;
  void CheckConnectionAfterError(const QString& error);
  void UpdateClock();

  std::string programDir_;
  Messages messages_;
  std::unique_ptr<TConsole> console_;
  std::unique_ptr<TFtpWorker> ftp_;
  std::unique_ptr<TSpeedMeter> speedMeter_;
  bool connected_ = false;
  int busy_ = 0;

  QTreeWidget* tvFtpDirList = nullptr;
  QPlainTextEdit* memStatus = nullptr;
  QLabel* panels_[3] = {nullptr, nullptr, nullptr};
  QTimer* timClock = nullptr;
  QTimer* timSpeed = nullptr;
  QMenu* mnuApplications = nullptr;
  QMenu* Languages1 = nullptr;
  QAction *Connect1 = nullptr, *Disconnect1 = nullptr, *Chooiseapplication1 = nullptr, *Refresh1 = nullptr;
  QToolButton *tbtnConnect = nullptr, *tbtnDisconnect = nullptr, *tbtnChoiseApplication = nullptr;
};

}  // namespace qor::console::gui
