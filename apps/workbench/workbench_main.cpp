/*
 * Runs the workbench from its arguments to its exit status. Usage errors, help, version and a bad
 * file are settled first, before anything is created. Then come the interrupt handlers, a private
 * temporary folder, a session on that folder and a server on that session. The main thread only
 * polls for an interrupt or the last page's closing, then stops the server and removes the folder.
 */
#include "apps/workbench/workbench_main.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "apps/workbench/system.h"
#include "command_line/option_scanner.h"
#include "workbench/server.h"
#include "workbench/session.h"

namespace tessaline::workbench {
namespace {

constexpr std::string_view kUsage =
    "Usage: tessaline-workbench [--no-browser] [FILE]\n"
    "Opens a page in the default browser to hear, see and try conversions of a recording or a\n"
    "DAT file, and to save the MIDI file. The program serves the page on this computer only\n"
    "(127.0.0.1 and ::1) and ends when its last page is closed, or on Ctrl-C.\n"
    "\n"
    "  --no-browser   print the page's address instead of opening it\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "FILE, a recording or a DAT file (any name ending in \"dat\"), opens with the page; its\n"
    "outputs can then be saved beside it.\n"
    "Exit status: 0 ended as asked, 1 could not start, 2 a usage error.\n";

// Going through u8string makes the path read the bytes as UTF-8; on Windows a plain string would
// be read in the active code page.
std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A folder of our own under the system's temporary folder, readable by this user alone.
std::optional<std::filesystem::path> makeTemporaryFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error)
    return std::nullopt;
  // create_directory returns false when the name is already taken, so each attempt draws a fresh
  // token; after 16 failures the caller gets nothing.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string token = makeToken();
    if (token.empty())
      return std::nullopt;
    const std::filesystem::path folder = base / ("tessaline-workbench-" + token.substr(0, 12));
    if (std::filesystem::create_directory(folder, error)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      return folder;
    }
  }
  return std::nullopt;
}

}  // namespace

int runWorkbench(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  constexpr KnownOption kOptions[] = {{"--help", OptionValue::none},
                                      {"--version", OptionValue::none},
                                      {"--no-browser", OptionValue::none}};
  const ScannedArguments scanned = scanArguments(arguments, kOptions);
  if (scanned.usageError || scanned.files.size() > 1) {
    err << "tessaline-workbench: " << scanned.usageError.value_or("one file at most")
        << "\nTry 'tessaline-workbench --help'.\n";
    return 2;
  }
  bool openBrowser = true;
  for (const ScannedOption& option : scanned.options) {
    // Help and version return before the file is looked at, so --help beside a missing file still
    // gives 0.
    if (option.name == "--help") {
      out << kUsage;
      return 0;
    }
    if (option.name == "--version") {
      out << "tessaline-workbench " << TESSALINE_VERSION << "\n";
      return 0;
    }
    openBrowser = false;  // --no-browser
  }
  std::optional<std::string> file;
  if (!scanned.files.empty())
    file = scanned.files.front();
  if (file) {
    std::error_code error;
    // The error_code overloads return false instead of throwing. The second lookup only picks the
    // message: a directory gives "not a file", a missing path "file not found".
    if (!std::filesystem::is_regular_file(fromUtf8(*file), error)) {
      err << *file << ": "
          << (std::filesystem::exists(fromUtf8(*file), error) ? "not a file" : "file not found")
          << "\n";
      return 1;
    }
  }

  // Must precede the folder: a Ctrl-C with the default action would end the process and leave the
  // folder behind.
  catchInterrupts();
  const auto folder = makeTemporaryFolder();
  if (!folder) {
    err << "tessaline-workbench: cannot make a temporary folder\n";
    return 1;
  }
  int status = 0;
  {
    // This block destroys the server, then the session it was given, before the folder under them
    // is removed.
    Session session(*folder);
    if (file)
      session.openUserFile(*file);
    Server server(session);
    if (const std::string problem = server.start(); !problem.empty()) {
      err << "tessaline-workbench: " << problem << "\n";
      status = 1;
    } else {
      const std::string address = server.entryAddress();
      if (!openBrowser) {
        out << address << "\n" << std::flush;
      } else if (const std::string problem = openInBrowser(address); !problem.empty()) {
        // Not fatal: the server keeps running and the user can open the address by hand.
        err << "tessaline-workbench: " << problem << "; open " << address << "\n";
      }
      // The handlers only set a flag, so an interrupt is noticed at the next 100 ms check.
      while (!interrupted() && !server.pagesGone())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      server.stop();
    }
  }
  std::error_code ignored;
  // A failed removal does not change the exit status.
  std::filesystem::remove_all(*folder, ignored);
  return status;
}

}  // namespace tessaline::workbench
