/*
 * A group box that holds radio buttons and lets callers address them by item index, both to read
 * and change their texts and to get or set the chosen one. The group itself carries the object
 * name; its buttons carry none.
 */
#include "console/gui/radio_group.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace qor::console::gui {

// The name becomes the object name, and language files find the group by it.
TRadioGroup::TRadioGroup(const QString& name, const QStringList& items, QWidget* parent) : QGroupBox(parent) {
  setObjectName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  for (const auto& item : items) {
    // Items are texts of the group, not components of the window: no object names.
    auto* b = new QRadioButton(item, this);
    layout->addWidget(b);
    buttons_.push_back(b);
  }
}

QStringList TRadioGroup::Items() const {
  QStringList items;
  for (auto* b : buttons_) items << b->text();
  return items;
}

void TRadioGroup::SetItem(int index, const QString& text) {
  // An index outside 0..count-1 is ignored without any notice.
  if (index >= 0 && index < static_cast<int>(buttons_.size())) buttons_[index]->setText(text);
}

// Returns the first checked button.
int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  // Qt's auto-exclusive radio buttons under the same parent uncheck the previous choice. An
  // out-of-range index leaves the choice unchanged.
  if (index >= 0 && index < static_cast<int>(buttons_.size())) buttons_[index]->setChecked(true);
}

}  // namespace qor::console::gui
