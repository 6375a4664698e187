// What the fleet windows (report, remote uninstall, urgent sender) share: their hidden message
// labels, the workstation list views, and the progress row of work that runs off the window's
// thread and can be cancelled.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "console/core/computer_items.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qor::console::gui {

// Hidden labels msg01, msg02, ... holding the window's message texts (translated with it).
void AddFleetMessages(QWidget* form, std::initializer_list<std::pair<const char*, const char*>> messages);

// An item that sorts by its text without regard to case.
class TComputerListItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override;
};

// Role of an item's data: the computer's uninstalled flag.
inline constexpr int kUninstalledRole = Qt::UserRole + 1;

// A column: the name of the window's hidden label that holds its caption, and the caption.
struct ListColumn {
  const char* label;
  const char* caption;
};
// A read-only report-style list with whole-row selection. The column captions are hidden
// labels of the window (so a language file translates them), shared by its lists.
QTreeWidget* MakeComputerList(QWidget* form, QWidget* parent, const char* name, std::initializer_list<ListColumn> columns);
// Puts the (translated) caption labels into the headers of the window's lists.
void ShowColumnCaptions(QWidget* form);
// Names the hidden labels that caption a list's columns, for ShowColumnCaptions.
void SetColumnLabels(QTreeWidget* list, const QStringList& labels);
// One row: caption = computer name, sub-items address, adapter, identifier (and extra).
TComputerListItem* AddComputerRow(QTreeWidget* list, const ComputerItem& item, const QIcon& icon,
                                  const QString& extra = QString());
// Colours a row: blue for an uninstalled computer, red for a ticked one, else the default.
void PaintComputerRow(QTreeWidgetItem* item, bool ticked);

// A progress bar with a text and a Cancel button, shown while work runs off the thread.
class TFleetProgress : public QWidget {
  Q_OBJECT
 public:
  TFleetProgress(QWidget* parent, const char* name);
  void Begin(const QString& text);
  // Entry index (from 0) of count, name of the entry; from the window's thread.
  void Step(int index, int count, const QString& name);
  void End();
  bool Cancelled() const { return cancelled_.load(); }
  // Throws when cancelled: for the core's progress callbacks on the worker thread.
  void ThrowIfCancelled() const;
  // The core's per-entry progress callback, called on the worker thread: stops the work once
  // cancelled, and shows each step on the window's thread.
  std::function<void(std::size_t, std::size_t, const std::string&)> StepHook(QObject* window);
  void Cancel() { cancelled_ = true; }

 private:
  QLabel* lblProgress_;
  QProgressBar* prgProgress_;
  QPushButton* btnCancel_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace qor::console::gui
