#include "platform/file.h"
#include "platform/heap_shortage.h"

namespace platform {

bool ReadWholeFile(const std::string& path, std::string& out) noexcept {
  out.clear();
  File file;
  if (!file.OpenRead(path)) return false;
  const std::int64_t size = file.Size();
  if (size < 0 || size > (std::int64_t{1} << 30)) return false;
  // A file the heap cannot hold is one that cannot be read.
  if (!RunWithinMemory([&] { out.resize(static_cast<std::size_t>(size)); })) return false;
  const std::int64_t got = file.Read(out.data(), out.size());
  if (got < 0) return false;
  out.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace platform
