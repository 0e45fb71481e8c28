#include <windows.h>

#include <vector>

#include "platform/path.h"

namespace platform {

char NativeSeparator() noexcept { return '\\'; }

// The stored formats already use the native separator; the system accepts '/' as well.
std::string NativePath(const std::string& stored) { return stored; }

std::string ProgramDirectory() {
  // The module path may exceed MAX_PATH (long path names): grow until it fits.
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD got =
        ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) return DirectoryOf(std::string(buffer.data(), got));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
