/*
 * Keeps the beep record and the current cursor in per-thread variables and makes no system call; a
 * handle is simply the number of its StandardCursor.
 */
#include "platform/beep_cursor.h"

namespace platform {

namespace {

thread_local std::int64_t beep_count = 0;
thread_local BeepCall last_beep;
thread_local CursorHandle current_cursor = static_cast<CursorHandle>(StandardCursor::kArrow);

}  // namespace

void Beep(std::uint32_t frequency, std::uint32_t milliseconds) noexcept {
  ++beep_count;
  last_beep = BeepCall{frequency, milliseconds};
}

std::int64_t BeepCount() noexcept { return beep_count; }

BeepCall LastBeep() noexcept { return last_beep; }

CursorHandle LoadCursor(StandardCursor which) noexcept { return static_cast<CursorHandle>(which); }

CursorHandle GetCursor() noexcept { return current_cursor; }

// Handing back the old handle lets a caller restore it later: on a fresh thread, setting kWait (2)
// returns 1, the arrow.
CursorHandle SetCursor(CursorHandle cursor) noexcept {
  const CursorHandle previous = current_cursor;
  current_cursor = cursor;
  return previous;
}

void SetRect(IntRect& rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom) noexcept {
  rect = IntRect{left, top, right, bottom};
}

}  // namespace platform
