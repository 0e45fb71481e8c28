// Writes the bundled example job: a sheets file, a parts file and an occupied-area file.
//   make_example DIR
#include <cstdio>
#include <string>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"

using namespace fixtures;

// The files are built in memory first and written at the end. The target folder is the first
// argument, or "examples" when none is given.
int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples";
  SetLayout sheets;
  sheets.name = "SHEETS";
  sheets.drawings = {Sheet(3000, 1500, 2), Sheet(2000, 1000, 1)};

  SetLayout parts;
  parts.name = "PARTS";
  // Holes run clockwise and come before the counter-clockwise outline, which stands last. The
  // flange's four bolt holes sit 150 from its centre at (200, 200): with radius 15 they cover 135
  // to 165, between the bore at 80 and the rim at 200.
  parts.drawings = {
      PartDrawing("FLANGE-400", 4,
                  {CircleClockwise(200, 200, 80), CircleClockwise(200, 350, 15),
                   CircleClockwise(350, 200, 15), CircleClockwise(200, 50, 15),
                   CircleClockwise(50, 200, 15), Circle(200, 200, 200)}),
      PartDrawing(
          "BASE-PLATE-300x200", 6,
          {CircleClockwise(30, 30, 11), CircleClockwise(270, 30, 11), CircleClockwise(270, 170, 11),
           CircleClockwise(30, 170, 11), Rectangle(0, 0, 300, 200)}),
      PartDrawing("GUSSET-250", 10, {Polygon({{0, 0}, {250, 0}, {250, 40}, {40, 250}, {0, 250}})}),
      PartDrawing("BRACKET-L", 8, {LShape(0, 0, 220, 160, 60)}),
      PartDrawing("RING-300", 3, {CircleClockwise(150, 150, 110), Circle(150, 150, 150)}),
      PartDrawing("DISC-120", 12, {Circle(60, 60, 60)}),
      PartDrawing("STRIP-1200x80", 5, {Rectangle(0, 0, 1200, 80)}, 2),
  };

  SetLayout occupied;
  occupied.name = "OCCUPIED";
  DrawingLayout clamp;
  clamp.name = "CLAMP";
  // The clamp covers y 1400 to 1500, the top left corner of the 3000 x 1500 sheet.
  clamp.contours = {Rectangle(0, 1400, 200, 100)};
  occupied.drawings = {clamp};

  bool ok = WriteSetFile(dir + "/sheets.dat", sheets);
  // The call stands left of && so that a failed earlier write does not keep this file from being
  // written.
  ok = WriteSetFile(dir + "/parts.dat", parts) && ok;
  ok = WriteSetFile(dir + "/occupied.dat", occupied) && ok;
  // The engine reads its settings from its working directory.
  ok = WriteDefaultSettings(dir) && ok;
  if (!ok) {
    std::fprintf(stderr, "cannot write the example files in %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote %s/sheets.dat, parts.dat, occupied.dat and NewCFG.CFG\n", dir.c_str());
  return 0;
}
