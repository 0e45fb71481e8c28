#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/write_failure.h"

namespace platform {
namespace {

// ReadFile and WriteFile move at most a DWORD per call; larger requests go in pieces.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

HANDLE Handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

std::intptr_t Native(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? std::intptr_t{-1}
                                        : reinterpret_cast<std::intptr_t>(handle);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The error of the call that just failed, never 0.
int LastSystemError() noexcept {
  const DWORD error = ::GetLastError();
  return error == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
}

// Opens only regular files: a directory is refused before the open (CreateFileA would refuse it
// as access denied), a pipe, console or device after it, by its type. INVALID_HANDLE_VALUE with
// error set (kNotRegularFile, or the system error code) on failure.
HANDLE OpenRegular(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                   int& error, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = kNotRegularFile;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastSystemError();
    // A pipe whose instances are all taken is a pipe all the same.
    if (error == static_cast<int>(ERROR_PIPE_BUSY)) error = kNotRegularFile;
    return handle;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    error = kNotRegularFile;
    return INVALID_HANDLE_VALUE;
  }
  error = 0;
  return handle;
}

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

int File::Fail(int error) noexcept {
  last_error_ = error != 0 ? error : static_cast<int>(ERROR_GEN_FAILURE);
  return last_error_;
}

bool File::OpenRead(const std::string& path) noexcept {
  Close();
  int error = 0;
  native_ = Native(OpenRegular(path, GENERIC_READ, kShareAll, OPEN_EXISTING, error));
  return IsOpen() || Fail(error) == 0;
}

bool File::OpenWrite(const std::string& path) noexcept {
  Close();
  int error = 0;
  native_ = Native(OpenRegular(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS, error));
  return IsOpen() || Fail(error) == 0;
}

int File::OpenExisting(const std::string& path, Share share) noexcept {
  Close();
  // Readers share the file with other readers; a writer holds it alone.
  int error = 0;
  const HANDLE handle =
      share == Share::kShareRead
          ? OpenRegular(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, error)
          : OpenRegular(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, error);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  native_ = Native(handle);
  return 0;
}

bool File::CreateEmpty(const std::string& path) noexcept {
  Close();
  int error = 0;
  native_ =
      Native(OpenRegular(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_ALWAYS, error));
  return IsOpen() || Fail(error) == 0;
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
    if (!::ReadFile(Handle(native_), out + done, ask, &got, nullptr)) {
      (void)Fail(LastSystemError());
      return -1;
    }
    if (got == 0) break;
    done += got;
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
    const DWORD ask = static_cast<DWORD>(std::min(limit - done, kChunkBytes));
    DWORD put = 0;
    if (!::WriteFile(Handle(native_), in + done, ask, &put, nullptr)) {
      (void)Fail(LastSystemError());
      return -1;
    }
    if (put == 0) break;
    done += put;
  }
  if (injected) {
    (void)Fail(ERROR_DISK_FULL);
    return -1;
  }
  if (done < bytes) (void)Fail(ERROR_DISK_FULL);
  return static_cast<std::int64_t>(done);
}

bool File::Seek(std::int64_t offset) noexcept {
  if (!IsOpen() || offset < 0) return false;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  LARGE_INTEGER at{};
  if (::SetFilePointerEx(Handle(native_), to, &at, FILE_BEGIN) && at.QuadPart == offset) {
    return true;
  }
  (void)Fail(LastSystemError());
  return false;
}

std::int64_t File::Size() const noexcept {
  if (!IsOpen()) return -1;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Handle(native_), &size)) return -1;
  return size.QuadPart;
}

bool File::Truncate(std::int64_t size) noexcept {
  if (!IsOpen() || size < 0) return false;
  if (WritesFailedForGood()) return Fail(ERROR_GEN_FAILURE) == 0;
  // SetEndOfFile cuts at the file pointer; the pointer is put back where it was.
  LARGE_INTEGER zero{};
  LARGE_INTEGER was{};
  if (!::SetFilePointerEx(Handle(native_), zero, &was, FILE_CURRENT)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = size;
  const bool cut = ::SetFilePointerEx(Handle(native_), to, nullptr, FILE_BEGIN) &&
                   ::SetEndOfFile(Handle(native_));
  if (!cut) (void)Fail(LastSystemError());
  static_cast<void>(::SetFilePointerEx(Handle(native_), was, nullptr, FILE_BEGIN));
  return cut;
}

bool File::Flush() noexcept {
  if (!IsOpen()) return false;
  if (WritesFailedForGood()) return Fail(ERROR_GEN_FAILURE) == 0;
  if (::FlushFileBuffers(Handle(native_))) return true;
  (void)Fail(LastSystemError());
  return false;
}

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

std::string SystemErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file (a directory, pipe or device)";
  if (error == 0) return "no error";
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a full stop and CR LF; the callers put them inside a sentence.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(error) : words;
}

int ProbeAppendable(const std::string& path) noexcept {
  int error = 0;
  const HANDLE handle =
      OpenRegular(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_EXISTING, error);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  // A file that another engine or program holds open at this moment is one the writer waits
  // for when its plan is ready, not one that cannot be written.
  if (error == static_cast<int>(ERROR_SHARING_VIOLATION) ||
      error == static_cast<int>(ERROR_LOCK_VIOLATION)) {
    return 0;
  }
  if (error != static_cast<int>(ERROR_FILE_NOT_FOUND)) return error;
  // None there: the folder must take a new file. The probe is a file of its own beside the path,
  // never the path itself (another process may be creating that very file now), and it goes
  // again when its handle is closed, or when the process ends before that.
  const std::size_t separator = path.find_last_of("\\/:");
  const std::string folder =
      separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string name = folder + "~nestengine-probe-" +
                             std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64()) + "-" + std::to_string(attempt);
    const HANDLE probe = ::CreateFileA(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll | FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(probe);
      return 0;
    }
    const int failure = LastSystemError();
    if (failure != static_cast<int>(ERROR_FILE_EXISTS)) return failure;
  }
  return static_cast<int>(ERROR_FILE_EXISTS);
}

void IgnoreFileSizeLimitSignal() noexcept {}

// A write to a pipe without a reader fails with ERROR_NO_DATA and the C library's write returns
// -1; a program without a standard error (no console, no handle given) has descriptor -2 there,
// whose writes the C library fails the same way. Neither raises anything.
void IgnoreBrokenPipeSignal() noexcept {}

// The C library takes a standard handle that is missing or closed at start as no stream (its
// writes fail), and every file is a handle of its own, never one of the C library's descriptors.
void OpenClosedStandardDescriptors() noexcept {}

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
  // A read-only plain file refuses deletion: clear that attribute alone and try once more. Its
  // other attributes (hidden, system, archive) never stand in the way, and a file that still
  // cannot be deleted (another program holds it, its access list refuses us) keeps them.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    static_cast<void>(
        ::SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}));
  }
  return ::DeleteFileA(path.c_str()) ? 0 : 1;
}

namespace {

// The name of the mutex that marks an engine's hold of the file at path: its volume and file
// index, read through a handle without access rights, which no share mode refuses. Empty when
// the file cannot be opened so.
std::string AppendHoldName(const std::string& path) {
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, kShareAll | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return {};
  char name[80] = {};
  (void)std::snprintf(name, sizeof name, "Local\\nestengine-hold-%08lx-%08lx%08lx",
                      static_cast<unsigned long>(info.dwVolumeSerialNumber),
                      static_cast<unsigned long>(info.nFileIndexHigh),
                      static_cast<unsigned long>(info.nFileIndexLow));
  return name;
}

}  // namespace

AppendHold::~AppendHold() { Release(); }

AppendHold::Result AppendHold::Take(const std::string& path) noexcept {
  Release();
  const std::string name = AppendHoldName(path);
  if (name.empty()) return Result::kUnavailable;
  const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return Result::kUnavailable;
  // An engine that ended while it held the mark gave it up with its end (an abandoned mutex).
  const DWORD got = ::WaitForSingleObject(mutex, 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    native_ = reinterpret_cast<std::intptr_t>(mutex);
    return Result::kTaken;
  }
  ::CloseHandle(mutex);
  return got == WAIT_TIMEOUT ? Result::kHeldByAnother : Result::kUnavailable;
}

void AppendHold::Release() noexcept {
  if (native_ == kNone) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(native_);
  (void)::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  native_ = kNone;
}

}  // namespace platform
