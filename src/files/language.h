#pragma once
// Translatable texts from the language libraries, and the message boxes of the system.
//
// The language library is chosen by the caller's language index (the LanguageIndex of its run,
// which the settings load sets). Libraries are read as data
// from the program's directory (platform/string_resources.h), once per thread and language, and
// kept until FreeLangDlls or the end of the thread; a library that cannot be read gives empty
// texts and is tried again on the next request. Every text is at most kLangTextChars characters.
// Texts are returned by value, so no caller shares a buffer with another call or thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/string_resources.h"

// String ids served by the language libraries.
inline constexpr std::uint32_t kStringDatabankFilter = 1507;    // parts separated by '|'
inline constexpr std::uint32_t kStringColourScheme1545 = 1545;  // a colour-scheme name
inline constexpr std::uint32_t kStringDefaultColourScheme = 1546;
inline constexpr std::uint32_t kStringColourScheme1547 = 1547;  // a colour-scheme name
inline constexpr std::uint32_t kStringUserColourScheme = 1548;
inline constexpr std::uint32_t kStringDatabankNotCreated = 2100;
inline constexpr std::uint32_t kStringBadExpression = 2103;
inline constexpr std::uint32_t kStringFileAccessFirst = 2128;
inline constexpr std::uint32_t kStringFileAccessSecond = 2129;

inline constexpr std::size_t kLangTextChars = 259;
inline constexpr int kLanguageCount = 10;
inline constexpr const char* kMessageCaption = " Skeldan";
inline constexpr const char* kExtraResourceLibrary = "SKRESEXT.DLL";

// File name of the library of a language index (0..9); null outside.
[[nodiscard]] const char* LangDllName(int index);

// The library of the language for the calling thread; null when it cannot be read. An index
// outside 0..9 is replaced by 0, also in language.
[[nodiscard]] platform::ResourceLibrary GetLangDll(std::atomic<std::int32_t>& language);

// A string of the language; "" when the library or the id is missing.
[[nodiscard]] std::string LoadLangString(std::atomic<std::int32_t>& language, std::uint32_t id);
// The second text of the file-access question.
[[nodiscard]] std::string LoadLangStringB(std::atomic<std::int32_t>& language);
[[nodiscard]] std::string LoadLangStringC(std::atomic<std::int32_t>& language, std::uint32_t id);
[[nodiscard]] std::string LoadLangStringD(std::atomic<std::int32_t>& language, std::uint32_t id);
[[nodiscard]] std::string LoadLangStringE(std::atomic<std::int32_t>& language, std::uint32_t id);
// A string of any loaded library; "" for a null library or a missing id.
[[nodiscard]] std::string LoadModuleStringF(const platform::ResourceLibrary& module,
                                            std::uint32_t id);
[[nodiscard]] std::string LoadModuleStringG(const platform::ResourceLibrary& module,
                                            std::uint32_t id);

// Drops the calling thread's language libraries.
void FreeLangDlls();

// The further resource library of the product. Mode 0 loads it when not loaded and returns it,
// mode 1 frees it and returns null, any other mode returns what is loaded.
platform::ResourceLibrary GetExtraResourceDll(int mode);

// An information box with the system's caption; it never blocks the batch process.
void ShowInformationBox(const std::string& text);

// The text of the file-access question, at most kLangTextChars characters.
[[nodiscard]] std::string FormatFileAccessQuestion(std::atomic<std::int32_t>& language,
                                                   const std::string& path, int error_code);
// Asks whether to go on trying to open a file; true for Retry. Without a person to answer, the
// answer is Cancel.
[[nodiscard]] bool AskFileAccess(std::atomic<std::int32_t>& language, const std::string& path,
                                 int error_code);
