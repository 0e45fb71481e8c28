#include "platform/processors.h"

#include <sched.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {
std::atomic<unsigned> processor_override{0};
}

unsigned ProcessorCount() noexcept {
  const unsigned forced = processor_override.load();
  if (forced != 0) return forced;
  // The processors this process may run on, so that a run started under taskset (or in a
  // container with fewer processors) sizes its workers to what it really has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    if (allowed > 0) return static_cast<unsigned>(allowed);
  }
  const unsigned found = std::thread::hardware_concurrency();
  return found == 0 ? 1 : found;
}

void SetProcessorCountOverride(unsigned count) noexcept { processor_override.store(count); }

}  // namespace platform
