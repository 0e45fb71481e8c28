// Feeds arbitrary bytes to the reader of resource libraries, from memory and as a library file
// found by its name, and looks up the strings the system uses. Both ways give the same table;
// every string found is non-empty and holds no NUL.
#include <string>

#include "files/language.h"
#include "fuzz_common.h"
#include "platform/string_resources.h"

namespace {

constexpr std::uint32_t kLookedUp[] = {0,    1,    15,   16,   1507, 1545,  1546,   1547,
                                       1548, 2100, 2103, 2128, 2129, 65535, 1048575};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::QuietEngine();
  platform::SetResourceDirectory(fuzzing::WorkDir());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::StringTable table;
  const bool parsed = table.Parse(data, size);
  fuzzing::Check(parsed || table.size() == 0, "a refused image left strings");

  if (!fuzzing::WriteFile(fuzzing::WorkPath("LANGAN.DLL"), data, size)) return 0;
  const platform::ResourceLibrary library = platform::LoadResourceLibrary("LANGAN.DLL");
  fuzzing::Check((library != nullptr) == parsed, "file and memory readers disagree");
  // On this system a loaded library is our own string table, which must hold the same strings.
  if (const auto* loaded = dynamic_cast<const platform::StringTable*>(library.get())) {
    fuzzing::Check(loaded->size() == table.size(), "tables differ");
  }

  for (const std::uint32_t id : kLookedUp) {
    std::string text;
    const bool found = table.Find(id, text);
    fuzzing::Check(found != text.empty(), "a found string is empty or a missing one is not");
    fuzzing::Check(text.find('\0') == std::string::npos, "a string holds a NUL");
    if (library != nullptr) {
      std::string again;
      (void)library->Find(id, again);
      fuzzing::Check(again == text, "tables differ");
    }
    const std::string module_text = LoadModuleStringF(library, id);
    fuzzing::Check(module_text.size() <= kLangTextChars, "a text longer than its buffer");
    fuzzing::Check(module_text == text.substr(0, kLangTextChars), "the module text");
  }
  return 0;
}
