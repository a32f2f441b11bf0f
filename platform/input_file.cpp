#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tessaline::platform {
namespace {

// The folder part of a path ("." for a bare name), to tell a missing file from a missing folder.
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

OpenStatus InputFile::open(const std::string& path) {
  close();
  // A NUL byte would cut the name the system sees short of the one that was checked. The length
  // is the system's to judge: ENAMETOOLONG fails the open like any other cause.
  if (path.empty() || path.find('\0') != std::string::npos)
    return OpenStatus::failed;

  // Non-blocking, so that opening a named pipe or a device cannot hang; only regular files are
  // accepted, and reading is blocking again after the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT && isFolder(folderOf(path)))
      return OpenStatus::notFound;
    return OpenStatus::failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return OpenStatus::failed;
  }
  // POSIX has no mandatory "no sharing" open. The closest honest equivalent is an exclusive
  // advisory lock: it fails while another process that also locks (another conversion of this
  // file, say) holds it, and it is ignored by programs that do not lock. File systems without
  // lock support (ENOLCK and the like) are read without the lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return OpenStatus::failed;
  }
  handle_ = fd;
  return OpenStatus::opened;
}

std::optional<std::int64_t> InputFile::size() const {
  struct stat info {};
  if (!isOpen() || ::fstat(static_cast<int>(handle_), &info) != 0)
    return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t InputFile::read(void* destination, std::int64_t count) {
  auto* out = static_cast<char*>(destination);
  std::int64_t done = 0;
  while (isOpen() && done < count) {
    const ssize_t got =
        ::read(static_cast<int>(handle_), out + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += got;
  }
  return done;
}

bool InputFile::seek(std::int64_t offset) {
  return isOpen() && offset >= 0 &&
         ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) == offset;
}

void InputFile::close() {
  if (isOpen())
    ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));  // closing releases the lock
}

}  // namespace tessaline::platform
