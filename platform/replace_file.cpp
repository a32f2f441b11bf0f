#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/input_file.h"

namespace tessaline::platform {
namespace {

struct PathParts {
  std::string folder;  // with its trailing slash, empty for the current folder
  std::string name;
};

PathParts splitPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Creates a new, uniquely named file beside the target; returns its descriptor or -1.
int createTemporary(const PathParts& parts, std::string& temporaryPath) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 64; ++attempt) {
    // A short name of fixed length, so that any output name that fits the folder fits here too.
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", entropy());
    temporaryPath = parts.folder + ".tessaline-" + suffix;
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void syncFolder(const PathParts& parts) {
  const std::string folder = parts.folder.empty() ? "." : parts.folder;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is already visible
    ::close(fd);
  }
}

}  // namespace

ReplaceStatus replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return replaceFile(path, [bytes](const ByteWriter& write) { return write(bytes); });
}

ReplaceStatus replaceFile(const std::string& path, const ContentProducer& produce) {
  // A NUL byte would cut the name the system sees short: "a.dat\0.mid" would replace a.dat.
  if (path.empty() || path.size() >= kMaxPathBytes || path.find('\0') != std::string::npos)
    return ReplaceStatus::cannotCreate;
  const PathParts parts = splitPath(path);
  if (parts.name.empty())
    return ReplaceStatus::cannotCreate;

  // An existing output must be a file that may be written: a folder or a read-only file is not
  // replaced (judged by its mode bits, so that it holds for the superuser too).
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0)) {
    return ReplaceStatus::cannotCreate;
  }

  std::string temporaryPath;
  const int fd = createTemporary(parts, temporaryPath);
  if (fd < 0)
    return ReplaceStatus::cannotCreate;
  if (exists)
    ::fchmod(fd, existing.st_mode & 07777);  // the new file keeps the old one's rights

  bool written = false;
  try {
    written = produce([fd](std::span<const std::uint8_t> bytes) { return writeAll(fd, bytes); }) &&
              ::fsync(fd) == 0;
  } catch (...) {
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    throw;
  }
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporaryPath.c_str());
    return ReplaceStatus::cannotWrite;
  }
  if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    ::unlink(temporaryPath.c_str());
    return ReplaceStatus::cannotCreate;
  }
  syncFolder(parts);
  return ReplaceStatus::replaced;
}

}  // namespace tessaline::platform
