#pragma once
// Setting up a run from its command line: the one way the entry point, the tests and the fuzzers
// make a run context, with the same limits and the same lines about them.
#include <string>

#include "driver/nest_run.h"

// Scans the command line (the text after the program name) into run: its parameters, the
// look-ahead depth cut back to kMaxLookAheadDepth, the kept positions clamped to their range, a
// negative or undefined edge distance taken as 0 (each with a line saying so), and the memory
// budget of this machine. False, with a line saying why, when nothing is to be nested: a path of
// 260 characters or more, or a spacing that is not a positive finite number (a blank line is the
// host asking for nothing and gets no line). The settings folder and the run's hooks are left as
// they are.
[[nodiscard]] bool SetUpRunFromLine(NestRun& run, const std::string& command_line);
