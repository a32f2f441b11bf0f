#include "preview/fluidsynth_library.h"

#include <dlfcn.h>

namespace tessaline {

std::string openFluidSynth(FluidSynthLibrary& library) {
  void* handle = dlopen(TESSALINE_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader's own words tell a missing library from one that could not be mapped (a memory
    // limit) or that lacks a library of its own.
    const char* reason = dlerror();
    return std::string("cannot load the synthesiser library " TESSALINE_FLUIDSYNTH_SONAME " (") +
           (reason != nullptr ? reason : "no reason given") +
           "; on Debian, libfluidsynth3 provides it)";
  }
#define TESSALINE_FLUIDSYNTH_FIND(name)                                     \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (library.name == nullptr)                                              \
    return "the synthesiser library " TESSALINE_FLUIDSYNTH_SONAME " has no " #name;
  TESSALINE_FLUIDSYNTH_FUNCTIONS(TESSALINE_FLUIDSYNTH_FIND)
#undef TESSALINE_FLUIDSYNTH_FIND
  return {};
}

}  // namespace tessaline
