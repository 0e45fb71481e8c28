#include "files/record_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "files/language.h"
#include "platform/clock.h"

namespace {

int PlatformOpen(const std::string& path, int mode, platform::File& file) {
  // A record file must already exist: it is never created here.
  return file.OpenExisting(path, mode == kRecordFileReadShared ? platform::File::Share::kShareRead
                                                               : platform::File::Share::kExclusive);
}

std::atomic<RecordFileOpener> opener_hook{nullptr};
std::atomic<RecordFileSleep> sleep_hook{nullptr};

int TryOpen(const std::string& path, int mode, platform::File& file) {
  const RecordFileOpener opener = opener_hook.load();
  return opener != nullptr ? opener(path, mode, file) : PlatformOpen(path, mode, file);
}

void Pause(unsigned milliseconds) {
  const RecordFileSleep sleep = sleep_hook.load();
  if (sleep != nullptr) {
    sleep(milliseconds);
  } else {
    platform::SleepMs(milliseconds);
  }
}

}  // namespace

void SetRecordFileOpener(RecordFileOpener opener) noexcept { opener_hook.store(opener); }
void SetRecordFileSleep(RecordFileSleep sleep) noexcept { sleep_hook.store(sleep); }

RecordFile::RecordFile() noexcept = default;

RecordFile::RecordFile(const std::string& path) noexcept { (void)SetPath(path); }

RecordFile::~RecordFile() { Close(); }

bool RecordFile::SetPath(const std::string& path) noexcept {
  std::memset(path_, 0, sizeof path_);
  if (path.size() >= sizeof path_) return false;
  std::memcpy(path_, path.data(), path.size());
  return true;
}

std::string RecordFile::Path() const { return std::string(path_, strnlen(path_, sizeof path_)); }

bool RecordFile::Open(int mode, std::uint32_t* size_out) {
  if (size_out != nullptr) *size_out = 0;
  Close();
  const std::string path = Path();
  const bool hold = engines_hold_ && mode != kRecordFileReadShared;
  unsigned pause = kRecordFileFirstPauseMs;
  int attempts_left = kRecordFileAttemptsBeforeQuestion;
  for (bool first = true;; first = false) {
    // Another engine's hold ends with its append: it is waited out, and no attempt is spent.
    while (hold && hold_.Take(path) == platform::AppendHold::Result::kHeldByAnother) {
      Pause(kRecordFileEnginePauseMs);
    }
    const int error = TryOpen(path, mode, handle_);
    if (error == 0 && handle_.IsOpen()) break;
    handle_.Close();
    hold_.Release();
    if (first && !platform::PathExists(path)) return false;
    // A directory, pipe or device never becomes a file to open: no waiting, no question.
    if (error == platform::kNotRegularFile) return false;
    Pause(pause);
    pause += kRecordFilePauseStepMs;
    if (--attempts_left == 0) {
      std::atomic<std::int32_t> first_language{0};
      if (!AskFileAccess(language_ != nullptr ? *language_ : first_language, path, error)) {
        return false;
      }
      attempts_left = kRecordFileAttemptsAfterRetry;
    }
  }
  const std::int64_t size = handle_.Size();
  size_ = size > 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) & 0xFFFFFFFFu) : 0;
  if (size_out != nullptr) *size_out = size_;
  return true;
}

void RecordFile::Close() noexcept {
  handle_.Close();
  // Given up after the file: an engine that takes the mark then finds the file free.
  hold_.Release();
  size_ = 0;
}
