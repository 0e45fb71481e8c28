#pragma once
// A file shared with the product's interactive programs (the result file, the databank files),
// opened with retries while another program holds it.
//
// Open tries up to twenty times with growing pauses (50 ms, then 10 ms longer each time), then
// asks the user whether to go on trying; Retry allows nineteen further attempts before the next
// question, any other answer gives up. A file that does not exist at the first attempt fails at
// once, without a pause or a question. Without a person to answer, the question answers Cancel,
// so a file that stays locked fails after about three seconds and never hangs the batch run.
//
// A file opened with the engines' hold (HoldAgainstEngines) is opened only while this engine
// holds the mark that engines writing the file take (platform::AppendHold). While another engine
// holds it, that engine is writing its own plan, which ends by itself: the open waits for it in
// pauses that use up no attempt, however long a busy machine makes the wait, so no plan is lost to
// another engine's append. The attempts and the question are left for a file locked by some other
// program.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/file.h"

inline constexpr int kRecordFileReadShared = 1;  // reading only, others may read too
inline constexpr int kRecordFileReadWrite = 0;   // reading and writing, nobody else
inline constexpr int kRecordFileAttemptsBeforeQuestion = 20;
inline constexpr int kRecordFileAttemptsAfterRetry = 19;
inline constexpr unsigned kRecordFileFirstPauseMs = 50;
inline constexpr unsigned kRecordFilePauseStepMs = 10;
inline constexpr std::size_t kRecordFilePathChars = 260;
// The pause while another engine holds the file for its own append.
inline constexpr unsigned kRecordFileEnginePauseMs = 20;

// One attempt to open an existing file in a mode; 0 when file is open, else the system error code.
using RecordFileOpener = int (*)(const std::string& path, int mode, platform::File& file);
using RecordFileSleep = void (*)(unsigned milliseconds);
// Test hooks; null restores the platform's open and sleep.
void SetRecordFileOpener(RecordFileOpener opener) noexcept;
void SetRecordFileSleep(RecordFileSleep sleep) noexcept;

class RecordFile {
 public:
  RecordFile() noexcept;
  explicit RecordFile(const std::string& path) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // The path to open, at most 259 characters; false (path emptied) when it is longer.
  bool SetPath(const std::string& path) noexcept;
  [[nodiscard]] std::string Path() const;
  // The language index the file-access question is asked in (the run's LanguageIndex); without
  // one it is asked in language 0.
  void SetLanguage(std::atomic<std::int32_t>& language) noexcept { language_ = &language; }
  // Opens in mode 0 from now on only with the engines' hold, which the file keeps until it is
  // closed (see the top of this file).
  void HoldAgainstEngines() noexcept { engines_hold_ = true; }

  // Opens the path in the mode (kRecordFileReadShared or any other value for reading and
  // writing); the file must exist. On success the size (low 32 bits) is kept and, when size_out
  // is given, stored there; size_out is 0 on failure.
  [[nodiscard]] bool Open(int mode, std::uint32_t* size_out = nullptr);
  void Close() noexcept;

  [[nodiscard]] bool IsOpen() const noexcept { return handle_.IsOpen(); }
  [[nodiscard]] std::uint32_t Size() const noexcept { return size_; }
  [[nodiscard]] platform::File& Handle() noexcept { return handle_; }

  // --- Databank operations: declared here by the databank layer -----------------------------
  // The offset of the first live entry named name, with Konc - Start in size; kNoDatabankEntry
  // (files/databank.h) when there is none. The file is open.
  [[nodiscard]] std::uint32_t FindEntryByName(const char* name, std::uint32_t* size);
  // True when the entry at offset is valid (and named name when one is given). Otherwise the
  // entry of that name is looked up: shift is offset minus its offset, the file stands behind its
  // header, and the result tells whether that header could be read.
  [[nodiscard]] bool VerifyEntry(std::uint32_t offset, const char* name, std::int64_t* shift);
  // The Del byte of the entry header at offset (0 when it cannot be read).
  [[nodiscard]] std::int8_t ReadHeaderAt(std::uint32_t offset, bool open_close);
  // Sets the Del byte of the valid entry at offset.
  void SetDeleted(std::uint32_t offset, std::int8_t value, bool open_close);
  // With the path replaced for the call: sets SecondCount and Typ of the first drawing of the
  // valid entry at offset, and Kusu to their sum when asked.
  void SetEntryCounts(const std::string& path, std::uint32_t offset, std::int32_t typ,
                      std::int32_t second, bool set_kusu);
  // With the path replaced for the call: Kusu, Typ and SecondCount of the first drawing of the
  // entry at offset; false (outs unchanged) when it cannot be read.
  bool GetEntryCounts(const std::string& path, std::uint32_t offset, std::int32_t* kusu,
                      std::int32_t* typ, std::int32_t* second, bool open_close);
  // --- end of the databank operations --------------------------------------------------------

 private:
  platform::File handle_;
  std::uint32_t size_ = 0;
  char path_[kRecordFilePathChars] = {};
  std::atomic<std::int32_t>* language_ = nullptr;
  bool engines_hold_ = false;
  platform::AppendHold hold_;
};
