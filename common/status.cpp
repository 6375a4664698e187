/*
 * Holds one process-wide status callback; WriteStatusLine passes lines to it and drops them while
 * none is set.
 */
#include "common/status.h"

#include <utility>

namespace qor {

namespace {
StatusSink& Sink() {
  static StatusSink sink;
  return sink;
}
}  // namespace

void SetStatusSink(StatusSink sink) { Sink() = std::move(sink); }

void WriteStatusLine(const std::string& text, bool ok, bool failed) {
  if (Sink()) Sink()(text, ok, failed);
}

}  // namespace qor
