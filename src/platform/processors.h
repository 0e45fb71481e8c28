#pragma once
// The number of processors the search may use.
//
// Contract: ProcessorCount is at least 1: the processors the process may run on (its affinity
// mask). Tests force a count (for the one-thread path, say) with SetProcessorCountOverride; 0
// removes the override.

namespace platform {

[[nodiscard]] unsigned ProcessorCount() noexcept;
void SetProcessorCountOverride(unsigned count) noexcept;

}  // namespace platform
