#include <windows.h>

#include "platform/message_box.h"

namespace platform {
namespace {

constexpr WORD kQuestionLanguage = 5;  // the file-access question names its language

UINT IconOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::kWarning:
      return MB_ICONWARNING;
    case BoxKind::kError:
      return MB_ICONERROR;
    case BoxKind::kRetryCancel:
      return MB_ICONQUESTION;
    case BoxKind::kInformation:
      break;
  }
  return MB_ICONINFORMATION;
}

}  // namespace

bool PresentMessageBox(const MessageBoxCall& call, std::uint64_t owner, BoxAnswer& answer) {
  const HWND host = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner));
  // A handle that is no window (a stale value, or a host that passes something else in the
  // field) must not make a batch run wait for a box nobody sees.
  if (host == nullptr || !::IsWindow(host)) return false;
  if (call.kind == BoxKind::kRetryCancel) {
    HWND active = ::GetActiveWindow();
    if (active == nullptr) active = host;
    const int pressed =
        ::MessageBoxExA(active, call.text.c_str(), call.caption.c_str(),
                        MB_RETRYCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND, kQuestionLanguage);
    answer = pressed == IDRETRY ? BoxAnswer::kRetry : BoxAnswer::kCancel;
    return true;
  }
  static_cast<void>(::MessageBoxExA(nullptr, call.text.c_str(), call.caption.c_str(),
                                    MB_OK | IconOf(call.kind) | MB_SYSTEMMODAL | MB_SETFOREGROUND,
                                    0));
  answer = BoxAnswer::kOk;
  return true;
}

}  // namespace platform
