/*
 * Reports available physical and virtual memory in bytes; on failure status is left untouched.
 */
#include <windows.h>

#include "platform/memory_status.h"

namespace platform {

bool QuerySystemMemory(MemoryStatus& status) noexcept {
  MEMORYSTATUSEX memory{};
  // GlobalMemoryStatusEx fails unless the size is set first.
  memory.dwLength = sizeof memory;
  if (!::GlobalMemoryStatusEx(&memory)) return false;
  status.available_physical = memory.ullAvailPhys;
  status.available_virtual = memory.ullAvailVirtual;
  return true;
}

}  // namespace platform
