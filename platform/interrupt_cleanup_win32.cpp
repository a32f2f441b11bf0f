#include "platform/interrupt_cleanup.h"

namespace tessaline::platform {

// Windows ends a console program on Ctrl-C without signals of this kind; the temporary file is
// removed by the code that made it wherever it gets the chance.
void removeTemporariesOnInterrupt() {}
int registerTemporary(const char*) {
  return -1;
}
void forgetTemporary(int) {}

}  // namespace tessaline::platform
