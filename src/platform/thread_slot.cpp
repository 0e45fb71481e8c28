/*
 * Backs each slot with a POSIX key created in the constructor, whose success decides whether later
 * calls touch the key.
 */
#include "platform/thread_slot.h"

#include <pthread.h>

namespace platform {

ThreadSlot::ThreadSlot(Cleanup cleanup) noexcept {
  pthread_key_t key{};
  usable_ = ::pthread_key_create(&key, cleanup) == 0;
  // Held as 32 bits and cast back at each use.
  key_ = static_cast<std::uint32_t>(key);
}

void* ThreadSlot::Get() const noexcept {
  return usable_ ? ::pthread_getspecific(static_cast<pthread_key_t>(key_)) : nullptr;
}

void ThreadSlot::Set(void* value) noexcept {
  if (usable_) static_cast<void>(::pthread_setspecific(static_cast<pthread_key_t>(key_), value));
}

}  // namespace platform
