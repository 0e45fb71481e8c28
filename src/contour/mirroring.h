#pragma once
// The mirror images that a turn of drawings, element lists and segment contours takes before it
// turns, named so that the two flags cannot be given the wrong way round:
//   set.RotateMirror({.flip_y = true}, angle);   set.RotateMirror(kNoMirroring, angle);

// flip_y negates every y component (a mirror image across the x axis through the pivot), flip_x
// every x component (across the y axis). With exactly one of them set every arc changes its
// direction and every kerf side its side; both set are a half turn.
struct Mirroring {
  bool flip_y = false;
  bool flip_x = false;
  // Whether the image is a true mirror image: arcs change direction and kerf sides their side.
  [[nodiscard]] constexpr bool Reflects() const noexcept { return flip_y != flip_x; }
};

// A plain turn.
inline constexpr Mirroring kNoMirroring{};
