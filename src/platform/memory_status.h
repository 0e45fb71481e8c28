#pragma once
// The memory status of the machine, in place of GlobalMemoryStatusEx.
//
// Contract: QueryMemoryStatus fills the available physical memory and the available virtual
// address space of the process, in bytes, and returns true; false (status zeroed) when they
// cannot be read. On Linux the physical figure is MemAvailable of /proc/meminfo and the virtual
// one is 128 TiB (the user address space), or the process's address-space limit when that is
// lower, less the process's VmSize; on Windows both come from GlobalMemoryStatusEx (its available
// virtual figure already is what the process's own address space has left). Tests fix the answer
// with SetMemoryStatusOverride; null restores the real query. QuerySystemMemory is the system's
// own answer, never overridden.
#include <cstdint>

namespace platform {

struct MemoryStatus {
  std::uint64_t available_physical = 0;
  std::uint64_t available_virtual = 0;
};

[[nodiscard]] bool QueryMemoryStatus(MemoryStatus& status) noexcept;
void SetMemoryStatusOverride(const MemoryStatus* status) noexcept;
[[nodiscard]] bool QuerySystemMemory(MemoryStatus& status) noexcept;

}  // namespace platform
