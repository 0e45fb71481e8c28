#include "platform/path.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string NativePath(const std::string& stored) {
  std::string native = stored;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string JoinPath(const std::string& base, const std::string& relative) {
  if (base.empty()) return relative;
  if (!relative.empty() && relative.front() == '/') return base + relative;
  if (base.back() == '/') return base + relative;
  return base + "/" + relative;
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX + 1] = {};
  const ssize_t got = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (got <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(got));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

bool StaysInside(const std::string& stored) {
  const std::string native = NativePath(stored);
  if (native.empty() || native.front() == '/') return false;
  if (native.size() >= 2 && native[1] == ':') return false;
  std::size_t start = 0;
  while (start <= native.size()) {
    std::size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    if (native.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace platform
