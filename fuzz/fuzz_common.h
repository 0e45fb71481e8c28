#pragma once
// Shared by the libFuzzer harnesses: a working directory of the process, input files written
// into it, and a quiet engine (no message box waits, no retry pauses).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/record_file.h"
#include "files/settings.h"
#include "platform/message_box.h"

namespace fuzzing {

// A directory of this process under TMPDIR, made on first use. Every file a harness writes lives
// in it, so parallel fuzzers never meet.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nest_fuzz_" +
                    std::to_string(::getpid());
    (void)::mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

inline std::string WorkPath(const std::string& name) { return WorkDir() + "/" + name; }

// Writes the bytes as the whole file; false when it cannot be written.
inline bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// No box waits for an answer (each one is Cancel) and no retry pauses.
inline void QuietEngine() {
  (void)platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kCancel; });
  SetCfgRetrySleep([](unsigned) {});
  SetRecordFileSleep([](unsigned) {});
}

// A broken property: the harness aborts, so libFuzzer keeps the input as a reproducer.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "broken property: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace fuzzing
