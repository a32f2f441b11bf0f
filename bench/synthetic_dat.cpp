// Writes a synthetic DAT file for the whole-process measurements and the output checks:
//   tessaline_synthetic_dat voice|changing FRAMES OUT.dat [SEED]
// "voice" is the benchmarks' sung notes; "changing" sounds and moves every slot in every frame,
// the largest output per frame. Frames are generated and written in blocks, so files of any size
// take little memory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/synthetic_partials.h"

int main(int argc, char** argv) {
  using namespace tessaline::bench;
  if (argc < 4 || (std::string(argv[1]) != "voice" && std::string(argv[1]) != "changing")) {
    std::fprintf(stderr, "usage: %s voice|changing FRAMES OUT.dat [SEED]\n", argv[0]);
    return 2;
  }
  const bool changing = std::string(argv[1]) == "changing";
  const long long frames = std::atoll(argv[2]);
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1;
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || frames < 0) {
    std::perror(argv[3]);
    return 1;
  }
  constexpr long long kBlock = 1 << 22;  // one block for every file of the benchmarks
  for (long long first = 0; first < frames; first += kBlock) {
    const auto count = static_cast<std::int32_t>(std::min(kBlock, frames - first));
    const auto block = changing ? everySlotChanging(count, first, seed)
                                : syntheticPartials(count, seed + static_cast<unsigned>(first));
    if (std::fwrite(block.data(), sizeof block[0], block.size(), out) != block.size()) {
      std::perror(argv[3]);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
