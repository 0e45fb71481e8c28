/*
 * Runs work on a new thread or, failing that, on the caller, and keeps a process-wide count of
 * started threads.
 */
#include "platform/thread_start.h"

#include <atomic>
#include <system_error>

namespace platform {
namespace {

std::atomic<std::uint64_t> threads_started{0};

}  // namespace

std::uint64_t ThreadsStarted() noexcept { return threads_started.load(std::memory_order_relaxed); }

void NoteThreadStarted() noexcept { threads_started.fetch_add(1, std::memory_order_relaxed); }

void StartOrRunInline(std::list<std::thread>& threads, const std::function<void()>& work,
                      ThreadStarter starter) {
  // The list node is allocated before the thread exists, so a failure here cannot strand a running
  // thread.
  threads.emplace_back();
  try {
    threads.back() = starter != nullptr ? starter(work) : std::thread(work);
    NoteThreadStarted();
  } catch (const std::system_error&) {
    threads.pop_back();
    work();
  }
}

}  // namespace platform
