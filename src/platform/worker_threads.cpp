#include "platform/worker_threads.h"

#include <system_error>
#include <utility>

#include "platform/heap_shortage.h"
#include "platform/thread_start.h"

namespace platform {

void TaskGroup::Add() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++pending_;
}

void TaskGroup::Done() {
  // Notified under the lock: the waiter cannot return, and end the group, before this is done.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (--pending_ == 0) done_.notify_all();
}

void TaskGroup::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

WorkerThreads::~WorkerThreads() {
  std::list<std::unique_ptr<Worker>> workers;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
    parked_.clear();
  }
  for (const std::unique_ptr<Worker>& w : workers) {
    {
      const std::lock_guard<std::mutex> lock(w->mutex);
      w->stop = true;
    }
    w->wake.notify_one();
  }
  for (const std::unique_ptr<Worker>& w : workers) {
    if (w->thread.joinable()) w->thread.join();
  }
}

void WorkerThreads::Run(TaskGroup& group, std::function<void()> work, ThreadStarter starter) {
  // Work run here tells its group even when it leaves by an exception, so that no wait hangs.
  struct DoneOnExit {
    explicit DoneOnExit(TaskGroup& g) noexcept : group(g) {}
    TaskGroup& group;
    DoneOnExit(const DoneOnExit&) = delete;
    DoneOnExit& operator=(const DoneOnExit&) = delete;
    ~DoneOnExit() { group.Done(); }
  };
  group.Add();
  Worker* parked = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!parked_.empty()) {
      parked = parked_.back();
      parked_.pop_back();
      ++handed_;
    }
  }
  if (parked != nullptr) {
    {
      const std::lock_guard<std::mutex> lock(parked->mutex);
      parked->work = std::move(work);
      parked->group = &group;
    }
    parked->wake.notify_one();
    return;
  }

  // A new thread, given its first task before it starts. Its record, its list node and its
  // place among the parked are had first: once the thread runs, nothing it needs may be missing
  // (Serve parks it without allocating).
  std::unique_ptr<Worker> fresh;
  std::list<std::unique_ptr<Worker>>::iterator entry;
  const bool recorded = RunWithinMemory([&] {
    fresh = std::make_unique<Worker>();
    const std::lock_guard<std::mutex> lock(mutex_);
    parked_.reserve(workers_.size() + 1);
    entry = workers_.insert(workers_.end(), nullptr);
  });
  if (!recorded) {
    const DoneOnExit done{group};
    work();
    return;
  }
  Worker* const worker = fresh.get();
  worker->work = std::move(work);
  worker->group = &group;
  bool started = false;
  // The thread's own state is allocated by std::thread: without memory it is not started either.
  const bool had_memory = RunWithinMemory([&] {
    const std::function<void()> serve = [this, worker] { Serve(*worker); };
    try {
      worker->thread = starter != nullptr ? starter(serve) : std::thread(serve);
      NoteThreadStarted();
      started = true;
    } catch (const std::system_error&) {
      // No thread can be started now: the work runs here.
    }
  });
  if (!had_memory || !started) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      workers_.erase(entry);
    }
    const DoneOnExit done{group};
    const std::function<void()> here = std::move(worker->work);
    here();
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  *entry = std::move(fresh);
  ++handed_;
}

void WorkerThreads::Serve(Worker& worker) {
  for (;;) {
    std::function<void()> work;
    TaskGroup* group = nullptr;
    {
      std::unique_lock<std::mutex> lock(worker.mutex);
      worker.wake.wait(lock, [&worker] { return worker.work != nullptr || worker.stop; });
      if (worker.work == nullptr) return;
      work = std::exchange(worker.work, nullptr);
      group = std::exchange(worker.group, nullptr);
    }
    // A task that runs out of memory ends here instead of ending the process; its group is told
    // as for any task, and the run learns of the shortage.
    if (!RunWithinMemory(work)) NoteOutOfMemory();
    // What the task holds goes before its group is told: the waiter may end what it refers to.
    work = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      parked_.push_back(&worker);
    }
    group->Done();
  }
}

std::size_t WorkerThreads::TasksHanded() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return handed_;
}

std::size_t WorkerThreads::ThreadsStarted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

}  // namespace platform
