#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaline::testing {

// Paths in tests are UTF-8 text, as the converter takes them; these turn them into the standard
// library's paths and back on every system (Windows would read a plain string in its ANSI code
// page).
std::filesystem::path fsPath(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

// A fresh folder for one test, removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool exists(const std::string& path);
void makeFolder(const std::string& path);
// Names of the entries of any folder, sorted.
std::vector<std::string> entriesOf(const std::string& folder);

}  // namespace tessaline::testing
