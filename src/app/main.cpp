// The program hands its command line, joined with single blanks, to the engine's entry.
#include <string>

#include "driver/run_params.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  // A host that starts the engine with standard error closed must not have its lines written
  // into the first file the run opens (the result file among them).
  platform::OpenClosedStandardDescriptors();
  // A result file that reaches the file-size limit must cost the plan, not the process: the host
  // reads the exit status as the run time.
  platform::IgnoreFileSizeLimitSignal();
  // Nor may a line for the operator that nobody reads (stderr a pipe whose reader has gone).
  platform::IgnoreBrokenPipeSignal();
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return ExitStatusFor(WinMain(nullptr, nullptr, line.c_str(), 0));
}
