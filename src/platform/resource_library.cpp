/*
 * Loads a string table from a file as a shared library object, or returns null when loading fails.
 */
#include <memory>

#include "platform/string_resources.h"

namespace platform {

ResourceLibrary LoadLibraryFile(const std::string& path) {
  auto table = std::make_shared<StringTable>();
  if (!table->LoadFile(path)) return nullptr;
  return table;
}

}  // namespace platform
