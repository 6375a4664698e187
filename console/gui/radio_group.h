// A group box of radio buttons addressed by item index, as the settings dialog's debug-output
// choice needs it; language files replace its items.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QRadioButton;

namespace qor::console::gui {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& name, const QStringList& items, QWidget* parent);
  QStringList Items() const;
  void SetItem(int index, const QString& text);
  int ItemIndex() const;  // -1 when none is chosen
  void SetItemIndex(int index);

 private:
  std::vector<QRadioButton*> buttons_;
};

}  // namespace qor::console::gui
