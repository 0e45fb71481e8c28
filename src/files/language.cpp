/*
 * Turns a language index and a string id into text, and builds the message boxes that show such
 * text. A request goes through GetLangDll, which picks the library from the calling thread's slots
 * and loads it on first use, and then through LoadBounded, which looks up the id and limits the
 * length. The language slots belong to one thread and need no lock, while the extra library is
 * shared by all threads and is guarded by a mutex.
 */
#include "files/language.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "files/settings.h"
#include "platform/message_box.h"
#include "platform/thread_slot.h"

namespace {

constexpr std::array<const char*, kLanguageCount> kLangDllNames = {
    "LANGCZ.DLL", "LANGAN.DLL", "LANGPL.DLL", "LANGRU.DLL", "LANGNE.DLL",
    "LANGMA.DLL", "LANGCH.DLL", "LANGFR.DLL", "LANGRO.DLL", "LANGBU.DLL"};

// The calling thread's libraries, one slot per language index, made on the thread's first request
// and dropped when the thread ends.
using LangSlots = std::array<platform::ResourceLibrary, kLanguageCount>;
platform::ThreadSlot lang_dlls([](void* slots) { delete static_cast<LangSlots*>(slots); });

// With make false it only looks, so FreeLangDlls does not allocate slots on a thread that never
// asked for a text. Null is also the result when the thread slot is not usable, and callers must
// handle it.
LangSlots* ThreadLangSlots(bool make) {
  auto* slots = static_cast<LangSlots*>(lang_dlls.Get());
  if (slots == nullptr && make && lang_dlls.Usable()) {
    slots = new LangSlots{};
    lang_dlls.Set(slots);
  }
  return slots;
}

std::mutex extra_mutex;
platform::ResourceLibrary extra_dll;

// A null library, a missing id and an empty text all give the same empty string, so callers cannot
// tell them apart.
std::string LoadBounded(const platform::ResourceLibrary& module, std::uint32_t id) {
  std::string text;
  if (module == nullptr || !module->Find(id, text)) return {};
  if (text.size() > kLangTextChars) text.resize(kLangTextChars);
  return text;
}

}  // namespace

const char* LangDllName(int index) {
  if (index < 0 || index >= kLanguageCount) return nullptr;
  return kLangDllNames[static_cast<std::size_t>(index)];
}

platform::ResourceLibrary GetLangDll(std::atomic<std::int32_t>& language) {
  std::int32_t index = language.load();
  // The unsigned comparison catches both ends at once: -1 becomes 4294967295, which is not below
  // 10, so it falls back to 0 just as 10 does.
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kLanguageCount)) {
    index = 0;
    language.store(0);
  }
  const char* name = kLangDllNames[static_cast<std::size_t>(index)];
  LangSlots* slots = ThreadLangSlots(true);
  // Without slots nothing is kept, so the library is loaded anew on each such request.
  if (slots == nullptr) return platform::LoadResourceLibrary(name);
  platform::ResourceLibrary& slot = (*slots)[static_cast<std::size_t>(index)];
  if (slot == nullptr) slot = platform::LoadResourceLibrary(name);
  return slot;
}

std::string LoadLangString(std::atomic<std::int32_t>& language, std::uint32_t id) {
  return LoadBounded(GetLangDll(language), id);
}
std::string LoadLangStringB(std::atomic<std::int32_t>& language) {
  return LoadBounded(GetLangDll(language), kStringFileAccessSecond);
}
std::string LoadLangStringC(std::atomic<std::int32_t>& language, std::uint32_t id) {
  return LoadBounded(GetLangDll(language), id);
}
std::string LoadLangStringD(std::atomic<std::int32_t>& language, std::uint32_t id) {
  return LoadBounded(GetLangDll(language), id);
}
std::string LoadLangStringE(std::atomic<std::int32_t>& language, std::uint32_t id) {
  return LoadBounded(GetLangDll(language), id);
}

std::string LoadModuleStringF(const platform::ResourceLibrary& module, std::uint32_t id) {
  return LoadBounded(module, id);
}
std::string LoadModuleStringG(const platform::ResourceLibrary& module, std::uint32_t id) {
  return LoadBounded(module, id);
}

void FreeLangDlls() {
  LangSlots* slots = ThreadLangSlots(false);
  if (slots == nullptr) return;
  // The array itself stays with the thread, and a later GetLangDll fills the emptied slots again.
  for (platform::ResourceLibrary& slot : *slots) slot.reset();
}

platform::ResourceLibrary GetExtraResourceDll(int mode) {
  // Held across both the check and the load, so two threads asking with mode 0 at once cannot both
  // load the library.
  std::lock_guard<std::mutex> lock(extra_mutex);
  if (mode == 0) {
    if (extra_dll == nullptr) extra_dll = platform::LoadResourceLibrary(kExtraResourceLibrary);
    return extra_dll;
  }
  if (mode == 1) {
    extra_dll.reset();
    return nullptr;
  }
  return extra_dll;
}

void ShowInformationBox(const std::string& text) {
  (void)platform::ShowMessageBox(kMessageCaption, text, platform::BoxKind::kInformation);
}

std::string FormatFileAccessQuestion(std::atomic<std::int32_t>& language, const std::string& path,
                                     int error_code) {
  const std::string first = LoadLangString(language, kStringFileAccessFirst);
  const std::string second = LoadLangStringB(language);
  char text[kLangTextChars + 1] = {};
  const int written = std::snprintf(text, sizeof text, "%s   >> %s << %s(%d)  ", first.c_str(),
                                    path.c_str(), second.c_str(), error_code);
  // Only a negative result is a failure. A longer text is cut to the first 259 characters, so a
  // long path can push out the second text and the error code.
  if (written < 0) return {};
  return std::string(text);
}

bool AskFileAccess(std::atomic<std::int32_t>& language, const std::string& path, int error_code) {
  const std::string text = FormatFileAccessQuestion(language, path, error_code);
  return platform::ShowMessageBox(kMessageCaption, text, platform::BoxKind::kRetryCancel) ==
         platform::BoxAnswer::kRetry;
}
