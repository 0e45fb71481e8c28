#pragma once
// The thermal-simulation document of a contour: an XML text that describes a steel plate, its
// material, the simulation and process settings, the burn path of the contour and the outputs a
// thermal simulator is to produce, stored as "<name>.CLX".
#include <cstdint>
#include <string>

#include "contour/element_list.h"

// Largest plate the document describes, in drawing units (inclusive).
inline constexpr double kCalorixMaxWidth = 12100.0;
inline constexpr double kCalorixMaxHeight = 4100.0;

// Writes the document of list (its box, as the caller left it, is the plate; the plate starts at
// the origin) to "<name>.CLX" in folder (empty: the current folder). Only the bare file name of
// name is used, for the file and inside the document, so a name never leads the file, or the
// outputs the document names, elsewhere; it is written XML-escaped. mode 0 switches the video
// and snapshot outputs on, mode 2 adds a stop action and a camera block.
// True when the file was written; the list is then emptied. False, with the list and any earlier
// file of that name kept, for a plate outside 0..12100 x 0..4100, a plate size or thickness that
// is not a finite number, a name without a file name, or a file that cannot be written.
[[nodiscard]] bool WriteCalorixDoc(ElementList& list, const std::string& name, double thickness,
                                   std::uint32_t hwKeyId, std::uint32_t priority, int mode,
                                   const std::string& folder = std::string());

// The bare file name of a name: what follows its last '\', '/' or ':'; empty for "." and "..".
[[nodiscard]] std::string CalorixBareName(const std::string& name);
