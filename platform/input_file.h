#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tessaline::platform {

// Paths of this many bytes or more are refused without asking the system.
inline constexpr std::size_t kMaxPathBytes = 260;

enum class OpenStatus {
  opened,
  notFound,  // the file does not exist, but the folder that should hold it does
  failed,    // any other cause: missing folder, folder given, access denied, in use, too long
};

// An existing file opened for reading only. Move-only; closes itself.
class InputFile {
 public:
  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  OpenStatus open(const std::string& path);
  // The length in bytes, or nothing when the system cannot tell.
  std::optional<std::int64_t> size() const;
  // Reads up to count bytes into destination; returns how many arrived (fewer on error or EOF).
  std::int64_t read(void* destination, std::int64_t count);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tessaline::platform
