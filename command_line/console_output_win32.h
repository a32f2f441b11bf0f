#pragma once

#include <windows.h>

#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline {

// The length of the longest prefix of text that ends on a whole UTF-8 sequence: what can be
// converted now, while the rest waits for the bytes that complete it. Bytes that can never begin
// or continue a sequence count as whole (the conversion shows them as replacement characters).
std::size_t wholeUtf8Prefix(std::string_view text);

// The program's arguments after its name, in UTF-8, from the wide command line: the narrow argv
// is in the console's code page, which cannot hold every name.
std::vector<std::string> utf8Arguments();

// A standard output or error stream that speaks UTF-8. On a console the text goes through
// WriteConsoleW, which shows every character whatever the console's code page; redirected to a
// file or a pipe, the UTF-8 bytes go out unchanged. Output is buffered until a flush or a full
// buffer; a failed write sets the stream's error state.
class Utf8StandardStream : public std::streambuf {
 public:
  explicit Utf8StandardStream(DWORD standardHandle);
  ~Utf8StandardStream() override;
  Utf8StandardStream(const Utf8StandardStream&) = delete;
  Utf8StandardStream& operator=(const Utf8StandardStream&) = delete;

  bool isConsole() const { return console_; }
  // Asks a console to act on terminal sequences (a line erased in place); false when this is no
  // console or the console cannot.
  bool showsTerminalSequences();

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  bool flushWhole(bool everything);
  bool writeBytes(std::string_view bytes);
  bool writeConsole(std::string_view text);

  HANDLE handle_;
  bool console_;
  std::string pending_;
};

}  // namespace tessaline
