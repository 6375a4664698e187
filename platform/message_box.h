// Message boxes: the one way a program without a window asks or tells the user something.
// Failure: none reported; a box that cannot be shown counts as answered with the default.
#pragma once

#include <string>

namespace qor::platform {

enum class MsgIcon { None, Error, Warning, Information, Question };
enum class MsgResult { Ok, Yes, No, Cancel };

// Shows a message box and waits for the answer (the Linux implementation records it and
// never blocks; see platform/posix/README.md). 'question' asks Yes/No.
MsgResult MessageBox(const std::string& caption, const std::string& text, MsgIcon icon,
                     bool question = false);

}  // namespace qor::platform
