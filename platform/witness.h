// Witness logs, the tests' record of what a machine would have shown or done (message boxes,
// shutdown requests, firewall changes...): the record form both implementations write, and
// the one entry point code shared by both implementations appends through.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace qor::platform {

// One record: the local time stamp, then the fields, tab-separated, with CR, LF and tab inside
// a field written as \r, \n and \t (they would break the one-record-per-line form); ends in LF.
std::string WitnessLine(const std::string& stamp, const std::vector<std::string>& fields);

// Appends one record to the witness log `file`, where this system's implementation keeps it
// (nothing on Windows unless the tests ask for witness logs).
void RecordWitness(const std::string& file, const std::vector<std::string>& fields);

// The icon as the message-box log names it.
const char* MsgIconName(MsgIcon icon);

}  // namespace qor::platform
