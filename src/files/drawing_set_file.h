#pragma once
// Reading a drawing-set file into a drawing set.
#include <functional>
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

// What a reading could not take whole: the drawings the header promised, those read whole (kept
// or not by the filter), and the drawing whose stream the file cut short, with the bytes of it
// that could be read (its header as stored, Code and CodeLength the bytes read). Everything
// after that drawing is lost with it.
struct LoadLoss {
  unsigned promised = 0;
  unsigned whole = 0;
  bool has_cut_short = false;
  Vykres cut_short;
};
// LoadFile that also tells what was lost (loss may be null).
[[nodiscard]] bool LoadFile(VykresSet& set, const std::string& path, const DrawingFilter& keep,
                            LoadLoss* loss);
