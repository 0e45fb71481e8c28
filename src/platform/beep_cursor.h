#pragma once
// The loudspeaker and the mouse cursor.
//
// Contract: Beep notes the call for the calling thread (count and the last frequency and
// duration) so that a test can see that a warning was given; on Windows it also sounds (Beep,
// which waits for the tone to end), elsewhere it makes no sound. LoadCursor hands out the handle
// of a standard cursor, SetCursor makes a handle current and returns the one it replaces,
// GetCursor tells the current one: on Windows the system's LoadCursorA, SetCursor and GetCursor;
// elsewhere a per-thread value starting at the arrow. SetRect fills an integer rectangle with
// its four sides as given (on Windows through the system's SetRect). Nothing here fails.
#include <cstdint>

namespace platform {

struct BeepCall {
  std::uint32_t frequency = 0;
  std::uint32_t milliseconds = 0;
};

void Beep(std::uint32_t frequency, std::uint32_t milliseconds) noexcept;
// Beeps of the calling thread so far, and the last of them (zeros when there was none).
[[nodiscard]] std::int64_t BeepCount() noexcept;
[[nodiscard]] BeepCall LastBeep() noexcept;

using CursorHandle = std::uintptr_t;
enum class StandardCursor : std::uint32_t { kArrow = 1, kWait = 2 };

[[nodiscard]] CursorHandle LoadCursor(StandardCursor which) noexcept;
[[nodiscard]] CursorHandle GetCursor() noexcept;
CursorHandle SetCursor(CursorHandle cursor) noexcept;

// An integer rectangle of the editor window: left/right the x extent, top/bottom the y extent.
struct IntRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};
void SetRect(IntRect& rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom) noexcept;

}  // namespace platform
