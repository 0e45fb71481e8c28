#pragma once
// The result file against the files a run reads. Plans appended to an input, to the settings
// file or to a machine profile (or, in the rectangle-fit mode, the file emptied first) would
// destroy it, and the next run would read plans as its input or its settings; whole plans behind
// a break of the result file's chain would be written over. Such a run nests nothing.
#include <cstddef>
#include <string>

#include "driver/nest_run.h"

// Whether the path a names the same file as b: the same file on disk (another spelling, a link)
// when both are there, or else the same path once made absolute and normal (without regard to
// case on Windows), so a file that is not there yet is named by its path.
[[nodiscard]] bool NameTheSameFile(const std::string& a, const std::string& b);

// Says in one line, and gives true, when the run must not touch its result file: the result path
// names the sheets or parts file, the occupied-area file when the run uses it (USEOCC 1), the
// settings file or a machine profile that the settings load reads (however spelled); or, in the
// raster mode, whole plans lie behind a break of the result file's chain (the rectangle-fit mode
// empties the file, as it says it does).
// Nothing has been written when it gives true.
[[nodiscard]] bool ResultFileRefused(NestRun& run);

// The plans the result file at path holds: the entries of its chain (0 when it cannot be read).
[[nodiscard]] std::size_t PlansInResultFile(const std::string& path);
// Says that the rectangle-fit mode emptied the result file at path, which held plans_held plans
// (nothing when it held none), and wrote no plan into it: the plans are gone.
void SayResultFileEmptied(const std::string& path, std::size_t plans_held);
