#pragma once
// The test hook behind SetWriteFailureAfter (platform/file.h), shared by both halves of File.
#include <cstddef>

namespace platform {

// What the hook makes of the next write: how many of its bytes may reach the file (all of them
// when it is not failed), and whether it is failed.
bool InjectedWriteFailure(std::size_t& allowed) noexcept;
// Whether a failure with later_fail has happened: every write, flush and truncation fails now.
bool WritesFailedForGood() noexcept;

}  // namespace platform
