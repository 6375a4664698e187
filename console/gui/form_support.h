// What every console window shares: its hidden message labels (msg01, ...) made from the
// core's message table, message boxes, the hidden language button, help (through the
// platform's shell "open", recorded in its witness log shell-open.log), and running blocking
// work off the window's thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>

class QCheckBox;
class QHBoxLayout;
class QWidget;
class QLabel;
class QPushButton;
class QSpinBox;

namespace qor::console {
class Messages;
}

namespace qor::console::gui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

enum class Box { Information, Warning, Error };

// Adds one hidden label per message of the window (object names as in the table).
void AddMessageLabels(QWidget* form, const char* formName, const Messages& messages);
// The caption of the window's hidden label.
QString MsgText(const QWidget* form, const char* label);
// Hands the window's (possibly translated) label texts back to the core's table.
void SyncMessages(const QWidget* form, const char* formName, Messages& messages);

void ShowBox(QWidget* parent, Box kind, const QString& text, const QString& caption = "UpdateQOR");
// Yes/No question; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption = "UpdateQOR",
              Box icon = Box::Information, bool defaultNo = false);

// Named controls (object names address them in language files and tests).
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text);
QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, bool checked = false);
// A spin box starting at its lowest value.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int lo, int hi);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text);
// The row of dialog buttons at the bottom right.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

// The button that writes the window's texts into Lang/English.lng; hidden when shown.
QPushButton* AddLanguageButton(QWidget* form);

// Opens the README's section for a help context (0: the contents).
void OpenHelp(int context);
// The file or URL OpenHelp hands to the desktop for a context.
QString HelpUrl(int context);
// Hands a URL or file to the desktop ("open"); recorded in shell-open.log.
void ShellOpen(const QString& target);

// Runs work on its own thread and done(result) on context's thread afterwards (dropped when
// context is gone by then). The window stays responsive meanwhile.
void RunOffThread(QObject* context, std::function<void()> work, std::function<void()> done);
// From a worker thread: runs fn on the thread of context and waits for it (a question box).
void CallOnGui(QObject* context, const std::function<void()>& fn);
// From a worker thread: runs fn on the thread of context later.
void PostToGui(QObject* context, std::function<void()> fn);

}  // namespace qor::console::gui
