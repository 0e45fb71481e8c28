/*
 * Joins paths and takes them apart purely as text, without asking the file system, so links are
 * not resolved.
 */
#include "platform/path.h"

namespace platform {

bool IsSeparator(char c) noexcept { return c == '/' || c == '\\'; }

std::string JoinPath(const std::string& base, const std::string& relative) {
  if (base.empty()) return relative;
  if (!relative.empty() && IsSeparator(relative.front())) return base + relative;
  if (IsSeparator(base.back())) return base + relative;
  return base + NativeSeparator() + relative;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string{} : path.substr(0, separator);
}

bool StaysInside(const std::string& stored) {
  if (stored.empty() || IsSeparator(stored.front())) return false;
  if (stored.size() >= 2 && stored[1] == ':') return false;
  std::size_t start = 0;
  // Checks one component per pass: "a\..\b" is refused at start 2, while "a..b" passes because its
  // only component is four characters long. The last component sets start to size + 1, which ends
  // the loop.
  while (start <= stored.size()) {
    std::size_t end = stored.find_first_of("/\\", start);
    if (end == std::string::npos) end = stored.size();
    if (end - start == 2 && stored.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace platform
