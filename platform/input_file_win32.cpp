#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/wide_path_win32.h"

namespace tessaline::platform {
namespace {

// ReadFile takes a 32-bit count; larger reads go in pieces of this size.
constexpr std::int64_t kMaxChunk = std::int64_t{1} << 30;

HANDLE asHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Only plain files on disk: not a folder, a console, a pipe or another device.
bool isPlainDiskFile(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

OpenStatus InputFile::open(const std::string& path) {
  close();
  const auto wide = widePath(path);
  if (!wide)
    return OpenStatus::failed;

  // Share mode 0: nobody else may open the file while it is read, and an open fails while
  // someone else has it open.
  const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A missing folder on the way is ERROR_PATH_NOT_FOUND, so this is the missing file alone.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? OpenStatus::notFound : OpenStatus::failed;
  }
  if (!isPlainDiskFile(file)) {
    ::CloseHandle(file);
    return OpenStatus::failed;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return OpenStatus::opened;
}

std::optional<std::int64_t> InputFile::size() const {
  LARGE_INTEGER length{};
  if (!isOpen() || ::GetFileSizeEx(asHandle(handle_), &length) == 0)
    return std::nullopt;
  return static_cast<std::int64_t>(length.QuadPart);
}

std::int64_t InputFile::read(void* destination, std::int64_t count) {
  auto* out = static_cast<char*>(destination);
  std::int64_t done = 0;
  while (isOpen() && done < count) {
    const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxChunk));
    DWORD got = 0;
    if (::ReadFile(asHandle(handle_), out + done, chunk, &got, nullptr) == 0 || got == 0)
      break;
    done += got;
  }
  return done;
}

bool InputFile::seek(std::int64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = offset;
  return isOpen() && offset >= 0 &&
         ::SetFilePointerEx(asHandle(handle_), position, nullptr, FILE_BEGIN) != 0;
}

void InputFile::close() {
  if (isOpen())
    ::CloseHandle(asHandle(std::exchange(handle_, kNoHandle)));
}

}  // namespace tessaline::platform
