// The background listener's registration: its value in the current user's Run key and the
// stop message to running listeners of the same application.
#pragma once

#include <functional>
#include <string>

namespace qor::listener {

inline constexpr unsigned kWmStopListener = 1029;  // WM_USER + 5
inline constexpr const char* kRunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";
inline constexpr const char* kRunValueMarker = "QORUpdateNServerSocket";

using LogFn = std::function<void(const std::string&)>;

// Writes "QORUpdateNServerSocket<n>" = program path in lower case + " /start" unless a
// value already names this program; n is one more than the marker values of other programs,
// or the next free number. False after logging "ERROR: RegisterServer - ".
bool RegisterServer(const LogFn& log, const std::string& programPath = {});
// Deletes the first Run value naming this program and posts the stop message to every
// window of the class except ownWindow. False after logging "ERROR: UnregServer - ".
bool UnregServer(const std::string& className, int ownWindow, const LogFn& log,
                 const std::string& programPath = {});

}  // namespace qor::listener
