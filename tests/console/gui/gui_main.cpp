// The GUI suites run headless: the offscreen platform unless the caller chose another one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  qor::platform::SetProgramName("UpdateQOR");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
