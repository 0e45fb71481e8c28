// Writes the seed corpora of the fuzz harnesses, one folder per harness under DIR:
// drawing_set, settings, language_library, databank, segment_file, expression, result_append and
// sheet_loop (each named after its harness without the fuzz_ prefix).
//   make_fuzz_seeds DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "files/drawing_set_file.h"
#include "files/language.h"
#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/resource_library_builder.h"

using namespace fixtures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the contours by value and moves them in, so a caller's temporary list is not copied again.
// Fields not named here keep the defaults of DrawingLayout.
DrawingLayout Drawing(const char* name, std::vector<Path> contours, std::int32_t kusu = 1) {
  DrawingLayout d;
  d.name = name;
  d.kusu = kusu;
  d.contours = std::move(contours);
  return d;
}

// The other seed builders pick from these four layouts by index, so their order matters:
// DatabankSeeds takes the third for its entry of another version, and ResultAppendSeeds cuts up
// the second.
std::vector<SetLayout> DrawingSets() {
  Path outline = LShape(0, 0, 220, 160, 60);
  // The two contours of BRACKET carry opposite side values, while the paths of the other drawings
  // keep their default.
  outline.side = 1;
  Path hole = CircleClockwise(40, 40, 11);
  hole.side = -1;
  std::vector<SetLayout> seeds(4);
  seeds[0].drawings = {Sheet(3000, 1500)};
  seeds[1].drawings = {Drawing("BRACKET", {hole, outline}), Drawing("DISC", {Circle(60, 60, 60)})};
  seeds[2].drawings = {
      Drawing("PLATE", {RectangleClockwise(10, 10, 20, 5), Rectangle(0, 0, 300, 200)}),
      Drawing("GUSSET", {Polygon({{0, 0}, {250, 0}, {250, 40}, {40, 250}, {0, 250}})})};
  DrawingLayout marks;
  marks.name = "MARKS";
  // This stream is put together code by code instead of from contours, so it can hold codes and
  // reals between the line and the arc.
  marks.raw_stream = StreamWriter{}
                         .Head(5, 5)
                         .Code(29)
                         .Code(7)
                         .Code(2)
                         .Line(10, 0)
                         .Arc(-1, 0, 0, 0, 3)
                         .Code(100)
                         .Real(1)
                         .Real(2)
                         .Code(8)
                         .Code(38)
                         .bytes();
  seeds[3].drawings = {marks};
  return seeds;
}

Bytes Concat(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A chain of entries, each starting where the one before ends.
Bytes Chain(const std::vector<SetLayout>& sets, const std::vector<int>& deleted = {}) {
  // Each entry is built with the current length of the chain as its start offset. It must
  // therefore be appended before the next one is built, or the offsets in the headers would not
  // match the positions.
  Bytes out;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    Bytes entry = EntryBytes(sets[i], static_cast<std::uint32_t>(out.size()));
    // Marks the entries whose index is listed. An index beyond the chain matches nothing and is
    // ignored.
    for (const int d : deleted) {
      if (static_cast<std::size_t>(d) == i) entry[offsetof(GlobalHeader, Del)] = 1;
    }
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

// The default settings are written to the scratch folder and read back, so that the seeds start
// from a complete file. When that write fails the list comes back empty.
std::vector<Bytes> SettingsSeeds(const std::string& scratch) {
  std::vector<Bytes> seeds;
  if (!WriteDefaultSettings(scratch)) return seeds;
  const Bytes base = ReadBytes(scratch + "/NewCFG.CFG");
  seeds.push_back(base);
  Bytes other = base;
  const char profile[] = "C:\\CAM\\FILTRYNEW\\M1.QPX";
  // The whole path field is cleared before the shorter text goes in, so nothing of the default
  // path remains behind the terminator. The copy takes sizeof profile, which includes that
  // terminator.
  std::memset(other.data() + cfg::kProfilePath, 0, kCfgPathChars);
  std::memcpy(other.data() + cfg::kProfilePath, profile, sizeof profile);
  std::memcpy(other.data() + cfg::kSchemeName, "Own", 4);
  const std::int32_t big = 100'001;
  // The values go in through memcpy because an offset in a byte buffer need not be aligned for an
  // int or a double.
  std::memcpy(other.data() + cfg::kSize1, &big, sizeof big);
  const double angle = 360.5;
  std::memcpy(other.data() + cfg::kAngle1376, &angle, sizeof angle);
  const std::int32_t marker = -1;
  std::memcpy(other.data() + cfg::kParamBlockB + 8, &marker, sizeof marker);
  // One slot further than the first extension: a zero in the first character makes that text
  // empty.
  other[cfg::kSlotExtensions + cfg::kSlotExtensionChars] = 0;
  seeds.push_back(other);
  seeds.emplace_back(base.begin(), base.begin() + 2000);  // a short file
  return seeds;
}

std::vector<Bytes> LanguageSeeds() {
  // The last string mixes character widths: the first two characters take one UTF-16 unit each,
  // and U+1F600 takes a surrogate pair, so three characters fill four units.
  const std::map<std::uint32_t, std::u16string> strings = {
      {kStringDatabankFilter, u"Databank|*.ZKB|"}, {kStringDefaultColourScheme, u"Standard"},
      {kStringUserColourScheme, u"Vlastn\u00ed"},  {kStringFileAccessFirst, u"The file is in use"},
      {kStringFileAccessSecond, u"error"},         {7, u"\u20ac\u0160\U0001F600"}};
  return {StringLibraryBytes(strings, false), StringLibraryBytes(strings, true),
          StringLibraryBytes({{1, u"A"}}, false)};
}

// Gives four databanks: a plain chain, the same chain with entry 1 marked deleted, a chain of two
// with entry 0 deleted and stray bytes behind it, and a single entry with another version number.
std::vector<Bytes> DatabankSeeds() {
  std::vector<SetLayout> sets = DrawingSets();
  sets[0].name = "NEST1";
  sets[1].name = "NEST7";
  Bytes old = Chain({sets[2]});
  old[offsetof(GlobalHeader, Version)] = 2;
  // The parentheses in Bytes(40, 0x2A) matter: they make 40 bytes of that value, where braces
  // would make a list of two bytes.
  return {Chain(sets), Chain(sets, {1}), Concat({Chain({sets[1], sets[2]}, {0}), Bytes(40, 0x2A)}),
          old};
}

// Each layout goes through a real file and the loader, and its decoded segments become the seed.
// The one scratch path is overwritten on each turn, and a layout that cannot be written or loaded
// is skipped.
std::vector<Bytes> SegmentSeeds(const std::string& scratch) {
  std::vector<Bytes> seeds;
  for (const SetLayout& layout : DrawingSets()) {
    const std::string path = scratch + "/segments.dat";
    VykresSet set;
    // The conditions run left to right: the file must exist before it is loaded, and the test for
    // an empty set protects std::prev below, which needs at least one drawing.
    if (!WriteSetFile(path, layout) || !LoadFile(set, path) || set.Count() == 0) continue;
    SegmentContour segments;
    // std::prev(set.End()) is the last drawing, so the set of BRACKET and DISC yields the segments
    // of DISC.
    set.DecodeToSegments(set.Begin(), std::prev(set.End()), segments, true);
    Bytes raw(segments.Segments.size() * kSegmentBytes);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!raw.empty()) std::memcpy(raw.data(), segments.Segments.data(), raw.size());
    // The cap is a multiple of the segment size, so a long contour is cut between two segments and
    // not inside one.
    if (raw.size() > 48 * kSegmentBytes) raw.resize(48 * kSegmentBytes);
    seeds.push_back(raw);
  }
  return seeds;
}

// Well-formed expressions stand beside ones that fail in different ways: two numbers without an
// operator, a number with two points, an arcsine outside its domain and a division by zero.
std::vector<Bytes> ExpressionSeeds() {
  std::vector<Bytes> seeds;
  for (const char* text : {"sin(30)", "2,5*2", "2 3", "(1+2)*3/4-SQRT(16)", "ASIN(2)", "4/(2-2)",
                           "-(-3)+ABS(-2)*ATAN(1)", "2--3", "1.5.3", "((((1))))", "TAN(90)"}) {
    // The end pointer stops before the terminator, so the seed holds the text alone.
    seeds.emplace_back(text, text + std::strlen(text));
  }
  return seeds;
}

// The states an append can meet: an empty file, a file of zero bytes, an entry cut after 200 bytes
// and a whole entry. The cut needs the entry of the second layout to be at least 200 bytes long.
std::vector<Bytes> ResultAppendSeeds() {
  const std::vector<SetLayout> sets = DrawingSets();
  Bytes entry = EntryBytes(sets[1], 0);
  Bytes torn(entry.begin(), entry.begin() + 200);
  return {Bytes{}, Bytes(132, 0), torn, entry};
}

// Each seed packs two files into one: a two-byte length, the sheets entry of that length, then the
// parts entry up to the end. Both entries are built with start offset 0, since each begins its own
// file.
std::vector<Bytes> SheetLoopSeeds() {
  std::vector<Bytes> seeds;
  const auto job = [](const SetLayout& sheets, const SetLayout& parts) {
    Bytes s = EntryBytes(sheets, 0);
    Bytes p = EntryBytes(parts, 0);
    // The length is stored low byte first: 700 bytes, 0x02BC, become BC 02. Two bytes can express
    // at most 65535, so the sheets entry must stay below 64 KiB.
    Bytes out = {static_cast<std::uint8_t>(s.size() & 0xFF),
                 static_cast<std::uint8_t>((s.size() >> 8) & 0xFF)};
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  SetLayout sheets;
  sheets.drawings = {Sheet(400, 300, 1)};
  SetLayout shop;
  shop.drawings = {Drawing("PLATE", {Rectangle(0, 0, 100, 50)}, 3),
                   Drawing("DISC", {Circle(30, 30, 30)}, 2),
                   Drawing("ANGLE", {LShape(0, 0, 120, 90, 30)}, 2)};
  seeds.push_back(job(sheets, shop));
  SetLayout two;
  two.drawings = {Sheet(300, 200, 2)};
  SetLayout holes;
  holes.drawings = {
      Drawing("RING", {CircleClockwise(50, 50, 20), Circle(50, 50, 50)}, 4),
      Drawing("GUSSET", {Polygon({{0, 0}, {90, 0}, {90, 20}, {20, 90}, {0, 90}})}, 5)};
  seeds.push_back(job(two, holes));
  // Plates that are no rectangle, so that mutations start from pieces near a notch, a hole at
  // the plate's edge and a round edge.
  const auto plate = [](std::vector<Path> contours, std::int32_t kusu) {
    SetLayout set;
    set.drawings = {Drawing("SHEET", std::move(contours), kusu)};
    return set;
  };
  seeds.push_back(job(plate({LShape(0, 0, 400, 300, 120)}, 1), shop));
  // The cut-out spans x 100 to 220 and y 0 to 80, so one of its sides lies on the plate's lower
  // edge.
  seeds.push_back(
      job(plate({RectangleClockwise(100, 0, 120, 80), Rectangle(0, 0, 400, 300)}, 1), shop));
  // The band between hole and rim is 150 - 40 = 110 wide, just enough for the ring of diameter
  // 100.
  seeds.push_back(job(plate({CircleClockwise(150, 150, 40), Circle(150, 150, 150)}, 2), holes));
  return seeds;
}

// Goes on after a failed write, so one bad file does not hide the rest. The count grows by the
// number of seeds given, written or not; main prints it only when all went well.
bool WriteAll(const std::string& dir, const std::vector<Bytes>& seeds, std::size_t& count) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // The error code is tested and not the return value, because create_directories also returns
  // false when the folder is already there.
  bool ok = !error;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    // Files are numbered from seed0 and overwritten in place. When a list gets shorter, higher
    // numbers from an earlier run stay in the folder.
    ok = WriteBytes(dir + "/seed" + std::to_string(i), seeds[i]) && ok;
  }
  count += seeds.size();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "fuzz_seeds";
  // Has to live until the last builder that takes scratch.dir() has run.
  TempDir scratch;
  std::vector<Bytes> sets;
  for (const SetLayout& layout : DrawingSets()) sets.push_back(EntryBytes(layout, 0));

  std::size_t count = 0;
  bool ok = WriteAll(dir + "/drawing_set", sets, count);
  ok = WriteAll(dir + "/settings", SettingsSeeds(scratch.dir()), count) && ok;
  ok = WriteAll(dir + "/language_library", LanguageSeeds(), count) && ok;
  ok = WriteAll(dir + "/databank", DatabankSeeds(), count) && ok;
  ok = WriteAll(dir + "/segment_file", SegmentSeeds(scratch.dir()), count) && ok;
  ok = WriteAll(dir + "/expression", ExpressionSeeds(), count) && ok;
  ok = WriteAll(dir + "/result_append", ResultAppendSeeds(), count) && ok;
  ok = WriteAll(dir + "/sheet_loop", SheetLoopSeeds(), count) && ok;
  if (!ok) {
    std::fprintf(stderr, "cannot write the seeds in %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote %zu seeds to %s\n", count, dir.c_str());
  return 0;
}
