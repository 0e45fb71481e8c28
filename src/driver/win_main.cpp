#include <string>

#include "driver/entry.h"
#include "driver/process.h"
#include "driver/run_setup.h"
#include "platform/clock.h"
#include "platform/message_box.h"

#if !defined(_WIN32)
int WinMain(void* instance, void* previous, const char* command_line, int show) {
  return EngineEntry(instance, previous, command_line, show);
}
#endif

int EngineEntry(void* /*instance*/, void* /*previous*/, const char* command_line, int /*show*/) {
  // The one run of the process: everything it shares lives here and goes with it.
  NestRun run;
  if (!SetUpRunFromLine(run, command_line != nullptr ? command_line : "")) return 0;
  // A host that passes a window of its own lets the boxes be shown there; otherwise they go to
  // stderr and answer their default, so the run never waits for a person.
  platform::SetMessageBoxOwner(run.Params.HostPointer);

  const std::int64_t frequency = platform::PerformanceFrequency();
  const std::int64_t begin = platform::PerformanceCounter();
  MainRun(run);
  const std::int64_t end = platform::PerformanceCounter();
  const double seconds = static_cast<double>(end - begin) / static_cast<double>(frequency);
  // A counter that went back, or a run longer than the int holds, gives no undefined conversion.
  if (!(seconds >= 0.0)) return 0;
  return seconds >= 2147483647.0 ? 2147483647 : static_cast<int>(seconds);
}
