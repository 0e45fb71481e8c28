// The Windows program: the system hands WinMain the command line after the program name, and it
// goes to the engine's entry as it is. The exit code is the run time in whole seconds, unclamped.
#include <windows.h>

#include "driver/entry.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  return EngineEntry(instance, previous, command_line, show);
}
