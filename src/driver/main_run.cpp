#include "driver/prepare.h"
#include "driver/process.h"
#include "platform/heap_shortage.h"
#include "platform/message_box.h"

void MainRun(NestRun& run) {
  // The sheet loop meets a shortage of memory in its searches and fills; what runs before it
  // (reading, measuring, building the part kinds) and the rectangle-fit mode meet it here: the
  // run ends with the plans already written, each of them whole, and says so.
  if (platform::RunWithinMemory([&run] { RunNesting(run); })) return;
  run.Raster.Workers.NoteOutOfMemory();
  SayMemoryRanOut([] {
    platform::ReportLine("memory ran out: the run ends with the sheet plans written so far");
  });
}
