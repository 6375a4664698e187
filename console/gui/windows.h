// Every window of the console in its starting state, for language files and screenshots.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qor::console::gui {

class TfrmUpdateQOR;

// The windows other than the main window, made (not shown) for main.
std::vector<std::unique_ptr<QWidget>> MakeAllForms(TfrmUpdateQOR& main);
// Writes the texts of the main window and every other window into a language file.
bool DumpAllForms(const std::string& home, const QString& path);

}  // namespace qor::console::gui
