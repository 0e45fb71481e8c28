#pragma once
// Reading a drawing-set file into a drawing set.
#include <string>

#include "contour/vykres_set.h"

// Replaces the set with the first entry of the file. True once the set header was read whole.
[[nodiscard]] bool LoadFile(VykresSet& set, const std::string& path);
