#include <windows.h>

#include <atomic>

#include "platform/processors.h"

namespace platform {
namespace {
std::atomic<unsigned> processor_override{0};
}

unsigned ProcessorCount() noexcept {
  const unsigned forced = processor_override.load();
  if (forced != 0) return forced;
  // The processors this process may run on (its affinity mask), else what the system has.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    unsigned allowed = 0;
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++allowed;
    return allowed;
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors == 0 ? 1 : static_cast<unsigned>(info.dwNumberOfProcessors);
}

void SetProcessorCountOverride(unsigned count) noexcept { processor_override.store(count); }

}  // namespace platform
