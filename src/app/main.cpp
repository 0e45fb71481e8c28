// The program hands its command line, joined with single blanks, to the engine's entry.
#include <string>

#include "driver/run_params.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return ExitStatusFor(WinMain(nullptr, nullptr, line.c_str(), 0));
}
