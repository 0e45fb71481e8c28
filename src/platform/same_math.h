#pragma once
// Sines and cosines that give the same bits with every compiler and math library.
//
// Contract: Sin and Cos are the sine and cosine of x in radians, correctly rounded but for the
// rarest arguments, computed with double arithmetic alone (no library call, no extended
// precision), so the same argument gives the same result on Linux and on Windows. A quarter turn
// is exact: an argument within a few units in the last place of a non-zero multiple of pi/2 (as
// 90, 180 or 270 degrees come out of a conversion to radians) gives exactly 0, 1 or -1. Arguments
// beyond 2^30 in size, infinities and NaN go to the standard library.
namespace platform {

[[nodiscard]] double Sin(double x) noexcept;
[[nodiscard]] double Cos(double x) noexcept;
// Both at once: *sine = Sin(x), *cosine = Cos(x).
void SinCos(double x, double* sine, double* cosine) noexcept;

}  // namespace platform
