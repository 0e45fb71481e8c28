// Writes a shop job for the engine: a sheets file, a parts file, an occupied-area file, the
// settings file, the job as JSON (for an outside checker), the expected counts (for check_job)
// and the command-line arguments of the run.
//   make_job KIND SEED DIR
// KIND: flange plate gusset bracket ring disc strip angled mix bench irregular wide, or one of the
// awkward jobs: zero (zero-size parts), open (a part with an open contour), lsheet (an L-shaped
// plate), roundsheet (a round plate), huge (huge counts), oversize (parts larger than every sheet).
// DIR then holds sheets.dat, parts.dat, occupied.dat, NewCFG.CFG, job.json, job.txt and args.txt
// (USEOCC SPACING EDGE IGNORED PERPART DEPTH KEPT STEP).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"

using namespace fixtures;

namespace {

constexpr double kPi = 3.14159265358979323846;

using Points = std::vector<std::pair<double, double>>;

// One contour of a part, both as a builder path and as its JSON form.
struct Contour {
  // The path goes into the drawing-set file and the JSON to the outside checker. Poly and Circ
  // fill both from the same numbers; Build replaces the path alone for shapes that need a
  // degenerate or open one.
  Path path;
  std::string json;
  bool hole = false;
};

// Parts are created with positional braces, as in {name, count, stopka, contours}, so the order of
// these fields must not change.
struct Part {
  std::string name;
  int count = 1;
  int stopka = 0;
  // Write finds the outline by its position at the back and treats what stands before it as holes,
  // so a part needs at least one contour.
  std::vector<Contour> contours;  // holes first, the outline last
};

// Fixed notation with six decimals keeps exponents out of the files: 0.1234567 becomes 0.123457.
// The decimal point holds because the program stays in the default "C" locale.
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

// The shoelace sum, positive for counter-clockwise corners. The index wraps to join the last
// corner to the first: (0,0), (2,0), (2,1), (0,1) gives terms 0, 2, 2, 0 and so an area of 2.
double SignedArea(const Points& p) {
  double a = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& u = p[i];
    const auto& w = p[(i + 1) % p.size()];
    a += u.first * w.second - w.first * u.second;
  }
  return a / 2.0;
}

// A polygon contour, turned counter-clockwise for an outline and clockwise for a hole.
Contour Poly(Points points, bool hole) {
  // Reverses the corners when their direction does not suit the role. An outline of zero area
  // counts as not negative and keeps its order, which the zero-size parts rely on.
  if ((SignedArea(points) < 0.0) != hole) points = Points(points.rbegin(), points.rend());
  Contour c;
  c.hole = hole;
  c.path = Polygon(points);
  c.json = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) c.json += ",";
    c.json += "[" + Num(points[i].first) + "," + Num(points[i].second) + "]";
  }
  c.json += "]";
  return c;
}

// The direction shows in the path alone; the JSON form is centre and radius, the same for a hole
// and a disc.
Contour Circ(double cx, double cy, double r, bool hole) {
  Contour c;
  c.hole = hole;
  c.path = hole ? CircleClockwise(cx, cy, r) : Circle(cx, cy, r);
  c.json = "{\"circle\": [" + Num(cx) + "," + Num(cy) + "," + Num(r) + "]}";
  return c;
}

// Collects one job: the shape methods append parts, the settings methods fill the sheet and run
// values, and Write turns them into files. All random choices draw from the one generator, so the
// order of the calls is part of the result: an added or removed draw changes whatever is drawn
// after it for the same seed.
class Job {
 public:
  explicit Job(unsigned seed) : rng_(seed) {}

  // Both ends are included, and lo must not exceed hi.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // The upper end is excluded, unlike in Int.
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  // A round dimension, as drawings have them: a multiple of 5.
  double Dim(int lo, int hi) { return 5.0 * Int(lo / 5, hi / 5); }
  template <typename T>
  T Pick(const std::vector<T>& v) {
    // Int includes its upper end, hence size - 1. The list must not be empty.
    return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }
  int Count() {
    // Most shop orders are small; some run to a hundred.
    const int r = Int(0, 9);
    // Half of the draws give 1 to 6 pieces, three in ten give 5 to 30, and two in ten give 30 to
    // 100.
    if (r < 5) return Int(1, 6);
    if (r < 8) return Int(5, 30);
    return Int(30, 100);
  }

  std::vector<Part> parts;
  // These also set the sheet size in job.json and job.txt and the height of the clamp, so a job
  // with its own plate must keep them equal to that plate's bounding box.
  double sheet_w = 3000, sheet_h = 1500;
  int sheet_count = 2;
  std::vector<DrawingLayout> extra_sheets;  // sheets other than rectangles of sheet_w x sheet_h
  bool rectangular_sheet = true;
  int use_occupied = 0;
  double spacing = 5, edge = 5;
  int per_part = 0, depth = 2, kept = 2, step = 90;

  // Sheets of w x h at the spacing, edge 5, look-ahead depth 2, two kept positions, step 90.
  void FixedSettings(double w, double h, int count, double spacing_value) {
    // Draws nothing from the generator and leaves use_occupied and per_part as they are, 0 in a
    // fresh job.
    sheet_w = w;
    sheet_h = h;
    sheet_count = count;
    spacing = spacing_value;
    edge = 5;
    depth = 2;
    kept = 2;
    step = 90;
  }

  // Build calls this before it adds parts, so each draw here also shifts the random numbers the
  // parts are made from.
  void RandomSettings() {
    const std::vector<std::pair<double, double>> sizes = {{3000, 1500}, {2000, 1000}, {1500, 6000}};
    const auto s = Pick(sizes);
    sheet_w = s.first;
    sheet_h = s.second;
    sheet_count = Int(1, 4);
    spacing = Int(3, 12);
    edge = Int(0, 10);
    step = Pick(std::vector<int>{90, 45, 30, 15, -90});
    depth = Int(1, 3);
    kept = Int(1, 3);
    // One job in four sets this, and the next line draws separately for the occupied area.
    per_part = Int(0, 3) == 0 ? 1 : 0;
    use_occupied = Int(0, 3) == 0 ? 1 : 0;
  }

  // Shape, size and running number make the name: a first flange of radius 200 is FLANGE-400-1.
  // The number is the part's place in the list, so the name must be made before the part is
  // appended. It keeps two parts of equal size apart, which check_job needs because it adds up
  // counts by name.
  std::string Name(const char* base, double a, double b = 0.0) {
    char buf[64];
    if (b > 0.0) {
      std::snprintf(buf, sizeof buf, "%s-%gX%g-%zu", base, a, b, parts.size() + 1);
    } else {
      std::snprintf(buf, sizeof buf, "%s-%g-%zu", base, a, parts.size() + 1);
    }
    // The cut takes characters from the end, where the running number stands. A name like
    // BRACKET-L-500X500-10 has 20 characters and fits; a longer base name could lose its number.
    return std::string(buf).substr(0, 23);
  }

  // Shapes are drawn with the centre at (r, r), so that their box starts at the origin.
  void Flange() {
    const double r = Dim(80, 400);
    const double bore = std::floor(r * Real(0.25, 0.55));
    const int bolts = Pick(std::vector<int>{4, 6, 8, 12});
    // The bolt circle runs midway between bore and rim.
    const double pitch = (r + bore) / 2.0;
    // The radius is the smaller of a fifth of the ring's width and 0.6 of half the distance
    // between neighbouring bolt centres, so holes meet neither the edges nor each other. For r
    // 100, bore 50 and 12 bolts the pitch is 75, the limits are 10 and 11, and the radius becomes
    // 10.
    const double hole =
        std::min(std::floor((r - bore) / 5.0), std::floor(pitch * std::sin(kPi / bolts) * 0.6));
    Part p{Name("FLANGE", 2 * r), Count(), 0, {}};
    p.contours.push_back(Circ(r, r, bore, true));
    for (int i = 0; i < bolts; ++i) {
      // The half step turns the pattern: four bolts stand at 45, 135, 225 and 315 degrees.
      const double a = 2 * kPi * i / bolts + kPi / bolts;
      p.contours.push_back(
          Circ(r + pitch * std::cos(a), r + pitch * std::sin(a), std::max(3.0, hole), true));
    }
    p.contours.push_back(Circ(r, r, r, false));
    parts.push_back(p);
  }

  void Plate() {
    const double w = Dim(100, 600);
    const double h = Dim(80, 400);
    // A radius of 4 to 8 percent of the shorter side, with centres 15 percent in from the edges.
    // On a side of 100 the hole reaches at most 8 from a centre at 15, which leaves 7 of material.
    const double d = std::min(w, h) * Real(0.04, 0.08);
    const double in = std::min(w, h) * 0.15;
    Part p{Name("PLATE", w, h), Count(), 0, {}};
    for (const auto& [x, y] : Points{{in, in}, {w - in, in}, {w - in, h - in}, {in, h - in}}) {
      p.contours.push_back(Circ(x, y, d, true));
    }
    // The second draw happens only for plates wider than 300, so plates of different width use up
    // different amounts of random numbers.
    if (w > 300 && Int(0, 1) == 1) {
      p.contours.push_back(Circ(w / 2, h / 2, d * 2, true));
    }
    if (Int(0, 2) == 0) {
      // Half the hole inset keeps the cut clear of the corner holes: with an inset of 15 the
      // chamfer is 7.5 and passes about 15.9 from the hole's centre, whose radius is at most 8.
      const double c = in * 0.5;  // chamfered corners
      p.contours.push_back(Poly(
          {{c, 0}, {w - c, 0}, {w, c}, {w, h - c}, {w - c, h}, {c, h}, {0, h - c}, {0, c}}, false));
    } else {
      p.contours.push_back(Poly({{0, 0}, {w, 0}, {w, h}, {0, h}}, false));
    }
    parts.push_back(p);
  }

  void Gusset() {
    const double a = Dim(60, 400);
    const double b = Dim(60, 400);
    const double c = std::min(a, b) * Real(0.08, 0.2);  // chamfer of the weld corner
    Part p{Name("GUSSET", a, b), Count(), 0, {}};
    if (Int(0, 1) == 0) {
      // The long side runs from (a, 0) to (0, b); the cut from (0, c) to (c, 0) takes off the
      // right-angled corner.
      p.contours.push_back(Poly({{c, 0}, {a, 0}, {0, b}, {0, c}}, false));
    } else {
      const double t = std::min(a, b) * 0.15;  // a blunt tip as well
      p.contours.push_back(Poly({{c, 0}, {a, 0}, {a, t}, {t, b}, {0, b}, {0, c}}, false));
    }
    parts.push_back(p);
  }

  void Bracket() {
    const double w = Dim(100, 500);
    const double h = Dim(100, 500);
    // The leg stays below 45 percent of the shorter side, so that both arms stand out beyond the
    // inner corner.
    const double leg = std::floor(std::min(w, h) * Real(0.2, 0.45));
    if (Int(0, 1) == 0) {
      Part p{Name("BRACKET-L", w, h), Count(), 0, {}};
      p.contours.push_back(Poly({{0, 0}, {w, 0}, {w, leg}, {leg, leg}, {leg, h}, {0, h}}, false));
      parts.push_back(p);
    } else {
      Part p{Name("BRACKET-T", w, h), Count(), 0, {}};
      // Centres the stem under the bar: for w 200 and leg 60 it runs from x 70 to 130.
      const double x0 = (w - leg) / 2;
      p.contours.push_back(Poly({{x0, 0},
                                 {x0 + leg, 0},
                                 {x0 + leg, h - leg},
                                 {w, h - leg},
                                 {w, h},
                                 {0, h},
                                 {0, h - leg},
                                 {x0, h - leg}},
                                false));
      parts.push_back(p);
    }
  }

  void Ring() {
    const double r = Dim(60, 500);
    // The hole stays under 85 percent of the radius: the smallest ring, r 60, has a hole of at
    // most 50 and a band of at least 10.
    const double in = std::floor(r * Real(0.5, 0.85));
    Part p{Name("RING", 2 * r), Count(), 0, {}};
    p.contours.push_back(Circ(r, r, in, true));
    p.contours.push_back(Circ(r, r, r, false));
    parts.push_back(p);
  }

  void Disc() {
    const double r = Dim(20, 300);
    Part p{Name("DISC", 2 * r), Count(), 0, {}};
    p.contours.push_back(Circ(r, r, r, false));
    parts.push_back(p);
  }

  void Strip() {
    // On a 2000 x 1000 sheet, with a diagonal of about 2236, the longest strips cannot lie at any
    // angle, so a job may hold parts that no sheet takes.
    const double l = Dim(600, 2800);
    const double w = Dim(30, 200);
    Part p{Name("STRIP", l, w), Count(), 2, {}};
    p.contours.push_back(Poly({{0, 0}, {l, 0}, {l, w}, {0, w}}, false));
    parts.push_back(p);
  }

  void Angled() {
    const int shape = Int(0, 4);
    // Both sizes are drawn before the shape is chosen, even though the hexagon uses just one of
    // them.
    const double a = Dim(80, 500);
    const double b = Dim(60, 400);
    if (shape == 0) {  // parallelogram
      // The sideways shift of the upper edge: a height of 100 leaning 45 degrees shifts it by 100.
      // The box is then a + s wide, more than the a in the name.
      const double s = b * std::tan(Real(15, 50) * kPi / 180);
      Part p{Name("PARALLEL", a, b), Count(), 0, {}};
      p.contours.push_back(Poly({{0, 0}, {a, 0}, {a + s, b}, {s, b}}, false));
      parts.push_back(p);
    } else if (shape == 1) {  // trapezoid
      // At most 35 percent is taken off each end, so the upper edge keeps at least 30 percent of
      // a.
      const double s = a * Real(0.1, 0.35);
      Part p{Name("TRAPEZ", a, b), Count(), 0, {}};
      p.contours.push_back(Poly({{0, 0}, {a, 0}, {a - s, b}, {s, b}}, false));
      parts.push_back(p);
    } else if (shape == 2) {  // hexagon with a hole
      const double r = a / 2;
      Points pts;
      for (int i = 0; i < 6; ++i)
        pts.emplace_back(r + r * std::cos(kPi / 3 * i), r + r * std::sin(kPi / 3 * i));
      Part p{Name("HEX", a), Count(), 0, {}};
      p.contours.push_back(Circ(r, r, r * 0.3, true));
      p.contours.push_back(Poly(pts, false));
      parts.push_back(p);
    } else if (shape == 3) {  // a rectangle drawn at an odd angle
      const double t = Real(5, 80) * kPi / 180;
      const double c = std::cos(t), s = std::sin(t);
      Points pts;
      for (const auto& [x, y] : Points{{0, 0}, {a, 0}, {a, b}, {0, b}}) {
        // Turns the corner by t about the origin and moves it right by b * sin(t), which brings
        // the leftmost corner to x 0. With b 100 and 30 degrees, corner (0, 100) lands at -50 + 50
        // = 0.
        pts.emplace_back(x * c - y * s + b * s, x * s + y * c);
      }
      Part p{Name("SKEW", a, b), Count(), 0, {}};
      p.contours.push_back(Poly(pts, false));
      parts.push_back(p);
    } else {  // a cranked lever: a concave polygon of odd angles
      Part p{Name("LEVER", a, b), Count(), 0, {}};
      p.contours.push_back(Circ(a * 0.15, b * 0.2, std::min(a, b) * 0.06, true));
      p.contours.push_back(Poly({{0, 0},
                                 {a * 0.35, 0},
                                 {a * 0.6, b * 0.45},
                                 {a, b * 0.55},
                                 {a, b},
                                 {a * 0.5, b * 0.85},
                                 {a * 0.25, b * 0.4},
                                 {0, b * 0.35}},
                                false));
      parts.push_back(p);
    }
  }

  // An irregular blank: a star-shaped polygon of 7 to 14 corners at random radii.
  void Irregular() {
    const double r = Dim(60, 350);
    const int corners = Int(7, 14);
    Points pts;
    for (int i = 0; i < corners; ++i) {
      // Each corner strays at most 0.3 of a step from its even place, so neighbours stay at least
      // 0.4 of a step apart and the angles keep rising. That keeps the outline from crossing
      // itself however the radii fall.
      const double a = 2 * kPi * (i + Real(-0.3, 0.3)) / corners;
      const double q = r * Real(0.45, 1.0);
      pts.emplace_back(r + q * std::cos(a), r + q * std::sin(a));
    }
    Part p{Name("IRREG", 2 * r), 1, 0, {}};
    p.contours.push_back(Poly(pts, false));
    parts.push_back(p);
  }

  // A known shape appends exactly one part, which lets Build adjust parts.back() right after the
  // call. An unknown name appends nothing.
  void Add(const std::string& kind) {
    if (kind == "flange") Flange();
    if (kind == "plate") Plate();
    if (kind == "gusset") Gusset();
    if (kind == "bracket") Bracket();
    if (kind == "ring") Ring();
    if (kind == "disc") Disc();
    if (kind == "strip") Strip();
    if (kind == "angled") Angled();
  }

  [[nodiscard]] bool Write(const std::string& dir) const;

 private:
  std::mt19937 rng_;
};

// Builds all contents in memory from the same fields, then writes the files. Each write is tried
// even after another failed, and the result is true only if all succeeded.
bool Job::Write(const std::string& dir) const {
  SetLayout sheets;
  sheets.name = "SHEETS";
  if (rectangular_sheet) sheets.drawings.push_back(Sheet(sheet_w, sheet_h, sheet_count));
  for (const DrawingLayout& d : extra_sheets) sheets.drawings.push_back(d);

  SetLayout part_set;
  part_set.name = "PARTS";
  for (const Part& p : parts) {
    DrawingLayout d;
    d.name = p.name;
    d.kusu = p.count;
    d.stopka = static_cast<std::int8_t>(p.stopka);
    for (const Contour& c : p.contours) d.contours.push_back(c.path);
    part_set.drawings.push_back(d);
  }

  SetLayout occupied;
  occupied.name = "OCCUPIED";
  DrawingLayout clamp;
  clamp.name = "CLAMP";
  // Built from sheet_h, at the top left corner of the sheet. The file is written even when the job
  // does not use it; use_occupied decides whether the JSON, job.txt and the arguments mention it.
  clamp.contours = {Rectangle(0, sheet_h - 100, 150, 100)};
  occupied.drawings = {clamp};

  // The most plans the run may write: max(Kusu, 1) for every sheet.
  int max_plans = 0;
  // A sheet count below 1 still stands for one sheet here.
  for (const DrawingLayout& d : sheets.drawings) max_plans += std::max(1, static_cast<int>(d.kusu));

  std::string json = "{\"sheet\": {\"w\": " + Num(sheet_w) + ", \"h\": " + Num(sheet_h) +
                     ", \"count\": " + std::to_string(sheet_count) + "},\n \"parts\": [\n";
  std::string txt = "sheet " + Num(sheet_w) + " " + Num(sheet_h) + "\n";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    json += "  {\"name\": \"" + p.name + "\", \"count\": " + std::to_string(p.count) +
            ", \"stopka\": " + std::to_string(p.stopka) +
            ", \"outline\": " + p.contours.back().json + ", \"holes\": [";
    // Stops one short of the end, because the last contour is the outline written above.
    for (std::size_t h = 0; h + 1 < p.contours.size(); ++h) {
      if (h > 0) json += ", ";
      json += p.contours[h].json;
    }
    json += "]}";
    // JSON allows no comma after the last item, so the last part gets one only when the clamp
    // follows it.
    json += (i + 1 < parts.size() || use_occupied) ? ",\n" : "\n";
    // check_job reads these lines word by word, so a part name must not contain a space.
    txt += "part " + p.name + " " + std::to_string(p.count) + "\n";
  }
  if (use_occupied) {
    // The clamp is counted once for each possible plan, since it occupies its place on each sheet.
    // Its corners repeat the rectangle of the occupied set above, and the two must change
    // together.
    json += "  {\"name\": \"CLAMP\", \"count\": " + std::to_string(max_plans) +
            ", \"outline\": [[0," + Num(sheet_h - 100) + "],[150," + Num(sheet_h - 100) +
            "],[150," + Num(sheet_h) + "],[0," + Num(sheet_h) + "]], \"holes\": []}\n";
    // Puts the name on check_job's list of drawings to skip, as the clamp is no ordered part.
    txt += "occupied CLAMP\n";
  }
  json += " ]}\n";
  txt += "plans " + std::to_string(max_plans) + "\n";
  txt += "edge " + Num(edge) + "\n";

  char args[256];
  // The values must keep the order of args.txt. %g writes a whole number without decimals, 5 and
  // not 5.000000.
  std::snprintf(args, sizeof args, "%d %g %g 0 %d %d %d %d\n", use_occupied, spacing, edge,
                per_part, depth, kept, step);

  bool ok = WriteSetFile(dir + "/sheets.dat", sheets);
  ok = WriteSetFile(dir + "/parts.dat", part_set) && ok;
  ok = WriteSetFile(dir + "/occupied.dat", occupied) && ok;
  ok = WriteDefaultSettings(dir) && ok;
  ok = WriteBytes(dir + "/job.json", std::vector<std::uint8_t>(json.begin(), json.end())) && ok;
  ok = WriteBytes(dir + "/job.txt", std::vector<std::uint8_t>(txt.begin(), txt.end())) && ok;
  const std::string a = args;
  ok = WriteBytes(dir + "/args.txt", std::vector<std::uint8_t>(a.begin(), a.end())) && ok;
  return ok;
}

// The names must match those in Add. Pick draws an index into this list, so a new order changes
// the mix jobs of a given seed.
const std::vector<std::string> kShapes = {"flange", "plate", "gusset", "bracket",
                                          "ring",   "disc",  "strip",  "angled"};

// Fills the job for one kind and returns false for an unknown one. Bench, wide and irregular
// return before RandomSettings and have fixed settings; the rest draw their settings first and
// their parts afterwards.
bool Build(Job& job, const std::string& kind) {
  if (kind == "bench") {
    // The benchmark job: ten kinds, a few hundred parts, 3000 x 1500 sheets at spacing 5.
    const std::vector<std::string> kinds = {"flange", "plate", "gusset", "bracket", "bracket",
                                            "ring",   "disc",  "strip",  "angled",  "angled"};
    for (const std::string& k : kinds) {
      job.Add(k);
      // Replaces the count that the shape method drew. That draw has still moved the generator on.
      job.parts.back().count = job.Int(10, 50);
    }
    job.FixedSettings(3000, 1500, 20, 5);
    return true;
  }
  if (kind == "wide") {
    // One wide plate at a fine raster, for the peak memory: a few kinds on 12000 x 3000 at
    // spacing 3.
    for (const char* k : {"plate", "gusset", "bracket", "disc"}) {
      job.Add(k);
      job.parts.back().count = job.Int(5, 15);
    }
    job.FixedSettings(12000, 3000, 1, 3);
    return true;
  }
  if (kind == "irregular") {
    // A tall plate of irregular blanks: 99 pieces of eleven kinds on one 3000 x 8000 sheet.
    for (int i = 0; i < 11; ++i) {
      job.Irregular();
      job.parts.back().count = 9;
    }
    job.FixedSettings(3000, 8000, 1, 3);
    return true;
  }
  job.RandomSettings();
  for (const std::string& k : kShapes) {
    if (kind == k) {
      const int n = job.Int(1, 4);
      for (int i = 0; i < n; ++i) job.Add(k);
      return true;
    }
  }
  if (kind == "mix") {
    const int n = job.Int(3, 10);
    for (int i = 0; i < n; ++i) job.Add(job.Pick(kShapes));
    return true;
  }
  // The awkward jobs add one odd thing to a small ordinary mix.
  job.Add("plate");
  job.Add("disc");
  if (kind == "zero") {
    Part flat{"FLAT-ZERO", 3, 0, {Poly({{0, 0}, {200, 0}, {200, 0}, {0, 0}}, false)}};
    flat.contours.back().path = Path{0, 0, {{0, 200, 0}, {0, -200, 0}}};
    Part point{"POINT-ZERO", 2, 0, {Poly({{0, 0}, {0, 0}, {0, 0}}, false)}};
    point.contours.back().path = Path{0, 0, {{0, 0, 0}}};
    job.parts.push_back(flat);
    job.parts.push_back(point);
    return true;
  }
  if (kind == "open") {
    // The JSON keeps the closed rectangle from Poly, while the path written for the engine is
    // open.
    Part open{"OPEN-U", 4, 0, {Poly({{0, 0}, {300, 0}, {300, 200}, {0, 200}}, false)}};
    // Three sides of a box: the path never returns to its start.
    open.contours.back().path = Path{0, 0, {{0, 300, 0}, {0, 0, 200}, {0, -300, 0}}};
    job.parts.push_back(open);
    return true;
  }
  if (kind == "lsheet" || kind == "roundsheet") {
    job.rectangular_sheet = false;
    DrawingLayout plate;
    plate.name = kind == "lsheet" ? "L-PLATE" : "ROUND-PLATE";
    plate.kusu = 2;
    if (kind == "lsheet") {
      // The arm is half the shorter side: 500 on a 2000 x 1000 sheet.
      plate.contours = {
          LShape(0, 0, job.sheet_w, job.sheet_h, std::min(job.sheet_w, job.sheet_h) / 2)};
    } else {
      const double r = std::min(job.sheet_w, job.sheet_h) / 2;
      // The sheet size becomes the circle's box, so the JSON, job.txt and the clamp follow the
      // plate: 3000 x 1500 gives radius 750 and a box of 1500 x 1500.
      job.sheet_w = job.sheet_h = 2 * r;
      plate.contours = {Circle(r, r, r)};
    }
    job.extra_sheets.push_back(plate);
    return true;
  }
  if (kind == "huge") {
    // Fits a 32-bit int, whose limit is 2147483647, but the sum of two such counts does not. The
    // gusset comes after this loop and so keeps its own count.
    for (Part& p : job.parts) p.count = 2000000000;
    job.Add("gusset");
    job.parts.back().count = 100000;
    return true;
  }
  if (kind == "oversize") {
    // Longer than the diagonal of each size RandomSettings can draw, so no rotation makes it fit:
    // 3000 x 1500 has a diagonal of about 3354, and the part is 3500 long.
    const double w = std::max(job.sheet_w, job.sheet_h) + 500;
    job.parts.push_back(
        Part{"OVERSIZE", 2, 0, {Poly({{0, 0}, {w, 0}, {w, 300}, {0, 300}}, false)}});
    job.parts.push_back(Part{"OVER-DISC", 1, 0, {Circ(4000, 4000, 4000, false)}});
    return true;
  }
  // Plate and disc have been added by now, which does no harm because main stops before writing.
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_job KIND SEED DIR\n");
    return 2;
  }
  const std::string kind = argv[1];
  // The kind joins the seed so that jobs of one seed differ in their settings too.
  unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  // Unsigned arithmetic wraps around by definition, so a long kind or a large seed is fine. Seed 1
  // with "mix" goes 140, 4445, 137915.
  for (const char c : kind) seed = seed * 31u + static_cast<unsigned char>(c);
  Job job(seed);
  if (!Build(job, kind)) {
    std::fprintf(stderr, "unknown job kind %s\n", kind.c_str());
    return 2;
  }
  if (!job.Write(argv[3])) {
    std::fprintf(stderr, "cannot write the job files in %s\n", argv[3]);
    return 1;
  }
  int pieces = 0;
  // Each count is capped at a million for the printed total, so the sum stays within an int: the
  // huge job prints 2100000 pieces.
  for (const Part& p : job.parts) pieces += std::min(p.count, 1000000);
  std::printf("%s %s: %zu kinds, %d pieces, sheet %gx%g, args %d %g %g 0 %d %d %d %d\n", argv[1],
              argv[2], job.parts.size(), pieces, job.sheet_w, job.sheet_h, job.use_occupied,
              job.spacing, job.edge, job.per_part, job.depth, job.kept, job.step);
  return 0;
}
