/*
 * Carries text between Windows and a program that works in UTF-8: the wide command line comes in
 * as UTF-8 arguments, and stream output goes out through a byte buffer. Bytes collect in pending_;
 * once it reaches kBufferBytes the whole sequences leave and a cut one stays, while a flush or the
 * destructor sends everything. The constructor's test of the handle decides whether text is
 * converted to UTF-16 for a console or written as bytes.
 */
#include "command_line/console_output_win32.h"

// shellapi.h builds on windows.h, which the header includes.
#include <shellapi.h>

#include <algorithm>

namespace tessaline {
namespace {

constexpr std::size_t kBufferBytes = 4096;

// How many bytes the sequence that starts with this lead byte has, or 0 when it is no lead byte.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  // Continuation bytes, and C0, C1 and F5 upwards, which UTF-8 never uses, end here.
  return 0;
}

}  // namespace

std::size_t wholeUtf8Prefix(std::string_view text) {
  // Only the last three bytes can belong to an unfinished sequence.
  const std::size_t from = text.size() > 3 ? text.size() - 3 : 0;
  // start stays one past the byte examined, so the unsigned count never has to pass below zero.
  for (std::size_t start = text.size(); start > from; --start) {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    if ((byte & 0xC0) == 0x80)
      continue;  // a continuation byte: look further back for its lead
    const std::size_t length = sequenceLength(byte);
    const std::size_t have = text.size() - (start - 1);
    // For "abc" followed by E2 82, the lead E2 needs 3 bytes and has 2, so the prefix ends at 3. A
    // byte that is no lead has length 0 and never holds text back.
    return length > have ? start - 1 : text.size();
  }
  // Reached for empty text or when the last three bytes are all continuations, which no lead could
  // still be waiting to extend.
  return text.size();
}

std::vector<std::string> utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) {
      // The length -1 makes the count include the terminating NUL, hence bytes - 1 below; an empty
      // argument gives 1 and stays an empty string.
      const int bytes =
          ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
      if (bytes > 1) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), bytes, nullptr, nullptr);
      }
      arguments.push_back(std::move(utf8));
    }
    ::LocalFree(wide);
  }
  return arguments;
}

Utf8StandardStream::Utf8StandardStream(DWORD standardHandle)
    : handle_(::GetStdHandle(standardHandle)) {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, which is what tells a console from a redirected
  // handle.
  console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
             ::GetConsoleMode(handle_, &mode) != 0;
  pending_.reserve(kBufferBytes);
}

bool Utf8StandardStream::showsTerminalSequences() {
  DWORD mode = 0;
  if (!console_ || ::GetConsoleMode(handle_, &mode) == 0)
    return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(handle_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

Utf8StandardStream::~Utf8StandardStream() {
  flushWhole(true);
}

Utf8StandardStream::int_type Utf8StandardStream::overflow(int_type byte) {
  // An eof argument carries no character and only asks for a flush; not_eof turns it into a value
  // that means success.
  if (traits_type::eq_int_type(byte, traits_type::eof()))
    return sync() == 0 ? traits_type::not_eof(byte) : traits_type::eof();
  // No put area is ever set, so each character written singly arrives here.
  pending_.push_back(traits_type::to_char_type(byte));
  if (pending_.size() >= kBufferBytes && !flushWhole(false))
    return traits_type::eof();
  return byte;
}

std::streamsize Utf8StandardStream::xsputn(const char* bytes, std::streamsize count) {
  pending_.append(bytes, static_cast<std::size_t>(count));
  if (pending_.size() >= kBufferBytes && !flushWhole(false))
    return 0;
  return count;
}

int Utf8StandardStream::sync() {
  return flushWhole(true) ? 0 : -1;
}

bool Utf8StandardStream::flushWhole(bool everything) {
  // An unfinished sequence waits for its last bytes unless everything must go now.
  const std::size_t ready = everything ? pending_.size() : wholeUtf8Prefix(pending_);
  const std::string_view out(pending_.data(), ready);
  const bool written = console_ ? writeConsole(out) : writeBytes(out);
  // The bytes leave the buffer even when the write failed, so they are not tried again at the next
  // flush.
  pending_.erase(0, ready);
  return written;
}

bool Utf8StandardStream::writeBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (::WriteFile(handle_, bytes.data(), chunk, &wrote, nullptr) == 0 || wrote == 0)
      return false;
    // WriteFile may take fewer bytes than offered, so the loop goes on with the rest.
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool Utf8StandardStream::writeConsole(std::string_view text) {
  if (text.empty())
    return true;
  const int bytes = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30));
  // Without a buffer this call only counts the UTF-16 units the text needs.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0)
    return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    DWORD wrote = 0;
    std::size_t chunk = std::min<std::size_t>(rest.size(), 8192);
    if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1]))
      --chunk;  // a pair goes out whole
    if (::WriteConsoleW(handle_, rest.data(), static_cast<DWORD>(chunk), &wrote, nullptr) == 0 ||
        wrote == 0)
      return false;
    rest.remove_prefix(wrote);
  }
  return bytes == static_cast<int>(text.size()) || writeConsole(text.substr(bytes));
}

}  // namespace tessaline
