#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "platform/memory_status.h"

namespace platform {
namespace {

constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 47;  // 128 TiB

// The value in kB of the line of a /proc status file that starts with key; false when absent.
bool ReadKilobytes(const char* path, const char* key, std::uint64_t& kilobytes) noexcept {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  char line[256];
  bool found = false;
  const std::size_t key_length = std::strlen(key);
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, key_length) != 0) continue;
    unsigned long long value = 0;
    if (std::sscanf(line + key_length, " %llu", &value) == 1) {
      kilobytes = value;
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

}  // namespace

bool QuerySystemMemory(MemoryStatus& status) noexcept {
  std::uint64_t available = 0;
  std::uint64_t used = 0;
  if (!ReadKilobytes("/proc/meminfo", "MemAvailable:", available) ||
      !ReadKilobytes("/proc/self/status", "VmSize:", used)) {
    return false;
  }
  status.available_physical = available * 1024;
  const std::uint64_t used_bytes = used * 1024;
  // A limit on the address space (ulimit -v) is the space the process really has.
  std::uint64_t space = kUserAddressSpace;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(limit.rlim_cur) < space) {
    space = static_cast<std::uint64_t>(limit.rlim_cur);
  }
  status.available_virtual = used_bytes < space ? space - used_bytes : 0;
  return true;
}

}  // namespace platform
