#include "platform/message_box.h"

namespace platform {

// Without a screen no window can own a box: every box goes to stderr.
bool PresentMessageBox(const MessageBoxCall& /*call*/, std::uint64_t /*owner*/,
                       BoxAnswer& /*answer*/) {
  return false;
}

}  // namespace platform
