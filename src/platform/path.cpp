/*
 * Supplies the path functions for a system where '/' separates names and /proc/self/exe links to
 * the running program.
 */
#include "platform/path.h"

#include <unistd.h>

#include <climits>

namespace platform {

char NativeSeparator() noexcept { return '/'; }

std::string NativePath(const std::string& stored) {
  std::string native = stored;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX + 1] = {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t got = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (got <= 0) return {};
  const std::string path(buffer, static_cast<std::size_t>(got));
  const std::size_t slash = path.rfind('/');  // a '\\' is part of a name here
  return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

}  // namespace platform
