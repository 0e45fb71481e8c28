#pragma once
// Paths of the stored formats and of the program itself.
//
// Contract: NativePath turns a stored path written with backslashes ("\DATABANK\ZAKLADNI.ZKB")
// into one with the native separator; nothing else is changed. JoinPath puts a relative path under
// a base directory (an empty base leaves it as it is). ProgramDirectory is the folder of the running
// executable ("" when it cannot be found).
#include <string>

namespace platform {

[[nodiscard]] std::string NativePath(const std::string& stored);
[[nodiscard]] std::string JoinPath(const std::string& base, const std::string& relative);
[[nodiscard]] std::string ProgramDirectory();
// True when a stored relative path stays inside its folder: not absolute, no drive, no "..".
[[nodiscard]] bool StaysInside(const std::string& stored);

}  // namespace platform
