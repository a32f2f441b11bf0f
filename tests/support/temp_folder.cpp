/*
 * Creates and removes folders for tests, and reads, writes and lists the files in them. Paths are
 * kept as UTF-8 strings; fsPath and utf8Of convert them where they meet the standard library.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tessaline::testing {

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TempFolder::TempFolder() {
  // A new folder under a random name: create_directory tells whether it was there before.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device entropy;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = base / ("tessaline-test-" + std::to_string(entropy()));
    // A result of false means that the folder already existed, so another name is tried; other
    // failures throw.
    if (std::filesystem::create_directory(candidate))
      path_ = utf8Of(candidate);
  }
  if (path_.empty())
    throw std::runtime_error("no temporary folder could be created");
}

TempFolder::~TempFolder() {
  // A destructor must not throw, so errors land here and the cleanup goes on as far as it can.
  std::error_code ignored;
  // Give back write rights that a test took away, so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(fsPath(path_), ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Rights are restored before the iterator moves on, since the step forward is what opens this
    // folder.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(fsPath(path_), ignored);
}

std::vector<std::string> TempFolder::entries() const {
  return entriesOf(path_);
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder))) {
    names.push_back(utf8Of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  // A file that cannot be opened yields an empty vector, just as an empty file does.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Binary mode keeps Windows from turning each 0x0A into 0x0D 0x0A.
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
  return std::filesystem::exists(fsPath(path));
}

void makeFolder(const std::string& path) {
  // Makes one level only, so the parent folder must exist.
  std::filesystem::create_directory(fsPath(path));
}

}  // namespace tessaline::testing
