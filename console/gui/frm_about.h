// TfrmAbout, the About window, and TfrmGUIDCreator, the progress window shown while the list
// of workstations is fetched from the server.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qor::console::gui {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(QWidget* parent);
  static constexpr const char* kWeb = "https://qorupdate.example.org";
  static constexpr const char* kMail = "admin@qorupdate.example.org";
  // The program and its version, as the window and "UpdateQOR --version" show it.
  static constexpr const char* kTitle = "UpdateQOR ver. 3.03";

 protected:
  void showEvent(QShowEvent* e) override;
};

class TfrmGUIDCreator : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmGUIDCreator(QWidget* parent);
  // The entry in work and its position (the bar runs from 0 to count - 1).
  void ShowEntry(const QString& name, int index, int count);

 private:
  QLabel* Label1;
  QProgressBar* ProgressBar1;
};

}  // namespace qor::console::gui
