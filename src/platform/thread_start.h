#pragma once
// Starting a worker thread, with the calling thread to fall back on.
//
// Contract: StartOrRunInline starts work on a new thread, appended to threads, through starter
// (std::thread's own constructor when null). When the thread cannot be started (the C++ runtime
// reports it with std::system_error), nothing is appended and work runs to its end on the calling
// thread before the call returns. Either way work runs exactly once; the caller joins threads.
// ThreadsStarted counts the threads the platform layer has started in this process (here and
// for the worker threads), so that a test can tell whether it ran code on threads.
#include <cstdint>
#include <functional>
#include <list>
#include <thread>

namespace platform {

using ThreadStarter = std::thread (*)(const std::function<void()>& work);

void StartOrRunInline(std::list<std::thread>& threads, const std::function<void()>& work,
                      ThreadStarter starter = nullptr);

[[nodiscard]] std::uint64_t ThreadsStarted() noexcept;
// Counts one started thread; for the starting sites of the platform layer.
void NoteThreadStarted() noexcept;

}  // namespace platform
