#include "analyser/dat_name.h"

namespace tessaline {

std::string defaultDatPath(const std::string& audioPath) {
#ifdef _WIN32
  // A name there follows a backslash too, or the colon of a drive ("C:take.wav").
  const auto slash = audioPath.find_last_of("/\\:");
#else
  const auto slash = audioPath.find_last_of('/');
#endif
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = audioPath.find_last_of('.');
  // A leading dot names a hidden file; it is no extension.
  if (dot == std::string::npos || dot <= nameStart)
    return audioPath + ".dat";
  return audioPath.substr(0, dot) + ".dat";
}

}  // namespace tessaline
