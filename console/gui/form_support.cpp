/*
 * Helpers every console window shares. They create named widgets and hidden message labels that
 * language files and tests address by object name, and show message boxes. They build a README
 * help URL per help context and hand it to the desktop. The last three run work off the GUI thread
 * or back on it through Qt's queued signals.
 */
#include "console/gui/form_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QUrl>

#include "console/core/messages.h"
#include "platform/process.h"

#ifndef QOR_SOURCE_DIR
#define QOR_SOURCE_DIR ""
#endif

namespace qor::console::gui {

// One hidden QLabel per table entry of this window, named after its label, for example msg01. The
// form owns them, and MsgText later finds them by that name.
void AddMessageLabels(QWidget* form, const char* formName, const Messages& messages) {
  for (const auto& m : messages.All()) {
    if (m.window != formName) continue;
    auto* label = new QLabel(Q(m.text), form);
    label->setObjectName(Q(m.label));
    label->hide();
  }
}

QString MsgText(const QWidget* form, const char* label) {
  // Without a matching child the label name itself comes back, so MsgText(form, "msg99") yields
  // "msg99".
  if (auto* l = form->findChild<QLabel*>(label)) return l->text();
  return QString(label);
}

void SyncMessages(const QWidget* form, const char* formName, Messages& messages) {
  // Iterates over a copy of the table, so Set changing entries cannot disturb the loop.
  for (const auto& m : std::vector<MessageLabel>(messages.All()))
    if (m.window == formName) messages.Set(formName, m.label, S(MsgText(form, m.label.c_str())));
}

namespace {

QMessageBox::Icon IconOf(Box kind) {
  switch (kind) {
    case Box::Information: return QMessageBox::Information;
    case Box::Warning: return QMessageBox::Warning;
    case Box::Error: return QMessageBox::Critical;
  }
  // Reached only for a value outside the enum; gives a box without an icon.
  return QMessageBox::NoIcon;
}

// The system's texts use a CR as line break.
QString BoxText(const QString& text) {
  QString t = text;
  // CRLF is replaced first, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
  t.replace("\r\n", "\n").replace('\r', '\n');
  return t;
}

}  // namespace

void ShowBox(QWidget* parent, Box kind, const QString& text, const QString& caption) {
  QMessageBox box(IconOf(kind), caption, BoxText(text), QMessageBox::Ok, parent);
  box.setObjectName("MessageBox");
  box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption, Box icon, bool defaultNo) {
  // An Information icon is shown as a question mark; defaultNo decides which button Enter presses.
  QMessageBox box(icon == Box::Information ? QMessageBox::Question : IconOf(icon), caption, BoxText(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName("MessageBox");
  box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, bool checked) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setChecked(checked);
  return c;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setValue(lo);
  return s;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  // Without auto-default, a focused button does not become the Enter target of the dialog.
  b->setAutoDefault(false);
  return b;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  // The leading stretch pushes the buttons to the right edge.
  row->addStretch();
  for (auto* b : buttons) row->addWidget(b);
  return row;
}

QPushButton* AddLanguageButton(QWidget* form) {
  auto* b = new QPushButton("Get language text", form);
  b->setObjectName("btnGetLanguageText");
  b->hide();
  return b;
}

QString HelpUrl(int context) {
  // The windows' help: sections of the README, one per dialog.
  struct Topic {
    int context;
    const char* anchor;
  };
  // Maps each help context to a README anchor. An unlisted context keeps the contents anchor, so
  // HelpUrl(12) ends in "#action-lists" and HelpUrl(5) in "#the-administrator-console".
  static const Topic topics[] = {
      {0, "the-administrator-console"},        {9, "settings-and-shortcuts"},
      {10, "connect-file-for-new-installations"}, {11, "generating-a-version"},
      {12, "action-lists"},                    {13, "action-lists"},
      {14, "generating-a-version"},            {15, "the-administrator-console"},
      {18, "action-lists"},                    {19, "action-lists"},
      {16, "the-administrator-console"},       {20, "action-lists"},
      {21, "action-lists"},
  };
  const char* anchor = "the-administrator-console";
  for (const auto& t : topics)
    if (t.context == context) anchor = t.anchor;
  QString readme = QDir(QCoreApplication::applicationDirPath()).filePath("README.md");
  // The README next to the executable wins; otherwise the build's source directory is used,
  // without checking that the file exists there.
  if (!QFileInfo::exists(readme)) readme = QDir(QOR_SOURCE_DIR).filePath("README.md");
  QUrl url = QUrl::fromLocalFile(readme);
  url.setFragment(anchor);
  return url.toString();
}

void ShellOpen(const QString& target) {
  // The platform record is always written; the real desktop call happens only on a non-offscreen
  // platform.
  platform::ShellOpen(platform::ProgramName(), S(target));
  // Without a desktop (the offscreen platform of tests and servers) the record is all.
  if (QGuiApplication::platformName() != "offscreen") QDesktopServices::openUrl(QUrl(target));
}

void OpenHelp(int context) { ShellOpen(HelpUrl(context)); }

void RunOffThread(QObject* context, std::function<void()> work, std::function<void()> done) {
  QThread* t = QThread::create(std::move(work));
  // context is the receiver, so done runs on context's thread and is skipped if context has been
  // destroyed. The thread deletes itself after finishing, and both connections are made before
  // start so that finished cannot be missed.
  QObject::connect(t, &QThread::finished, context, std::move(done));
  QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
  t->start();
}

void CallOnGui(QObject* context, const std::function<void()>& fn) {
  // On context's own thread fn is called directly, because a blocking queued call to one's own
  // thread would deadlock.
  if (QThread::currentThread() == context->thread())
    fn();
  else
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

void PostToGui(QObject* context, std::function<void()> fn) {
  // Returns at once; fn runs when context's event loop gets to it.
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace qor::console::gui
