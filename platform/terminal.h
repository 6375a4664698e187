// Whether a standard stream is a terminal, and its width: programs draw progress bars only
// on a terminal and write plain lines otherwise.
// Failure: false / the default width; nothing else can fail.
#pragma once

namespace qor::platform {

enum class StdStream { Output, Error, Input };
bool IsTerminal(StdStream stream);
// Columns of the terminal behind the stream; 80 when unknown.
int TerminalColumns(StdStream stream);

}  // namespace qor::platform
