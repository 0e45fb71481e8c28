#pragma once
// The engine's entry WinMain (driver/run_params.h) under a second name, for the Windows program:
// its own WinMain, declared by the system's headers, cannot share a translation unit with it.
int EngineEntry(void* instance, void* previous, const char* command_line, int show);
