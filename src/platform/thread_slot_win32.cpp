#include <windows.h>

#include "platform/thread_slot.h"

namespace platform {

ThreadSlot::ThreadSlot(Cleanup cleanup) noexcept {
  // A fiber-local slot's callback runs on the ending thread with its value, before the thread's
  // other per-thread storage goes away.
  const DWORD index = ::FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(cleanup));
  usable_ = index != FLS_OUT_OF_INDEXES;
  key_ = static_cast<std::uint32_t>(index);
}

void* ThreadSlot::Get() const noexcept { return usable_ ? ::FlsGetValue(key_) : nullptr; }

void ThreadSlot::Set(void* value) noexcept {
  if (usable_) static_cast<void>(::FlsSetValue(key_, value));
}

}  // namespace platform
