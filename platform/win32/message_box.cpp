// Message boxes on Windows: MessageBoxW, or the witness log under the tests.
#include "platform/message_box.h"

#include "platform/process.h"
#include "platform/witness.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"
#include "platform/win32/witness_p.h"

namespace qor::platform {
namespace {

UINT IconFlag(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error: return MB_ICONERROR;
    case MsgIcon::Warning: return MB_ICONWARNING;
    case MsgIcon::Information: return MB_ICONINFORMATION;
    case MsgIcon::Question: return MB_ICONQUESTION;
    case MsgIcon::None: break;
  }
  return 0;
}

// Under the tests a question is answered by QOR_MSGBOX_ANSWER ("no"; anything else is yes).
MsgResult RecordedAnswer() {
  wchar_t value[16];
  const DWORD n = GetEnvironmentVariableW(L"QOR_MSGBOX_ANSWER", value, 16);
  return n > 0 && n < 16 && _wcsicmp(value, L"no") == 0 ? MsgResult::No : MsgResult::Yes;
}

}  // namespace

MsgResult MessageBox(const std::string& caption, const std::string& text, MsgIcon icon, bool question) {
  if (!win32::WitnessDir().empty()) {
    win32::WriteWitness("msgbox.log", {ProgramName(), caption, MsgIconName(icon), text});
    return question ? RecordedAnswer() : MsgResult::Ok;
  }
  const int r = MessageBoxW(nullptr, win32::Wide(text).c_str(), win32::Wide(caption).c_str(),
                            (question ? MB_YESNO : MB_OK) | IconFlag(icon) | MB_SETFOREGROUND | MB_TOPMOST);
  if (!question) return MsgResult::Ok;
  return r == IDNO ? MsgResult::No : r == IDCANCEL ? MsgResult::Cancel : MsgResult::Yes;
}

}  // namespace qor::platform
