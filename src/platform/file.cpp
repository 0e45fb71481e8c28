#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/write_failure.h"

namespace platform {
namespace {

// Opens without blocking (a pipe without a writer would wait for ever), then keeps only regular
// files and switches the descriptor back to blocking calls. -1 with errno set on failure.
int OpenRegular(const char* path, int flags, mode_t mode = 0) noexcept {
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = 0;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The error of a failed OpenRegular: errno, or kNotRegularFile when the file was not regular.
int OpenError() noexcept { return errno != 0 ? errno : kNotRegularFile; }

}  // namespace

std::string SystemErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file (a directory, pipe or device)";
  if (error == 0) return "no error";
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which need not be in buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
#else
  if (::strerror_r(error, buffer, sizeof buffer) != 0) return "error " + std::to_string(error);
  return buffer;
#endif
}

namespace {

// The folder a path names its file in: what comes before the last separator ("." for a bare
// name, "/" for a file at the root).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether a new file can be made in folder, leaving nothing behind: a nameless file where the
// file system has them, else a uniquely named one removed at once. 0 or the system error code.
int ProbeFolder(const std::string& folder) noexcept {
  errno = 0;
#ifdef O_TMPFILE
  const int nameless = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (nameless >= 0) {
    ::close(nameless);
    return 0;
  }
  // Only a file system without nameless files is tried the other way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno != 0 ? errno : EIO;
#endif
  std::string name = folder + "/.nestengine-probe-XXXXXX";
  errno = 0;
  const int named = ::mkstemp(name.data());
  if (named < 0) return errno != 0 ? errno : EIO;
  ::close(named);
  (void)::unlink(name.c_str());
  return 0;
}

}  // namespace

int ProbeAppendable(const std::string& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return kNotRegularFile;
    errno = 0;
    const int fd = OpenRegular(path.c_str(), O_RDWR);
    if (fd < 0) return OpenError();
    ::close(fd);
    return 0;
  }
  // A name too long, a folder that is a file or missing: the error of the path itself.
  if (errno != ENOENT) return errno != 0 ? errno : EIO;
  struct stat folder {};
  const std::string where = FolderOf(path);
  if (::stat(where.c_str(), &folder) != 0) return errno != 0 ? errno : EIO;
  if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
  return ProbeFolder(where);
}

void IgnoreFileSizeLimitSignal() noexcept { (void)::signal(SIGXFSZ, SIG_IGN); }

void IgnoreBrokenPipeSignal() noexcept { (void)::signal(SIGPIPE, SIG_IGN); }

void OpenClosedStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, the ones below it being open. Without a null
    // device the root folder, opened for reading, holds the place: a write to it fails, as one
    // to a closed descriptor does.
    int held = ::open("/dev/null", O_RDWR);
    if (held < 0) held = ::open("/", O_RDONLY | O_DIRECTORY);
    if (held >= 0 && held != fd) {
      (void)::dup2(held, fd);
      ::close(held);
    }
  }
}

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

int File::Fail(int error) noexcept {
  last_error_ = error != 0 ? error : EIO;
  return last_error_;
}

bool File::OpenRead(const std::string& path) noexcept {
  Close();
  errno = 0;
  const int fd = OpenRegular(path.c_str(), O_RDONLY);
  if (fd < 0) return Fail(OpenError()) == 0;
  native_ = fd;
  return true;
}

bool File::OpenWrite(const std::string& path) noexcept {
  Close();
  errno = 0;
  const int fd = OpenRegular(path.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return Fail(OpenError()) == 0;
  native_ = fd;
  return true;
}

int File::OpenExisting(const std::string& path, Share share) noexcept {
  Close();
  const int flags = share == Share::kShareRead ? O_RDONLY : O_RDWR;
  errno = 0;
  const int fd = OpenRegular(path.c_str(), flags);
  if (fd < 0) return Fail(OpenError());
  // Advisory locks stand in for the share modes: readers share, a writer holds the file alone.
  const int lock = share == Share::kShareRead ? LOCK_SH : LOCK_EX;
  if (::flock(fd, lock | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error == EWOULDBLOCK ? kSharingViolation : error);
  }
  native_ = fd;
  return 0;
}

bool File::CreateEmpty(const std::string& path) noexcept {
  Close();
  errno = 0;
  const int fd = OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return Fail(OpenError()) == 0;
  native_ = fd;
  return true;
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
      (void)Fail(errno);
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t File::Write(const void* buffer, std::size_t bytes) noexcept {
  if (!IsOpen()) return -1;
  std::size_t limit = bytes;
  const bool injected = InjectedWriteFailure(limit);
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < limit) {
    const ssize_t put = ::write(Fd(native_), in + done, limit - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      (void)Fail(errno);
      return -1;
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (injected) {
    (void)Fail(ENOSPC);
    return -1;
  }
  if (done < bytes) (void)Fail(ENOSPC);
  return static_cast<std::int64_t>(done);
}

bool File::Seek(std::int64_t offset) noexcept {
  if (!IsOpen() || offset < 0) return false;
  if (::lseek(Fd(native_), static_cast<off_t>(offset), SEEK_SET) == offset) return true;
  (void)Fail(errno);
  return false;
}

std::int64_t File::Size() const noexcept {
  if (!IsOpen()) return -1;
  struct stat st {};
  if (::fstat(Fd(native_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Truncate(std::int64_t size) noexcept {
  if (!IsOpen() || size < 0) return false;
  if (WritesFailedForGood()) {
    (void)Fail(EIO);
    return false;
  }
  if (::ftruncate(Fd(native_), static_cast<off_t>(size)) == 0) return true;
  (void)Fail(errno);
  return false;
}

bool File::Flush() noexcept {
  if (!IsOpen()) return false;
  if (WritesFailedForGood()) {
    (void)Fail(EIO);
    return false;
  }
  if (::fsync(Fd(native_)) == 0) return true;
  // A file that cannot be synced (some file systems) has still been handed its bytes.
  if (errno == EINVAL || errno == EROFS) return true;
  (void)Fail(errno);
  return false;
}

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

namespace {
// The byte that marks an engine's hold: past any offset a 32-bit record names, so no lock of a
// record ever meets it.
constexpr off_t kAppendHoldByte = off_t{1} << 40;
}  // namespace

AppendHold::~AppendHold() { Release(); }

AppendHold::Result AppendHold::Take(const std::string& path) noexcept {
  Release();
#if defined(F_OFD_SETLK)
  errno = 0;
  const int fd = OpenRegular(path.c_str(), O_RDWR);
  if (fd < 0) return Result::kUnavailable;
  struct flock mark {};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = kAppendHoldByte;
  mark.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &mark) == 0) {
    native_ = fd;
    return Result::kTaken;
  }
  const int error = errno;
  ::close(fd);
  return error == EAGAIN || error == EACCES ? Result::kHeldByAnother : Result::kUnavailable;
#else
  (void)path;
  return Result::kUnavailable;
#endif
}

void AppendHold::Release() noexcept {
  // Closing the descriptor gives its lock up.
  if (native_ != kNone) ::close(Fd(native_));
  native_ = kNone;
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
