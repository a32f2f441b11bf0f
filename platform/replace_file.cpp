#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "platform/early_flush.h"
#include "platform/interrupt_cleanup.h"
#include "platform/replace_file_posix.h"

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

std::string folderName(const PathParts& parts) {
  return parts.folder.empty() ? "." : parts.folder;
}

// A short hidden name of fixed length beside the target, so that any output name that fits the
// folder fits here too.
std::string temporaryName(const PathParts& parts, std::random_device& entropy) {
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", entropy());
  return parts.folder + ".tessaline-" + suffix;
}

// The temporary file being written: unnamed until it is linked in, or named from the start.
class Temporary {
 public:
  Temporary(const PathParts& parts, mode_t mode) : parts_(parts), mode_(mode) {}
  ~Temporary() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!name_.empty())
      ::unlink(name_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool create(TemporaryKind kind) {
#ifdef O_TMPFILE
    // Linking an unnamed file in goes through /proc; without it, a named file from the start.
    if (kind == TemporaryKind::unnamedWherePossible && ::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::open(folderName(parts_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_);
      if (fd_ >= 0)
        return true;
      // File systems without unnamed files say so in several ways; any other failure (a missing
      // or closed folder) would fail the named file just the same.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;
    }
#else
    (void)kind;
#endif
    return claimName([this](const std::string& name) {
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
      return fd_ >= 0;
    });
  }

  int fd() const {
    return fd_;
  }

  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  // Gives an unnamed file its hidden name, through its still open descriptor.
  bool nameIt() {
    return !name_.empty() || linkIn(fd_);
  }

  // Puts the file at path under a name that must be new: an unnamed file is linked in there
  // directly, a named one linked there and its hidden name removed. Returns 0, or the errno of
  // the failure (EEXIST when a file has that name).
  int placeAsNew(const std::string& path) {
    if (name_.empty()) {
      const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
      return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
                 ? 0
                 : errno;
    }
    if (::link(name_.c_str(), path.c_str()) == 0) {
      ::unlink(name_.c_str());
      name_.clear();
      return 0;
    }
    int error = errno;
#ifdef RENAME_NOREPLACE
    // File systems without hard links may still rename without replacing.
    if (error != EEXIST) {
      if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        name_.clear();
        return 0;
      }
      error = errno;
    }
#endif
    return error;
  }

  // Renames the named, closed file over path.
  bool renameOver(const std::string& path) {
    if (::rename(name_.c_str(), path.c_str()) != 0)
      return false;
    name_.clear();  // nothing left to remove
    return true;
  }

 private:
  bool linkIn(int fd) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    return claimName([&procPath](const std::string& name) {
      return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
  }

  // Tries fresh hidden names until make creates a file under one (false with EEXIST when the
  // name is taken). Each name is registered for interrupt cleanup before it can exist, so no
  // moment goes unguarded.
  template <typename Make>
  bool claimName(Make make) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 64; ++attempt) {
      const std::string name = temporaryName(parts_, entropy);
      guard_.emplace(name.c_str());
      if (make(name)) {
        name_ = name;
        return true;
      }
      guard_.reset();
      if (errno != EEXIST)
        return false;
    }
    return false;
  }

  PathParts parts_;
  mode_t mode_;
  int fd_ = -1;
  std::string name_;  // the temporary file's name once it has one, until it is renamed
  std::optional<RegisteredTemporary> guard_;
};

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

// Starts the disk writing what has been written so far while the rest is made, so that the final
// fsync waits for less. Only a hint: the fsync still decides.
void startWriteback(int fd) {
#ifdef __linux__
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

void syncFolder(const PathParts& parts) {
  const int fd = ::open(folderName(parts).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the rename is already visible
    ::close(fd);
  }
}

}  // namespace

ReplaceStatus replaceFileWith(const std::string& path, std::span<const std::uint8_t> bytes,
                              const ReplaceControls& controls) {
  return replaceFileWith(
      path, [bytes](const ByteWriter& write) { return write(bytes); }, controls);
}

ReplaceStatus replaceFileWith(const std::string& path, const ContentProducer& produce,
                              const ReplaceControls& controls) {
  // A NUL byte would cut the name the system sees short: "a.dat\0.mid" would replace a.dat. The
  // length is the system's to judge (ENAMETOOLONG fails the create like any other cause).
  if (path.empty() || path.find('\0') != std::string::npos)
    return ReplaceStatus::cannotCreate;
  const PathParts parts = splitPath(path);
  if (parts.name.empty())
    return ReplaceStatus::cannotCreate;

  // An existing output must be a file that may be written: a folder or a read-only file is not
  // replaced (judged by its mode bits, so that it holds for the superuser too).
  struct stat existing {};
  if (controls.keepExisting && ::lstat(path.c_str(), &existing) == 0)
    return ReplaceStatus::alreadyExists;
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0)) {
    return ReplaceStatus::cannotCreate;
  }

  // The new file has its final rights from the start: the old file's, or a new file's.
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
  Temporary temporary(parts, mode);
  if (!temporary.create(controls.kind))
    return ReplaceStatus::cannotCreate;
  if (exists)
    ::fchmod(temporary.fd(), mode);  // exactly the old rights, whatever the umask took away

  // An exception from produce leaves through the destructors: the flush thread's first, then
  // temporary's, which removes the file.
  const int fd = temporary.fd();
  EarlyFlush earlyFlush(fd);
  const bool written = produce([fd, &earlyFlush](std::span<const std::uint8_t> bytes) {
                         if (!writeAll(fd, bytes))
                           return false;
                         startWriteback(fd);
                         earlyFlush.written(bytes.size());
                         return true;
                       }) &&
                       earlyFlush.finish() && ::fsync(fd) == 0;
  if (!written)
    return ReplaceStatus::cannotWrite;
  if (controls.beforeNaming)
    controls.beforeNaming();
  if (controls.keepExisting) {
    if (const int error = temporary.placeAsNew(path); error != 0)
      return error == EEXIST ? ReplaceStatus::alreadyExists : ReplaceStatus::cannotCreate;
    if (!temporary.close()) {
      ::unlink(path.c_str());  // ours: the name was new
      return ReplaceStatus::cannotWrite;
    }
    syncFolder(parts);
    return ReplaceStatus::replaced;
  }
  if (!temporary.nameIt())
    return ReplaceStatus::cannotCreate;
  if (!temporary.close())
    return ReplaceStatus::cannotWrite;
  if (!temporary.renameOver(path))
    return ReplaceStatus::cannotCreate;
  syncFolder(parts);
  return ReplaceStatus::replaced;
}

ReplaceStatus replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return replaceFileWith(path, bytes, ReplaceControls{});
}

ReplaceStatus replaceFile(const std::string& path, const ContentProducer& produce) {
  return replaceFileWith(path, produce, ReplaceControls{});
}

ReplaceStatus createNewFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  ReplaceControls controls;
  controls.keepExisting = true;
  return replaceFileWith(path, bytes, controls);
}

ReplaceStatus createNewFile(const std::string& path, const ContentProducer& produce) {
  ReplaceControls controls;
  controls.keepExisting = true;
  return replaceFileWith(path, produce, controls);
}

}  // namespace tessaline::platform
