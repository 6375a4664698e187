// The status-line writer that every step of a program reports through. The client installs
// its console screen as the sink; programs without a screen leave it unset (lines dropped).
// Failure: none.
#pragma once

#include <functional>
#include <string>

namespace qor {

using StatusSink = std::function<void(const std::string& text, bool ok, bool failed)>;
void SetStatusSink(StatusSink sink);
void WriteStatusLine(const std::string& text, bool ok = false, bool failed = false);

}  // namespace qor
