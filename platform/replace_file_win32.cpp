#include "platform/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/interrupt_cleanup.h"
#include "platform/wide_path_win32.h"

namespace tessaline::platform {
namespace {

// WriteFile takes a 32-bit count; larger writes go in pieces of this size.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

struct PathParts {
  std::wstring folder;  // with its trailing separator (or drive), empty for the current folder
  std::wstring name;
};

PathParts splitPath(const std::wstring& path) {
  auto cut = path.find_last_of(L"\\/");
  // "C:out.mid" names the current folder of drive C: the temporary file must go there too, or the
  // rename would have to cross drives.
  if (cut == std::wstring::npos && path.size() >= 2 && path[1] == L':')
    cut = 1;
  if (cut == std::wstring::npos)
    return {L"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// Creates a new, uniquely named file beside the target; returns its handle or
// INVALID_HANDLE_VALUE.
HANDLE createTemporary(const PathParts& parts, std::wstring& temporaryPath) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 64; ++attempt) {
    // A name of fixed length, so that it does not depend on the output's name.
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", entropy());
    // The user's path passed the length limit; the made-up one must not fail on it.
    temporaryPath = unlimitedPath(parts.folder + L".tessaline-" + std::wstring(suffix, suffix + 8));
    // Shared for deletion only, so that an interrupt can remove it while it is written.
    const HANDLE file = ::CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
      return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    DWORD wrote = 0;
    if (::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0)
      return false;
    done += wrote;
  }
  return true;
}

// Writes the new file beside path and moves it there; keepExisting: never over a file of that
// name, even one that appeared while the new file was written.
ReplaceStatus writeFile(const std::string& path, const ContentProducer& produce,
                        bool keepExisting) {
  const auto wide = widePath(path);
  if (!wide)
    return ReplaceStatus::cannotCreate;
  const PathParts parts = splitPath(*wide);
  if (parts.name.empty())
    return ReplaceStatus::cannotCreate;

  // An existing output must be a file that may be written: a folder or a read-only file is not
  // replaced.
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (keepExisting && attributes != INVALID_FILE_ATTRIBUTES)
    return ReplaceStatus::alreadyExists;
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return ReplaceStatus::cannotCreate;
  }

  std::wstring temporaryPath;
  const HANDLE file = createTemporary(parts, temporaryPath);
  if (file == INVALID_HANDLE_VALUE)
    return ReplaceStatus::cannotCreate;
  const RegisteredTemporary registered(temporaryPath.c_str());  // for a console interrupt

  bool written = false;
  try {
    written =
        produce([file](std::span<const std::uint8_t> bytes) { return writeAll(file, bytes); }) &&
        ::FlushFileBuffers(file) != 0;
  } catch (...) {
    ::CloseHandle(file);
    ::DeleteFileW(temporaryPath.c_str());
    throw;
  }
  const bool closed = ::CloseHandle(file) != 0;
  if (!written || !closed) {
    ::DeleteFileW(temporaryPath.c_str());
    return ReplaceStatus::cannotWrite;
  }
  // Write-through: the call returns once the new name is on the disk. Without
  // MOVEFILE_REPLACE_EXISTING it fails when the name exists.
  const DWORD flags =
      MOVEFILE_WRITE_THROUGH | (keepExisting ? DWORD{0} : DWORD{MOVEFILE_REPLACE_EXISTING});
  if (::MoveFileExW(temporaryPath.c_str(), wide->c_str(), flags) == 0) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporaryPath.c_str());
    return keepExisting && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
               ? ReplaceStatus::alreadyExists
               : ReplaceStatus::cannotCreate;
  }
  return ReplaceStatus::replaced;
}

}  // namespace

ReplaceStatus replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return replaceFile(path, [bytes](const ByteWriter& write) { return write(bytes); });
}

ReplaceStatus replaceFile(const std::string& path, const ContentProducer& produce) {
  return writeFile(path, produce, false);
}

ReplaceStatus createNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeFile(
      path, [bytes](const ByteWriter& write) { return write(bytes); }, true);
}

ReplaceStatus createNewFile(const std::string& path, const ContentProducer& produce) {
  return writeFile(path, produce, true);
}

}  // namespace tessaline::platform
