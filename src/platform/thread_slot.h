#pragma once
// One pointer per thread, with a cleanup that the system runs when a thread ends.
//
// Contract: a ThreadSlot starts empty on every thread. Set stores the calling thread's value;
// when a thread ends with a value other than null, the slot's cleanup is called with it on that
// thread. The slot itself lives for the whole process (never destroy one). This stands in for a
// thread_local object with a destructor: such objects crash at thread exit under the emulated
// thread-local storage of the Windows toolchain, while the system's own per-thread slots (POSIX
// keys, Windows fiber-local storage) run their cleanups reliably.
#include <cstdint>

namespace platform {

class ThreadSlot {
 public:
  using Cleanup = void (*)(void* value);
  explicit ThreadSlot(Cleanup cleanup) noexcept;
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  [[nodiscard]] void* Get() const noexcept;
  void Set(void* value) noexcept;
  // False when the system had no slot left: Get then answers null and Set stores nothing.
  [[nodiscard]] bool Usable() const noexcept { return usable_; }

 private:
  std::uint32_t key_ = 0;
  bool usable_ = false;
};

}  // namespace platform
