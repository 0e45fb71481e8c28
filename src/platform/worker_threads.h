#pragma once
// Worker threads kept between tasks. A task is handed to a thread parked after an earlier task,
// or to a new thread when none is parked: every task starts at once, as on a thread of its own,
// without the cost of starting and ending a thread for each (a placement hands out thousands).
//
// Contract: Run(group, work, starter) runs work exactly once: on a parked thread, on a new
// thread started through starter (std::thread's own constructor when null), or, when no thread
// can be started (the C++ runtime reports it with std::system_error), on the calling thread
// before Run returns. group.Wait() returns once every work run through group has ended; a group
// waits in its destructor too. Run and Wait may be called from any thread, tasks included. No
// task waits for a thread, so a task that waits for tasks of its own cannot deadlock. The
// destructor ends the parked threads; every group must have been waited for by then.
// Memory: a thread that cannot be had for want of memory is met like one that cannot be started
// (the work runs on the calling thread). A task that runs out of memory (std::bad_alloc) ends
// there, its group is told as for any task, and the shortage is noted; tasks that mean to give
// their work back catch it themselves first (platform/heap_shortage.h). NoteOutOfMemory notes a
// shortage met elsewhere in the run; RanOutOfMemory tells whether any was noted.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_start.h"

namespace platform {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Wait(); }
  void Wait();

 private:
  friend class WorkerThreads;
  void Add();
  void Done();
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t pending_ = 0;
};

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();

  void Run(TaskGroup& group, std::function<void()> work, ThreadStarter starter = nullptr);
  // Tasks that ran on a worker thread, and threads started, since construction.
  [[nodiscard]] std::size_t TasksHanded() const;
  [[nodiscard]] std::size_t ThreadsStarted() const;
  void NoteOutOfMemory() noexcept { out_of_memory_.store(true); }
  // Takes the note back, for a caller that has undone the work that made it (no task running).
  void ForgetOutOfMemory() noexcept { out_of_memory_.store(false); }
  [[nodiscard]] bool RanOutOfMemory() const noexcept { return out_of_memory_.load(); }

 private:
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> work;
    TaskGroup* group = nullptr;
    bool stop = false;
    std::thread thread;
  };
  void Serve(Worker& worker);

  mutable std::mutex mutex_;
  std::list<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> parked_;
  std::size_t handed_ = 0;
  std::atomic<bool> out_of_memory_{false};
};

}  // namespace platform
