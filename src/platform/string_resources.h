#pragma once
// String tables of resource libraries, read as data.
//
// Contract: a resource library is a PE image file (a DLL) that lies in the program's own directory;
// it is found by its bare file name there and never through a search path, and it is never loaded
// or run as code. StringTable::LoadFile reads the file, walks its resource section and keeps the
// strings of its string table (bundles of 16 length-prefixed UTF-16 strings; string id =
// (bundle - 1) * 16 + index). Every offset of the file is bounds-checked: a damaged or foreign
// file gives an empty table, never a crash; so does one whose tree would cost more reading than
// twice its size (entries that all point at the same directories and strings), never a hang. Texts
// are turned into 8-bit text in code page 1250 (characters outside it become '?') and cut at an
// embedded NUL. Tests point the library directory somewhere else with SetResourceDirectory. On
// Linux LoadResourceLibrary reads the file with StringTable. On Windows it maps the file with
// LoadLibraryExA as a data file (no code of it runs) and fetches strings with LoadStringW, turned
// into code page 1250 the same way, so both give the same texts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// A loaded library's strings.
class ResourceModule {
 public:
  ResourceModule() = default;
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  virtual ~ResourceModule() = default;
  // The string with this id; false (text empty) when the library has none (or only an empty one).
  [[nodiscard]] virtual bool Find(std::uint32_t id, std::string& text) const = 0;
};

class StringTable final : public ResourceModule {
 public:
  // Reads the string table of the resource library at path; false (table empty) when the file
  // cannot be read or holds no readable resource section.
  [[nodiscard]] bool LoadFile(const std::string& path);
  // The same from the bytes of a file already in memory.
  [[nodiscard]] bool Parse(const std::uint8_t* bytes, std::size_t size);

  [[nodiscard]] bool Find(std::uint32_t id, std::string& text) const override;
  [[nodiscard]] std::size_t size() const noexcept { return strings_.size(); }

 private:
  std::unordered_map<std::uint32_t, std::string> strings_;
};

// A loaded library: shared, so a holder keeps it alive while another frees its own reference.
using ResourceLibrary = std::shared_ptr<const ResourceModule>;

// Loads the library of this bare file name from the resource directory; null when it is missing,
// unreadable or the name holds a directory part.
[[nodiscard]] ResourceLibrary LoadResourceLibrary(const std::string& file_name);
// The full path LoadResourceLibrary reads for a file name; "" when the name is refused or there
// is no resource directory (a library is never looked for along a search path).
[[nodiscard]] std::string ResourceLibraryPath(const std::string& file_name);
// Loads the library at this full path the system's own way (see above).
[[nodiscard]] ResourceLibrary LoadLibraryFile(const std::string& path);

// The directory searched for resource libraries: the program's own unless a test set another.
[[nodiscard]] std::string ResourceDirectory();
// Test hook: an empty directory restores the program's own.
void SetResourceDirectory(const std::string& directory);

// UTF-16 text to 8-bit text in code page 1250; a character the code page lacks becomes '?'.
[[nodiscard]] std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace platform
