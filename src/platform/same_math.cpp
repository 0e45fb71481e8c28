#include "platform/same_math.h"

#include <cmath>

namespace platform {
namespace {

// A number as the unevaluated sum hi + lo with |lo| <= half an ulp of hi: about 106 bits.
struct Double2 {
  double hi = 0.0;
  double lo = 0.0;
};

Double2 FastTwoSum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

Double2 TwoSum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// The exact product, by Dekker's splitting (the build contracts nothing into a fused multiply).
Double2 TwoProduct(double a, double b) noexcept {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = kSplitter * a;
  const double a_hi = ca - (ca - a);
  const double a_lo = a - a_hi;
  const double cb = kSplitter * b;
  const double b_hi = cb - (cb - b);
  const double b_lo = b - b_hi;
  return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

Double2 Add(Double2 a, Double2 b) noexcept {
  const Double2 s = TwoSum(a.hi, b.hi);
  return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

Double2 Multiply(Double2 a, Double2 b) noexcept {
  const Double2 p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Double2 DivideBy(Double2 a, double d) noexcept {
  const double q1 = a.hi / d;
  const Double2 p = TwoProduct(q1, d);
  const double q2 = (((a.hi - p.hi) - p.lo) + a.lo) / d;
  return FastTwoSum(q1, q2);
}

Double2 Negate(Double2 a) noexcept { return {-a.hi, -a.lo}; }

// pi/2 in three parts, 159 bits in all.
constexpr double kHalfPi1 = 1.5707963267948966;
constexpr double kHalfPi2 = 6.123233995736766e-17;
constexpr double kHalfPi3 = -1.4973849048591698e-33;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kLargest = 1073741824.0;  // 2^30
// A remainder this small against the argument is a quarter turn given with rounding errors.
constexpr double kQuarterTurnTolerance = 1e-15;

// sin(r) and cos(r) for |r| <= pi/4 by their series in nested form, to about 1e-32.
Double2 SeriesSin(Double2 r) noexcept {
  const Double2 r2 = Multiply(r, r);
  Double2 t{1.0, 0.0};
  for (int n = 29; n >= 3; n -= 2) {
    // t = 1 - r^2 t / ((n - 1) n)
    t = Add({1.0, 0.0}, Negate(DivideBy(Multiply(r2, t), static_cast<double>((n - 1) * n))));
  }
  return Multiply(r, t);
}

Double2 SeriesCos(Double2 r) noexcept {
  const Double2 r2 = Multiply(r, r);
  Double2 t{1.0, 0.0};
  for (int n = 28; n >= 2; n -= 2) {
    t = Add({1.0, 0.0}, Negate(DivideBy(Multiply(r2, t), static_cast<double>((n - 1) * n))));
  }
  return t;
}

}  // namespace

void SinCos(double x, double* sine, double* cosine) noexcept {
  if (!(std::fabs(x) <= kLargest)) {
    *sine = std::sin(x);
    *cosine = std::cos(x);
    return;
  }
  // x = k pi/2 + r with |r| <= about pi/4, r to about 106 bits.
  const double k = std::nearbyint(x * kTwoOverPi);
  Double2 r = Add({x, 0.0}, Negate(TwoProduct(k, kHalfPi1)));
  r = Add(r, Negate(TwoProduct(k, kHalfPi2)));
  r = Add(r, {-k * kHalfPi3, 0.0});
  const long long quadrant = static_cast<long long>(k) & 3;
  double s = 0.0;
  double c = 1.0;
  if (k == 0.0 || std::fabs(r.hi) > kQuarterTurnTolerance * std::fabs(x)) {
    s = SeriesSin(r).hi;
    c = SeriesCos(r).hi;
  }
  switch (quadrant) {
    case 0:
      *sine = s;
      *cosine = c;
      break;
    case 1:
      *sine = c;
      *cosine = -s;
      break;
    case 2:
      *sine = -s;
      *cosine = -c;
      break;
    default:
      *sine = -c;
      *cosine = s;
      break;
  }
  // -0 from a quarter turn reads as 0 in every output.
  if (*sine == 0.0 && k != 0.0) *sine = 0.0;
  if (*cosine == 0.0) *cosine = 0.0;
}

double Sin(double x) noexcept {
  double s = 0.0;
  double c = 0.0;
  SinCos(x, &s, &c);
  return s;
}

double Cos(double x) noexcept {
  double s = 0.0;
  double c = 0.0;
  SinCos(x, &s, &c);
  return c;
}

}  // namespace platform
