#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/file.h"

namespace platform {
namespace {

// ReadFile and WriteFile move at most a DWORD per call; larger requests go in pieces.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

HANDLE Handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

std::intptr_t Native(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? std::intptr_t{-1}
                                        : reinterpret_cast<std::intptr_t>(handle);
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return ::CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::int64_t FromFileTime(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

FILETIME ToFileTime(std::int64_t v) {
  FILETIME t{};
  t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) >> 32);
  return t;
}

}  // namespace

File::File(File&& other) noexcept : native_(std::exchange(other.native_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = std::exchange(other.native_, kClosed);
  }
  return *this;
}

File::~File() { Close(); }

bool File::OpenRead(const std::string& path) noexcept {
  Close();
  native_ = Native(Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING));
  return IsOpen();
}

bool File::OpenWrite(const std::string& path) noexcept {
  Close();
  native_ = Native(Open(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS));
  return IsOpen();
}

int File::OpenExisting(const std::string& path, Share share) noexcept {
  Close();
  // Readers share the file with other readers; a writer holds it alone.
  const HANDLE handle = share == Share::kShareRead
                            ? Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)
                            : Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
  }
  native_ = Native(handle);
  return 0;
}

bool File::CreateEmpty(const std::string& path) noexcept {
  Close();
  native_ = Native(Open(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_ALWAYS));
  return IsOpen();
}

void File::Close() noexcept {
  if (IsOpen()) ::CloseHandle(Handle(native_));
  native_ = kClosed;
}

std::int64_t File::Read(void* buffer, std::size_t bytes) noexcept {
  if (!IsOpen()) return -1;
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < bytes) {
    const DWORD ask = static_cast<DWORD>(std::min(bytes - done, kChunkBytes));
    DWORD got = 0;
    if (!::ReadFile(Handle(native_), out + done, ask, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t File::Write(const void* buffer, std::size_t bytes) noexcept {
  if (!IsOpen()) return -1;
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < bytes) {
    const DWORD ask = static_cast<DWORD>(std::min(bytes - done, kChunkBytes));
    DWORD put = 0;
    if (!::WriteFile(Handle(native_), in + done, ask, &put, nullptr)) return -1;
    if (put == 0) break;
    done += put;
  }
  return static_cast<std::int64_t>(done);
}

bool File::Seek(std::int64_t offset) noexcept {
  if (!IsOpen() || offset < 0) return false;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  LARGE_INTEGER at{};
  return ::SetFilePointerEx(Handle(native_), to, &at, FILE_BEGIN) && at.QuadPart == offset;
}

std::int64_t File::Size() const noexcept {
  if (!IsOpen()) return -1;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Handle(native_), &size)) return -1;
  return size.QuadPart;
}

bool File::Truncate(std::int64_t size) noexcept {
  if (!IsOpen() || size < 0) return false;
  // SetEndOfFile cuts at the file pointer; the pointer is put back where it was.
  LARGE_INTEGER zero{};
  LARGE_INTEGER was{};
  if (!::SetFilePointerEx(Handle(native_), zero, &was, FILE_CURRENT)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = size;
  const bool cut = ::SetFilePointerEx(Handle(native_), to, nullptr, FILE_BEGIN) &&
                   ::SetEndOfFile(Handle(native_));
  static_cast<void>(::SetFilePointerEx(Handle(native_), was, nullptr, FILE_BEGIN));
  return cut;
}

bool File::Flush() noexcept { return IsOpen() && ::FlushFileBuffers(Handle(native_)); }

bool File::GetTimes(Times& times) const noexcept {
  FILETIME created{};
  FILETIME accessed{};
  FILETIME written{};
  if (!IsOpen() || !::GetFileTime(Handle(native_), &created, &accessed, &written)) return false;
  times.created = FromFileTime(created);
  times.accessed = FromFileTime(accessed);
  times.written = FromFileTime(written);
  return true;
}

bool File::SetTimes(const Times& times) noexcept {
  const FILETIME created = ToFileTime(times.created);
  const FILETIME accessed = ToFileTime(times.accessed);
  const FILETIME written = ToFileTime(times.written);
  return IsOpen() && ::SetFileTime(Handle(native_), &created, &accessed, &written);
}

std::int64_t FileSize(const std::string& path) noexcept {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

bool PathExists(const std::string& path) noexcept {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int RemoveFileWithRetry(const std::string& path) noexcept {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if (::DeleteFileA(path.c_str())) return 0;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return 1;
  // A read-only plain file refuses deletion: clear the attribute and try once more.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    static_cast<void>(
        ::SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}));
  }
  return ::DeleteFileA(path.c_str()) ? 0 : 1;
}

}  // namespace platform
