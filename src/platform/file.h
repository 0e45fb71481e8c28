#pragma once
// Files in place of the Windows file API.
//
// Contract: a File is closed when destroyed. OpenRead opens an existing file for reading while
// others may read it too; OpenWrite opens an existing file for reading and writing or creates it,
// never truncating it. Read and Write return the bytes moved, or -1 when the call itself fails.
// Offsets and sizes are 64-bit. Paths are native paths (see NativePath in platform/path.h).
// Plain reads and writes (OpenRead, OpenWrite, CreateEmpty) let others read and write beside us,
// as the C runtime's streams do; OpenExisting applies the share modes of the shared record files.
// Only regular files are opened: a directory, a pipe or a device is refused at once (a pipe
// without a writer would block the open for ever), with kNotRegularFile as the error. Every
// failed call leaves its system error code in LastError(); SystemErrorText words it.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class File {
 public:
  File() noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  [[nodiscard]] bool OpenRead(const std::string& path) noexcept;
  [[nodiscard]] bool OpenWrite(const std::string& path) noexcept;
  // Opens an existing file (never creating it) with a share mode: kShareRead lets others read
  // beside us but keeps writers out; kExclusive keeps everyone else out. Returns 0, or
  // kSharingViolation when another holder's share mode refuses us, or the system error code.
  // kSharingViolation is the system's own code for it (ERROR_SHARING_VIOLATION on Windows, the
  // "would block" of a refused lock on POSIX), so SystemErrorText words it as the system does.
  enum class Share { kShareRead, kExclusive };
#if defined(_WIN32)
  static constexpr int kSharingViolation = 32;
#else
  static constexpr int kSharingViolation = EWOULDBLOCK;
#endif
  [[nodiscard]] int OpenExisting(const std::string& path, Share share) noexcept;
  // Creates the file empty, replacing what was there.
  [[nodiscard]] bool CreateEmpty(const std::string& path) noexcept;
  void Close() noexcept;
  [[nodiscard]] bool IsOpen() const noexcept { return native_ != kClosed; }

  [[nodiscard]] std::int64_t Read(void* buffer, std::size_t bytes) noexcept;
  [[nodiscard]] std::int64_t Write(const void* buffer, std::size_t bytes) noexcept;
  [[nodiscard]] bool Seek(std::int64_t offset) noexcept;
  [[nodiscard]] std::int64_t Size() const noexcept;
  [[nodiscard]] bool Truncate(std::int64_t size) noexcept;
  [[nodiscard]] bool Flush() noexcept;
  // The system error code of the last call that failed (0 when none has).
  [[nodiscard]] int LastError() const noexcept { return last_error_; }

  // The file's times in the system's own units, to be put back after a rewrite: created is kept
  // where the system allows setting it (Windows), accessed and written everywhere.
  struct Times {
    std::int64_t created = 0;
    std::int64_t accessed = 0;
    std::int64_t written = 0;
  };
  [[nodiscard]] bool GetTimes(Times& times) const noexcept;
  [[nodiscard]] bool SetTimes(const Times& times) noexcept;

 private:
  int Fail(int error) noexcept;

  // The descriptor (POSIX) or the handle (Windows); kClosed while closed.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t native_ = kClosed;
  int last_error_ = 0;
};

// The mark by which engines that write one shared file (the result file) keep out of one
// another's way without a clock. An engine takes it before it opens the file exclusively and
// keeps it while it holds the file, so a file that stays locked while it holds the mark is held
// by some other program; a mark it cannot take is another engine's, whose hold ends with its
// append (or with its process), and is waited out however long a busy machine makes that.
// POSIX: a lock of the open file description on one byte far beyond any offset a record can
// name (independent of the share-mode locks); Windows: a named mutex named after the file's
// volume and file index, owned by the thread that takes it. A file that is not there, or that
// the system cannot mark, gives kUnavailable: the open then goes on without the mark.
class AppendHold {
 public:
  enum class Result { kTaken, kHeldByAnother, kUnavailable };
  AppendHold() noexcept = default;
  AppendHold(const AppendHold&) = delete;
  AppendHold& operator=(const AppendHold&) = delete;
  ~AppendHold();

  [[nodiscard]] Result Take(const std::string& path) noexcept;
  // Gives the mark up (nothing when none is held); on the thread that took it.
  void Release() noexcept;
  [[nodiscard]] bool Held() const noexcept { return native_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
};

// The error code of a path that exists but is no regular file (a directory, a pipe, a device).
inline constexpr int kNotRegularFile = -2;

// The system's own words for an error code of this layer ("No space left on device").
[[nodiscard]] std::string SystemErrorText(int error);

// Whether a file at path could be opened for appending, without changing anything: an existing
// file must be a regular file that opens for reading and writing (one that another process
// holds open at the moment counts: the writer waits for it); where there is none, its
// folder must take a new file, which is tried with a nameless (or uniquely named) probe file in
// it that goes again at once. The path itself is never created or removed, so processes that
// start together on a result file that is not there yet cannot take it from one another. 0 when
// it can, else the system error code (kNotRegularFile for a directory, pipe or device).
[[nodiscard]] int ProbeAppendable(const std::string& path) noexcept;

// Makes a write past the process's file-size limit (ulimit -f) fail with the system's "File too
// large" instead of ending the process with a signal, so the writer meets it as it meets a full
// disk. Called once at start-up, before any file is written; nothing to do on Windows.
void IgnoreFileSizeLimitSignal() noexcept;
// Makes a write to a pipe or socket whose reader has gone (stderr piped into a program that
// has ended or reads nothing) fail with the system's "Broken pipe" instead of ending the process
// with a signal: a line for the operator that cannot be written never costs a plan. Called once
// at start-up; nothing to do on Windows, where such a write only fails.
void IgnoreBrokenPipeSignal() noexcept;

// Opens the null device on every standard descriptor (input, output, error) that is closed when
// the process starts. A file the run opens would otherwise take the lowest free descriptor, and
// the lines for the operator, written to standard error, would go into it: into the result file
// over its plans. Called once at start-up, before any file is opened; nothing to do on Windows,
// where files are opened as handles of their own and never take a standard stream's place.
void OpenClosedStandardDescriptors() noexcept;

// Test hook for the failure of writes. After `writes` more successful File::Write calls the next
// one writes half its bytes and fails as a full disk does; with `later_fail` every write,
// flush and truncation after it fails too, as if the process had been killed at that moment. A
// negative count switches the failures off.
void SetWriteFailureAfter(std::int64_t writes, bool later_fail = false) noexcept;

// Size of the file at path, or -1 when it cannot be queried.
[[nodiscard]] std::int64_t FileSize(const std::string& path) noexcept;
[[nodiscard]] bool PathExists(const std::string& path) noexcept;

// Removes a file: -1 when it does not exist, 0 when it was removed; when removal is refused for
// lack of access the file is made writable and one more attempt decides; any other failure gives 1.
[[nodiscard]] int RemoveFileWithRetry(const std::string& path) noexcept;

// Reads a whole small file (texts, settings); false when it cannot be opened or read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out) noexcept;

}  // namespace platform
