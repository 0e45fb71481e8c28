#include "platform/thread_start.h"

#include <system_error>

namespace platform {

void StartOrRunInline(std::list<std::thread>& threads, const std::function<void()>& work,
                      ThreadStarter starter) {
  threads.emplace_back();
  try {
    threads.back() = starter != nullptr ? starter(work) : std::thread(work);
  } catch (const std::system_error&) {
    threads.pop_back();
    work();
  }
}

}  // namespace platform
