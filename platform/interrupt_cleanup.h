#pragma once

namespace tessaline::platform {

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary output files being written before the
// process ends with that signal, so an interrupted conversion leaves nothing behind. For programs,
// once at start; a signal the process ignores (nohup) stays ignored. Does nothing where the system
// has no such signals.
void removeTemporariesOnInterrupt();

// The registry the handler reads. A name is registered while a named temporary file, or an empty
// private folder made for one, exists.
// Returns a slot for forgetTemporary, or -1 when the name cannot be registered (too long, or every
// slot taken), in which case the file is left to the caller's own cleanup.
int registerTemporary(const char* path);
void forgetTemporary(int slot);

}  // namespace tessaline::platform
