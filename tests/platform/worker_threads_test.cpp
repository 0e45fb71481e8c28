#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "fixtures/thread_starters.h"
#include "fixtures/threaded_test.h"

namespace {

THREADED_TEST(WorkerThreads, ATaskAfterAnotherTakesTheParkedThread) {
  platform::WorkerThreads workers;
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 50; ++i) {
    platform::TaskGroup group;
    std::thread::id id;
    workers.Run(group, [&id] { id = std::this_thread::get_id(); });
    group.Wait();
    ran_on.insert(id);
  }
  EXPECT_EQ(workers.ThreadsStarted(), 1u);
  EXPECT_EQ(workers.TasksHanded(), 50u);
  ASSERT_EQ(ran_on.size(), 1u);
  EXPECT_NE(*ran_on.begin(), std::this_thread::get_id());
}

// Every task starts at once, as on a thread of its own: tasks that each wait until all of them
// have started end only because none waits for a thread; nested groups, as the look-ahead makes
// from within a worker, too.
THREADED_TEST(WorkerThreads, TasksRunAtOnceAndTasksMayWaitForTasksOfTheirOwn) {
  platform::WorkerThreads workers;
  constexpr int kOuter = 6;
  constexpr int kInner = 3;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> started{0};
    std::atomic<int> inner_done{0};
    platform::TaskGroup outer;
    for (int i = 0; i < kOuter; ++i) {
      workers.Run(outer, [&] {
        started.fetch_add(1);
        while (started.load() < kOuter) std::this_thread::yield();
        platform::TaskGroup inner;
        for (int j = 0; j < kInner; ++j) workers.Run(inner, [&] { inner_done.fetch_add(1); });
        inner.Wait();
      });
    }
    outer.Wait();
    EXPECT_EQ(inner_done.load(), kOuter * kInner);
  }
  EXPECT_EQ(workers.TasksHanded(), 3u * kOuter * (1 + kInner));
  // Threads are started only when none is parked: at most all outer and inner tasks at once.
  EXPECT_GE(workers.ThreadsStarted(), static_cast<std::size_t>(kOuter));
  EXPECT_LE(workers.ThreadsStarted(), static_cast<std::size_t>(kOuter * (1 + kInner)));
}

THREADED_TEST(WorkerThreads, AThreadThatCannotBeStartedLeavesTheTaskToTheCaller) {
  struct Case {
    platform::ThreadStarter starter;
    bool some_on_threads;
  };
  const Case cases[] = {{&fixtures::FailingStarter, false},
                        {&fixtures::EveryOtherFailsStarter, true}};
  for (const Case& c : cases) {
    fixtures::StarterCalls() = 0;
    platform::WorkerThreads workers;
    std::atomic<int> runs{0};
    std::atomic<int> here{0};
    const std::thread::id caller = std::this_thread::get_id();
    {
      platform::TaskGroup group;
      // Tasks that stay busy until all are handed out, so that each needs a thread of its own.
      std::atomic<bool> release{false};
      for (int i = 0; i < 8; ++i) {
        workers.Run(
            group,
            [&] {
              if (std::this_thread::get_id() == caller) {
                here.fetch_add(1);
              } else {
                while (!release.load()) std::this_thread::yield();
              }
              runs.fetch_add(1);
            },
            c.starter);
      }
      release = true;
    }  // the group waits as it ends
    EXPECT_EQ(runs.load(), 8);
    EXPECT_EQ(static_cast<std::size_t>(here.load()) + workers.TasksHanded(), 8u);
    EXPECT_EQ(workers.TasksHanded() > 0, c.some_on_threads);
  }
}

}  // namespace
