#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

File::File(File&& other) noexcept : native_(std::exchange(other.native_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = std::exchange(other.native_, kClosed);
  }
  return *this;
}

File::~File() { Close(); }

namespace {
int Fd(std::intptr_t native) { return static_cast<int>(native); }
}  // namespace

bool File::OpenRead(const std::string& path) noexcept {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  native_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  return true;
}

bool File::OpenWrite(const std::string& path) noexcept {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) native_ = fd;
  return fd >= 0;
}

int File::OpenExisting(const std::string& path, Share share) noexcept {
  Close();
  const int flags = (share == Share::kShareRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno != 0 ? errno : EIO;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  // Advisory locks stand in for the share modes: readers share, a writer holds the file alone.
  const int lock = share == Share::kShareRead ? LOCK_SH : LOCK_EX;
  if (::flock(fd, lock | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? kSharingViolation : error;
  }
  native_ = fd;
  return 0;
}

bool File::CreateEmpty(const std::string& path) noexcept {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) native_ = fd;
  return fd >= 0;
}

void File::Close() noexcept {
  if (native_ != kClosed) ::close(Fd(native_));
  native_ = kClosed;
}

std::int64_t File::Read(void* buffer, std::size_t bytes) noexcept {
  if (!IsOpen()) return -1;
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < bytes) {
    const ssize_t got = ::read(Fd(native_), out + done, bytes - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t File::Write(const void* buffer, std::size_t bytes) noexcept {
  if (!IsOpen()) return -1;
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < bytes) {
    const ssize_t put = ::write(Fd(native_), in + done, bytes - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

bool File::Seek(std::int64_t offset) noexcept {
  return IsOpen() && offset >= 0 &&
         ::lseek(Fd(native_), static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t File::Size() const noexcept {
  if (!IsOpen()) return -1;
  struct stat st {};
  if (::fstat(Fd(native_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Truncate(std::int64_t size) noexcept {
  return IsOpen() && size >= 0 && ::ftruncate(Fd(native_), static_cast<off_t>(size)) == 0;
}

bool File::Flush() noexcept { return IsOpen() && ::fsync(Fd(native_)) == 0; }

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
}
timespec Timespec(std::int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / kNanosecondsPerSecond);
  t.tv_nsec = static_cast<long>(ns % kNanosecondsPerSecond);
  return t;
}
}  // namespace

bool File::GetTimes(Times& times) const noexcept {
  struct stat st {};
  if (!IsOpen() || ::fstat(Fd(native_), &st) != 0) return false;
  times.accessed = Nanoseconds(st.st_atim);
  times.written = Nanoseconds(st.st_mtim);
  times.created = times.written;  // POSIX keeps no creation time that could be set
  return true;
}

bool File::SetTimes(const Times& times) noexcept {
  const timespec both[2] = {Timespec(times.accessed), Timespec(times.written)};
  return IsOpen() && ::futimens(Fd(native_), both) == 0;
}

std::int64_t FileSize(const std::string& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool PathExists(const std::string& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

int RemoveFileWithRetry(const std::string& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (::unlink(path.c_str()) == 0) return 0;
  if (errno != EACCES && errno != EPERM) return 1;
  // Make a plain file writable (never through a link) and try once more.
  if (S_ISREG(st.st_mode)) (void)::chmod(path.c_str(), st.st_mode | S_IWUSR);
  return ::unlink(path.c_str()) == 0 ? 0 : 1;
}

}  // namespace platform
