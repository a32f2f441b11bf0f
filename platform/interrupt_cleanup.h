#pragma once

namespace tessaline::platform {

// Makes an interrupt remove the temporary output files being written before the process ends as
// the interrupt would end it, so an interrupted conversion leaves nothing behind. For programs,
// once at start.
// - POSIX: SIGINT, SIGTERM and SIGHUP; the process then ends with that signal. A signal the
//   process ignores (nohup) stays ignored.
// - Windows: a console's Ctrl-C, Ctrl-Break or closing, after which the system ends the process.
void removeTemporariesOnInterrupt();

// The registry the handler reads. A name is registered while a named temporary file, or an empty
// private folder made for one, exists.
// Returns a slot for forgetTemporary, or -1 when the name cannot be registered (too long, or every
// slot taken), in which case the file is left to the caller's own cleanup.
int registerTemporary(const char* path);
#ifdef _WIN32
int registerTemporary(const wchar_t* path);  // the name as the file layer opened it
#endif
void forgetTemporary(int slot);

// A name registered for as long as this object lives; a name that could not be registered is
// simply left to the owner's own cleanup.
class RegisteredTemporary {
 public:
  explicit RegisteredTemporary(const char* path) : slot_(registerTemporary(path)) {}
#ifdef _WIN32
  explicit RegisteredTemporary(const wchar_t* path) : slot_(registerTemporary(path)) {}
#endif
  ~RegisteredTemporary() {
    forgetTemporary(slot_);
  }
  RegisteredTemporary(const RegisteredTemporary&) = delete;
  RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;

 private:
  int slot_;
};

// What the handler does before the process ends: removes every registered file, then every
// registered folder that is empty by then. Only calls that are safe in a signal handler.
void removeRegisteredTemporaries();

}  // namespace tessaline::platform
