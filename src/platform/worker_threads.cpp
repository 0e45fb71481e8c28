#include "platform/worker_threads.h"

#include <system_error>
#include <utility>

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

  // A new thread, given its first task before it starts.
  auto fresh = std::make_unique<Worker>();
  Worker* const worker = fresh.get();
  worker->work = std::move(work);
  worker->group = &group;
  const std::function<void()> serve = [this, worker] { Serve(*worker); };
  try {
    worker->thread = starter != nullptr ? starter(serve) : std::thread(serve);
  } catch (const std::system_error&) {
    const std::function<void()> here = std::move(worker->work);
    here();
    group.Done();
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  workers_.push_back(std::move(fresh));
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
    work();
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
