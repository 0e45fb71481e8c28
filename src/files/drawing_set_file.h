#pragma once
// Reading a drawing-set file into a drawing set.
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "contour/vykres_set.h"

// Replaces the set with the first entry of the file. True once the set header was read whole.
[[nodiscard]] bool LoadFile(VykresSet& set, const std::string& path);

// What the reader asks of each drawing once its stream is read whole: number is its place in the
// file (from 1). False leaves the drawing out, and its stream is given back before the next one
// is read, so a file of such drawings never takes more memory than its largest stream.
using DrawingFilter = std::function<bool(unsigned number, const Vykres& drawing)>;
// LoadFile, keeping only the drawings that keep (when it is set) takes.
[[nodiscard]] bool LoadFile(VykresSet& set, const std::string& path, const DrawingFilter& keep);

// How far the reader goes into the file.
struct LoadOptions {
  // Reads on past the drawings the header counts, to the end of the file: the count is a 16-bit
  // field that a writer may have set too small or let wrap round. Bytes there that are no whole
  // drawings are a loss like a drawing cut short.
  bool past_count = false;
  // The most drawings read; the file holding more stops the reading (LoadLoss::too_many).
  std::size_t most_drawings = std::numeric_limits<std::size_t>::max();
};

// What a reading could not take whole. A reading given one says nothing of what it lost: the
// caller says it in its own words.
struct LoadLoss {
  unsigned promised = 0;  // the drawings the header counts
  unsigned whole = 0;     // the drawings read whole, kept by the filter or not
  bool lost = false;      // the reading stopped at a drawing it could not take whole
  unsigned at = 0;        // that drawing's place in the file (from 1)
  std::string why;        // what stopped it, naming the drawing
  bool too_many = false;  // the file holds more than LoadOptions::most_drawings drawings
};
// LoadFile that also tells what was lost (loss may be null), reading as options say.
[[nodiscard]] bool LoadFile(VykresSet& set, const std::string& path, const DrawingFilter& keep,
                            LoadLoss* loss, const LoadOptions& options = {});
