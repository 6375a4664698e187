// Driving the console's windows as a user would: a script of steps, one per modal window in
// the order the windows appear (a dialog, a message box, ...). Each step gets the window and
// does what a user does there: types, clicks, answers.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qor::console::gui::test {

class ModalScript : public QObject {
 public:
  using Step = std::function<void(QWidget*)>;
  ModalScript() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }
  ~ModalScript() override { EXPECT_TRUE(steps_.empty()) << steps_.size() << " windows never appeared"; }

  ModalScript& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // A message box: records its text and presses the button.
  ModalScript& Box(QMessageBox::StandardButton button = QMessageBox::Ok) {
    return Then([this, button](QWidget* w) { Press(w, button); });
  }
  // A window that ends by itself with a message box (the upload): on a busy machine its box
  // may be up before the window was ever seen, so either is taken, the box pressed.
  ModalScript& WindowThenBox(QMessageBox::StandardButton button = QMessageBox::Ok) {
    return Then([this, button](QWidget* w) {
      if (qobject_cast<QMessageBox*>(w)) return Press(w, button);
      steps_.push_front([this, button](QWidget* box) { Press(box, button); });
    });
  }
  // The end of every publish from the generator: no new client program, the run file "app",
  // the box of the written files, the one about signing, and the upload with its box.
  ModalScript& GenerateAndUpload();
  // Windows of this name take no step (a progress window that may be covered by its own
  // question before it is ever seen).
  ModalScript& Ignore(const QString& objectName) {
    ignored_.append(objectName);
    return *this;
  }
  bool Done() const { return steps_.empty() && running_ == 0; }
  // Spins the event loop until every step ran (false on time-out).
  bool Wait(int ms = 20000) { return QTest::qWaitFor([this] { return Done(); }, ms); }

  std::vector<std::string> boxes;  // texts of the message boxes met, in order

 private:
  void Press(QWidget* w, QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << "expected a message box, got " << w->objectName().toStdString();
    boxes.push_back(box->text().toStdString());
    QTest::mouseClick(box->button(button), Qt::LeftButton);
  }
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || steps_.empty() || handled_.contains(w) || ignored_.contains(w->objectName())) return;
    handled_.append(w);
    auto step = std::make_shared<Step>(std::move(steps_.front()));
    steps_.pop_front();
    ++running_;
    // Not from the poll itself: a timer does not fire again while its own handler runs, and
    // a step opens further windows in nested event loops.
    QTimer::singleShot(0, this, [this, step, target = QPointer<QWidget>(w)] {
      if (target) (*step)(target);
      --running_;
    });
  }

  QTimer timer_;
  std::deque<Step> steps_;
  QList<QPointer<QWidget>> handled_;
  QStringList ignored_;
  int running_ = 0;
};

template <typename T = QWidget>
T* Child(QWidget* form, const char* name) {
  T* c = form->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << "no " << name << " in " << form->objectName().toStdString();
  return c;
}

inline void Click(QWidget* form, const char* name) {
  if (auto* b = Child<QAbstractButton>(form, name)) QTest::mouseClick(b, Qt::LeftButton);
}

// Replaces a field's text by typing.
inline void Type(QWidget* form, const char* name, const QString& text) {
  auto* e = Child<QLineEdit>(form, name);
  if (!e) return;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

inline ModalScript& ModalScript::GenerateAndUpload() {
  return Box(QMessageBox::No)
      .Then([](QWidget* runFile) {
        Type(runFile, "edtExeName", "app");
        Click(runFile, "btnOk");
      })
      .Box()
      .Box()
      .WindowThenBox();
}

inline bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
  return QTest::qWaitFor(condition, ms);
}

}  // namespace qor::console::gui::test
