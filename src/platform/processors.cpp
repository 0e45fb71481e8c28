#include "platform/processors.h"

#include <atomic>
#include <thread>

namespace platform {
namespace {
std::atomic<unsigned> processor_override{0};
}

unsigned ProcessorCount() noexcept {
  const unsigned forced = processor_override.load();
  if (forced != 0) return forced;
  const unsigned found = std::thread::hardware_concurrency();
  return found == 0 ? 1 : found;
}

void SetProcessorCountOverride(unsigned count) noexcept { processor_override.store(count); }

}  // namespace platform
