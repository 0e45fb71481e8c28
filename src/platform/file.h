#pragma once
// Files in place of the Windows file API.
//
// Contract: a File is closed when destroyed. OpenRead opens an existing file for reading while
// others may read it too; OpenWrite opens an existing file for reading and writing or creates it,
// never truncating it. Read and Write return the bytes moved, or -1 when the call itself fails.
// Offsets and sizes are 64-bit. Paths are native paths (see NativePath in platform/path.h).
// Plain reads and writes (OpenRead, OpenWrite, CreateEmpty) let others read and write beside us,
// as the C runtime's streams do; OpenExisting applies the share modes of the shared record files.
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
  enum class Share { kShareRead, kExclusive };
  static constexpr int kSharingViolation = 32;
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
  // The descriptor (POSIX) or the handle (Windows); kClosed while closed.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t native_ = kClosed;
};

// Size of the file at path, or -1 when it cannot be queried.
[[nodiscard]] std::int64_t FileSize(const std::string& path) noexcept;
[[nodiscard]] bool PathExists(const std::string& path) noexcept;

// Removes a file: -1 when it does not exist, 0 when it was removed; when removal is refused for
// lack of access the file is made writable and one more attempt decides; any other failure gives 1.
[[nodiscard]] int RemoveFileWithRetry(const std::string& path) noexcept;

// Reads a whole small file (texts, settings); false when it cannot be opened or read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out) noexcept;

}  // namespace platform
