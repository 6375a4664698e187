// Message boxes on Linux: standard error and the witness log; a question takes its answer
// from QOR_MSGBOX_ANSWER.
#include "platform/message_box.h"

#include <cstdlib>
#include <iostream>

#include "platform/posix/emulation/emulation.h"
#include "platform/posix/internal_p.h"
#include "platform/process.h"
#include "platform/witness.h"

namespace qor::platform {
MsgResult MessageBox(const std::string& caption, const std::string& text, MsgIcon icon, bool question) {
  std::cerr << caption << ": " << text << std::endl;
  posix::WriteWitness("msgbox.log", {ProgramName(), caption, MsgIconName(icon), text});
  if (!question) return MsgResult::Ok;
  const char* answer = std::getenv("QOR_MSGBOX_ANSWER");
  return answer != nullptr && posix::LowerAscii(answer) == "no" ? MsgResult::No : MsgResult::Yes;
}

}  // namespace qor::platform
