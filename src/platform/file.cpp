#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { Close(); }

bool File::OpenRead(const std::string& path) noexcept {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  return true;
}

bool File::OpenWrite(const std::string& path) noexcept {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  return fd_ >= 0;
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
  fd_ = fd;
  return 0;
}

bool File::CreateEmpty(const std::string& path) noexcept {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

void File::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t File::Read(void* buffer, std::size_t bytes) noexcept {
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < bytes) {
    const ssize_t got = ::read(fd_, out + done, bytes - done);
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
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < bytes) {
    const ssize_t put = ::write(fd_, in + done, bytes - done);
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
  return fd_ >= 0 && offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t File::Size() const noexcept {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Truncate(std::int64_t size) noexcept {
  return fd_ >= 0 && size >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool File::Flush() noexcept { return fd_ >= 0 && ::fsync(fd_) == 0; }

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

bool ReadWholeFile(const std::string& path, std::string& out) noexcept {
  out.clear();
  File file;
  if (!file.OpenRead(path)) return false;
  const std::int64_t size = file.Size();
  if (size < 0 || size > (std::int64_t{1} << 30)) return false;
  out.resize(static_cast<std::size_t>(size));
  const std::int64_t got = file.Read(out.data(), out.size());
  if (got < 0) return false;
  out.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace platform
