// Applies a language file to a window and writes a window's texts into one. Components are
// the window's named children (widgets, menus and their actions); captions are what the
// class library shows as the component's text or title, hints are tool tips.
#pragma once

#include <QString>

class QObject;
class QWidget;

namespace qor::console::gui {

// Applies the file's section of the window; messages as the language code shows them.
void TranslateForm(QWidget* form, const QString& path);
// Writes the window's texts into the file (header and the window's section).
bool DumpFormTexts(QWidget* form, const QString& path);
// The design-time (or current) caption of a component, and whether it has one.
bool HasPublishedProperty(const QObject* component, const char* property);

}  // namespace qor::console::gui
