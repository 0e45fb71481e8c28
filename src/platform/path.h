#pragma once
// Paths of the stored formats and of the program itself.
//
// Contract: NativePath turns a stored path written with backslashes ("\DATABANK\ZAKLADNI.ZKB")
// into one with the native separator; nothing else is changed. JoinPath puts a relative path under
// a base directory (an empty base leaves it as it is). ProgramDirectory is the folder of the
// running executable ("" when it cannot be found). Both '/' and '\' are understood as separators
// when a path is taken apart, on every system.
#include <string>

namespace platform {

[[nodiscard]] std::string NativePath(const std::string& stored);
[[nodiscard]] std::string JoinPath(const std::string& base, const std::string& relative);
[[nodiscard]] std::string ProgramDirectory();
[[nodiscard]] char NativeSeparator() noexcept;
[[nodiscard]] bool IsSeparator(char c) noexcept;
// The path up to its last separator ("" when it has none).
[[nodiscard]] std::string DirectoryOf(const std::string& path);
// True when a stored relative path stays inside its folder: not absolute, no drive, no "..".
[[nodiscard]] bool StaysInside(const std::string& stored);

}  // namespace platform
