#pragma once

#include <string>

namespace tessaline::workbench {

// The program's few calls to the system, one implementation per system family.

// Opens address in the user's default browser (xdg-open; ShellExecuteW on Windows), without a
// shell in between. Returns the reason it could not, or empty.
std::string openInBrowser(const std::string& address);

// From now on Ctrl-C (SIGINT, SIGTERM, SIGHUP; on Windows the console's Ctrl-C, Ctrl-Break and
// close) asks the program to end, which interrupted() then says, instead of ending it on the spot:
// the program still stops its work and removes its temporary folder. A page that goes away while
// the program writes to it must not end the process either (SIGPIPE).
void catchInterrupts();
bool interrupted();

}  // namespace tessaline::workbench
