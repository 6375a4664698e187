/*
 * Moves a window's texts to and from a language file. TranslateForm reads the section named after
 * the window's object name and applies each key: the key's first letter picks caption (C), hint
 * (H) or radio items (R), and the rest names a component. DumpFormTexts writes keys of the same
 * form from the current widgets. Components are found by object name among all named descendants,
 * skipping objects whose names start with qt_. A tab page's caption is its tab text.
 */
#include "console/gui/lang_rw.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include "common/error.h"
#include "console/core/language_file.h"
#include "console/gui/form_support.h"
#include "console/gui/radio_group.h"

namespace qor::console::gui {

namespace {

// A page of a tab widget: its caption is the tab's text.
QTabWidget* TabOwner(const QWidget* w, int* index) {
  // A tab page's parent is the tab widget's internal QStackedWidget, and that stack's parent is
  // the QTabWidget.
  auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
  if (!stack) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs) return nullptr;
  *index = tabs->indexOf(const_cast<QWidget*>(w));
  return *index >= 0 ? tabs : nullptr;
}

// Named components of the window in creation order, without the class library's own parts.
QList<QObject*> Components(QWidget* form) {
  QList<QObject*> out;
  // findChildren searches all descendants, not only direct children.
  for (QObject* o : form->findChildren<QObject*>()) {
    const QString n = o->objectName();
    if (n.isEmpty() || n.startsWith("qt_")) continue;
    out << o;
  }
  return out;
}

QObject* FindComponent(QWidget* form, const QString& name) {
  for (QObject* o : Components(form))
    if (o->objectName() == name) return o;
  return nullptr;
}

// The checks run in order, so a QGroupBox used as a tab page reports its title, not its tab text.
bool Caption(const QObject* o, QString* text) {
  int tab = -1;
  if (auto* a = qobject_cast<const QAction*>(o)) *text = a->text();
  else if (auto* m = qobject_cast<const QMenu*>(o)) *text = m->title();
  else if (auto* l = qobject_cast<const QLabel*>(o)) *text = l->text();
  else if (auto* b = qobject_cast<const QAbstractButton*>(o)) *text = b->text();
  else if (auto* g = qobject_cast<const QGroupBox*>(o)) *text = g->title();
  else if (auto* w = qobject_cast<const QWidget*>(o); w && TabOwner(w, &tab)) *text = TabOwner(w, &tab)->tabText(tab);
  else return false;
  return true;
}

// Unlike Caption, this also accepts a QLineEdit and sets its text; any other type throws, and
// TranslateForm catches it.
void SetCaption(QObject* o, const QString& text) {
  int tab = -1;
  if (auto* a = qobject_cast<QAction*>(o)) a->setText(text);
  else if (auto* m = qobject_cast<QMenu*>(o)) m->setTitle(text);
  else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(text);
  else if (auto* e = qobject_cast<QLineEdit*>(o)) e->setText(text);
  else if (auto* w = qobject_cast<QWidget*>(o); w && TabOwner(w, &tab)) TabOwner(w, &tab)->setTabText(tab, text);
  else throw Error("Component " + S(o->objectName()) + " has no caption.");
}

QString Hint(const QObject* o) {
  // Qt's default action tooltip is the text without '&', e.g. "&Open" gives "Open"; that default
  // counts as no hint.
  if (auto* a = qobject_cast<const QAction*>(o)) return a->toolTip() == a->text().remove('&') ? QString() : a->toolTip();
  if (auto* w = qobject_cast<const QWidget*>(o)) return w->toolTip();
  return {};
}

void SetHint(QObject* o, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(o)) a->setToolTip(text);
  else if (auto* w = qobject_cast<QWidget*>(o)) w->setToolTip(text);
  else throw Error("Component " + S(o->objectName()) + " has no hint.");
}

bool IsMainMenu(const QObject* o) { return qobject_cast<const QMenuBar*>(o) != nullptr; }

}  // namespace

bool HasPublishedProperty(const QObject* component, const char* property) {
  // Property names are compared case-insensitively; any name other than caption, hint and items
  // gives false.
  const QString p = QString(property).toLower();
  QString ignored;
  if (p == "caption") return Caption(component, &ignored);
  if (p == "hint") return qobject_cast<const QAction*>(component) || qobject_cast<const QWidget*>(component);
  if (p == "items") return qobject_cast<const TRadioGroup*>(component) != nullptr;
  return false;
}

void TranslateForm(QWidget* form, const QString& path) {
  std::vector<LangEntry> entries;
  switch (ReadLanguageSection(S(path), S(form->objectName()), &entries)) {
    // A missing language file is silently ignored; the window keeps its built-in texts.
    case LangRead::Missing: return;
    case LangRead::BadHeader: ShowBox(form, Box::Error, Q(kLangBadHeader)); return;
    case LangRead::NoSection: ShowBox(form, Box::Warning, Q(kLangNoSection)); return;
    case LangRead::Ok: break;
  }
  try {
    for (size_t i = 0; i < entries.size(); ++i) {
      const QString key = Q(entries[i].first), value = Q(entries[i].second);
      if (i == 0) {  // whatever its name, the first key is the window's caption
        form->setWindowTitle(value);
        continue;
      }
      if (key.isEmpty()) continue;
      const QChar kind = key[0].toUpper();
      // Keys whose letter is not C, H or R are skipped; a lowercase "c" counts as C through
      // toUpper.
      if (kind != 'C' && kind != 'H' && kind != 'R') continue;
      const QString name = key.mid(1);
      QObject* c = name == form->objectName() ? form : FindComponent(form, name);
      // A throw leaves the loop, so entries after an unknown or unfit component are not applied,
      // and a single box reports the error.
      if (!c) throw Error("Component " + S(name) + " not found.");
      if (kind == 'C') {
        // Menu bars are never captioned or hinted; DumpFormTexts writes no entries for them
        // either.
        if (IsMainMenu(c)) continue;
        if (c == form) form->setWindowTitle(value);
        else SetCaption(c, value);
      } else if (kind == 'H') {
        if (!IsMainMenu(c)) SetHint(c, value);
      } else if (!value.isEmpty()) {
        auto* group = qobject_cast<TRadioGroup*>(c);
        if (!group) throw Error("Component " + S(name) + " is no radio group.");
        const auto items = SplitRadioItems(S(value));
        for (size_t n = 0; n < items.size(); ++n) group->SetItem(static_cast<int>(n), Q(items[n]));
      }
    }
  } catch (const std::exception& e) {
    ShowBox(form, Box::Error, Q(kLangApplyError) + Q(e.what()));
  }
}

bool DumpFormTexts(QWidget* form, const QString& path) {
  std::vector<LangEntry> entries;
  const std::string self = S(form->objectName());
  // The title goes first because TranslateForm takes the first entry as the window title; it is
  // written only when non-empty.
  if (!form->windowTitle().isEmpty()) entries.emplace_back("C" + self, S(form->windowTitle()));
  if (!form->toolTip().isEmpty()) entries.emplace_back("H" + self, S(form->toolTip()));
  for (QObject* c : Components(form)) {
    if (IsMainMenu(c)) continue;
    const std::string name = S(c->objectName());
    QString caption;
    if (Caption(c, &caption) && !caption.isEmpty()) entries.emplace_back("C" + name, S(caption));
    // Actions and menus contribute only their caption.
    if (qobject_cast<QAction*>(c) || qobject_cast<QMenu*>(c)) continue;  // menu items: caption only
    const QString hint = Hint(c);
    if (!hint.isEmpty()) entries.emplace_back("H" + name, S(hint));
    if (auto* g = qobject_cast<TRadioGroup*>(c); g && !g->Items().isEmpty()) {
      std::vector<std::string> items;
      for (const auto& i : g->Items()) items.push_back(S(i));
      entries.emplace_back("R" + name, JoinRadioItems(items));
    }
  }
  // A Status converts to true on success; otherwise its error text is shown and false is returned.
  const Status written = WriteLanguageSection(S(path), self, entries);
  if (written) return true;
  ShowBox(form, Box::Information, Q(kLangWriteError) + Q(written.error().text()));
  return false;
}

}  // namespace qor::console::gui
