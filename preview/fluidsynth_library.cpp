#include "preview/fluidsynth_library.h"

#include <dlfcn.h>

namespace tessaline {

std::string openFluidSynth(FluidSynthLibrary& library) {
  void* handle = dlopen(TESSALINE_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return "cannot load the synthesiser library " TESSALINE_FLUIDSYNTH_SONAME
           " (on Debian, install libfluidsynth3)";
#define TESSALINE_FLUIDSYNTH_FIND(name)                                     \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (library.name == nullptr)                                              \
    return "the synthesiser library " TESSALINE_FLUIDSYNTH_SONAME " has no " #name;
  TESSALINE_FLUIDSYNTH_FUNCTIONS(TESSALINE_FLUIDSYNTH_FIND)
#undef TESSALINE_FLUIDSYNTH_FIND
  return {};
}

}  // namespace tessaline
