// Writes the preview's sine SoundFont to the path given: run at build time.
#include <iostream>

#include "platform/replace_file.h"
#include "preview/sine_soundfont.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tessaline-make-soundfont OUTPUT.sf2\n";
    return 2;
  }
  const auto bytes = tessaline::sineSoundFont();
  if (tessaline::platform::replaceFile(argv[1], bytes) !=
      tessaline::platform::ReplaceStatus::replaced) {
    std::cerr << argv[1] << ": cannot write the SoundFont\n";
    return 1;
  }
  return 0;
}
