#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tessaline::platform {

enum class OpenStatus {
  opened,
  notFound,  // the file does not exist, but the folder that should hold it does
  failed,    // any other cause: missing folder, folder given, access denied, in use, too long
};

// An existing file opened for reading only. Move-only; closes itself.
class InputFile {
 public:
  InputFile() = default;
  InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  InputFile& operator=(InputFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  OpenStatus open(const std::string& path);
  // The length in bytes, or nothing when the system cannot tell.
  std::optional<std::int64_t> size() const;
  // Reads up to count bytes into destination; returns how many arrived (fewer on error or EOF).
  std::int64_t read(void* destination, std::int64_t count);
  // Moves the read position to offset bytes from the start; false when the system refuses.
  bool seek(std::int64_t offset);
  void close();
  bool isOpen() const { return handle_ != kNoHandle; }

 private:
  // A file descriptor on POSIX, a HANDLE on Windows; both systems use -1 for none.
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace tessaline::platform
