#include <windows.h>

#include <memory>

#include "platform/string_resources.h"

namespace platform {
namespace {

// A library mapped as a data file: its resources can be read, none of its code runs.
class MappedLibrary final : public ResourceModule {
 public:
  explicit MappedLibrary(HMODULE module) : module_(module) {}
  ~MappedLibrary() override { ::FreeLibrary(module_); }

  bool Find(std::uint32_t id, std::string& text) const override {
    text.clear();
    if (id > 0xFFFFu) return false;  // string ids are 16-bit
    // A missing and an empty string both answer 0: neither gives a text. With a buffer size of 0
    // the call hands out a pointer to the string inside the mapping.
    const wchar_t* in_place = nullptr;
    const int units =
        ::LoadStringW(module_, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&in_place), 0);
    if (units <= 0 || in_place == nullptr) return false;
    std::u16string wide;
    wide.reserve(static_cast<std::size_t>(units));
    for (int k = 0; k < units && in_place[k] != 0; ++k) {
      wide.push_back(static_cast<char16_t>(in_place[k]));
    }
    text = Utf16ToAnsi(wide);
    return !text.empty();
  }

 private:
  HMODULE module_;
};

}  // namespace

ResourceLibrary LoadLibraryFile(const std::string& path) {
  // The full path only, so the loader never searches elsewhere for the file.
  const HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return nullptr;
  return std::make_shared<MappedLibrary>(module);
}

}  // namespace platform
