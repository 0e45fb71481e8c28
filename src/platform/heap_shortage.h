#pragma once
// Work that may find the heap exhausted.
//
// Contract: RunWithinMemory(work) runs work once and returns true when it ended normally, false
// when the standard library ran out of memory inside it (std::bad_alloc, thrown by a container,
// a string or a function object that could not get its block). What the work held is released
// by its destructors on the way out. Any other exception ends the process, as before.
//
// Our own code throws nothing and takes a missing block from its return value; the standard
// library has no other way to say it. So the few places where a task begins (a placement
// worker's search, a look-ahead, a fill, a sheet pass, the run as a whole) run the task through
// this and turn a shortage into the return value they already have. Nothing else catches.
#include <new>
#include <utility>

namespace platform {

template <typename Work>
[[nodiscard]] bool RunWithinMemory(Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
