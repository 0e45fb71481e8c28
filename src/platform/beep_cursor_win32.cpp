// The loudspeaker and the mouse cursor of the system.
#include "platform/beep_cursor.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The header's name for the wide or narrow loader would rename ours.
#undef LoadCursor

namespace platform {

namespace {

// The beeps are counted per thread, as elsewhere; the slot is a plain integer, so it needs no
// thread slot of the system.
thread_local std::int64_t beep_count = 0;
thread_local BeepCall last_beep;

}  // namespace

void Beep(std::uint32_t frequency, std::uint32_t milliseconds) noexcept {
  ++beep_count;
  last_beep = BeepCall{frequency, milliseconds};
  ::Beep(frequency, milliseconds);
}

std::int64_t BeepCount() noexcept { return beep_count; }

BeepCall LastBeep() noexcept { return last_beep; }

CursorHandle LoadCursor(StandardCursor which) noexcept {
  constexpr WORD kArrowId = 32512;  // IDC_ARROW
  constexpr WORD kWaitId = 32514;   // IDC_WAIT
  HCURSOR cursor =
      ::LoadCursorA(nullptr, MAKEINTRESOURCEA(which == StandardCursor::kWait ? kWaitId : kArrowId));
  return reinterpret_cast<CursorHandle>(cursor);
}

CursorHandle GetCursor() noexcept { return reinterpret_cast<CursorHandle>(::GetCursor()); }

CursorHandle SetCursor(CursorHandle cursor) noexcept {
  return reinterpret_cast<CursorHandle>(::SetCursor(reinterpret_cast<HCURSOR>(cursor)));
}

void SetRect(IntRect& rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom) noexcept {
  RECT filled{};
  (void)::SetRect(&filled, left, top, right, bottom);
  rect = IntRect{static_cast<std::int32_t>(filled.left), static_cast<std::int32_t>(filled.top),
                 static_cast<std::int32_t>(filled.right), static_cast<std::int32_t>(filled.bottom)};
}

}  // namespace platform
