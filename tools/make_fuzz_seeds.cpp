// Writes a small seed corpus of drawing-set files for the fuzz harnesses.
//   make_fuzz_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/drawing_set_builder.h"

using namespace fixtures;

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "fuzz_seeds";
  auto drawing = [](const char* name, std::vector<Path> contours) {
    DrawingSpec d;
    d.name = name;
    d.contours = std::move(contours);
    return d;
  };
  Path outline = LShape(0, 0, 220, 160, 60);
  outline.side = 1;
  Path hole = CircleClockwise(40, 40, 11);
  hole.side = -1;

  std::vector<SetSpec> seeds(4);
  seeds[0].drawings = {Sheet(3000, 1500)};
  seeds[1].drawings = {drawing("BRACKET", {hole, outline}),
                       drawing("DISC", {Circle(60, 60, 60)})};
  seeds[2].drawings = {drawing("PLATE", {RectangleClockwise(10, 10, 20, 5), Rectangle(0, 0, 300, 200)}),
                       drawing("GUSSET", {Polygon({{0, 0}, {250, 0}, {250, 40}, {40, 250}, {0, 250}})})};
  DrawingSpec marks;
  marks.name = "MARKS";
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

  bool ok = true;
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    ok = WriteSetFile(dir + "/seed" + std::to_string(i) + ".dat", seeds[i]) && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write the seeds in %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
  return 0;
}
