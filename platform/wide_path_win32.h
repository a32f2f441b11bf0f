#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tessaline::platform {

// Paths of this many UTF-16 units or more are refused without asking the system, as its own file
// functions refuse them: the classic Windows path limit, counted in the units the system counts.
// (POSIX systems judge every length themselves.)
inline constexpr std::size_t kMaxPathUnits = 260;

// The name the system is asked about for a UTF-8 path, or nothing when the system must not be
// asked at all: an empty path, a NUL inside (it would cut the name short of the one that was
// checked), bytes that are not valid UTF-8, or kMaxPathUnits UTF-16 units or more.
std::optional<std::wstring> widePath(const std::string& path);

// The extended-length form ("\\?\C:\...", "\\?\UNC\server\share\...") of a full path, which the
// system takes at any length. A path already in a "\\?\" or "\\.\" form stays as it is.
std::wstring extendedLengthForm(const std::wstring& fullPath);

// How to name a file that the program makes up itself (the temporary file beside an output) so
// that its length never makes it fail where the user's own name would not: the full path while
// that is shorter than kMaxPathUnits, else its extended-length form.
std::wstring unlimitedPath(const std::wstring& path);

}  // namespace tessaline::platform
