// The test program's main: GoogleTest's, with one listener more. A test that the platform layer
// started threads for (a dispatch, a look-ahead, the worker threads of a run) must be declared
// with THREADED_TEST, so that the thread sanitizer run, which selects the tests by that label,
// cannot miss it.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures/threaded_test.h"
#include "platform/thread_start.h"

namespace {

class UndeclaredThreads : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& /*test*/) override {
    started_before_ = platform::ThreadsStarted();
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    const std::uint64_t started = platform::ThreadsStarted() - started_before_;
    if (started == 0 || fixtures::IsDeclaredThreaded(test.test_suite_name(), test.name())) return;
    ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " started " << started
                  << " threads but is declared with TEST, not THREADED_TEST: the thread "
                     "sanitizer run would pass it over";
  }

 private:
  std::uint64_t started_before_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new UndeclaredThreads);
  return RUN_ALL_TESTS();
}
