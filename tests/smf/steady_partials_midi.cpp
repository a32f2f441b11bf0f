// Writes a MIDI file whose channel tracks come from the frame event stream alone, for playing on a
// real synthesiser: partial k holds frequency field FIELD_k at full amplitude in channel k over
// every frame, and its note NOTE_k starts at frame 0. The notes are placed by hand, so what is
// heard depends on nothing but the stream and the file layout. Built-in timing (tempo 120, time
// base 480, frame 0 at tick 1920).
//
// Usage: steady_partials_midi OUT.mid FRAMES FIELD:NOTE [FIELD:NOTE ...]   (1 to 8 partials)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "smf/channel_events.h"
#include "smf/smf_file_writer.h"
#include "smf/smf_layout.h"

int main(int argc, char** argv) {
  using namespace tessaline;
  if (argc < 4 || argc > 3 + kSlotsPerFrame) {
    std::fprintf(stderr, "usage: %s OUT.mid FRAMES FIELD:NOTE [FIELD:NOTE ...]\n", argv[0]);
    return 2;
  }
  const int partials = argc - 3;
  const int frameCount = std::atoi(argv[2]);
  if (frameCount < 1 || frameCount > 100000) {
    std::fprintf(stderr, "FRAMES must be 1 to 100000\n");
    return 2;
  }
  constexpr std::int32_t kAmplitude = 1000000;

  std::vector<AnalysisFrame> frames(static_cast<std::size_t>(frameCount) +
                                    kFrameTablePadding / kFrameBytes);
  NoteStartMatrix noteStarts;
  noteStarts.reset(static_cast<std::size_t>(frameCount));
  for (int k = 0; k < partials; ++k) {
    const std::string pair = argv[3 + k];
    const auto colon = pair.find(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "expected FIELD:NOTE, got '%s'\n", pair.c_str());
      return 2;
    }
    const auto field = static_cast<std::int32_t>(std::atol(pair.substr(0, colon).c_str()));
    const int note = std::atoi(pair.substr(colon + 1).c_str());
    const auto slot = static_cast<std::size_t>(k);
    for (int f = 0; f < frameCount; ++f)
      frames[static_cast<std::size_t>(f)].slots[slot] = PartialEntry{kAmplitude, field};
    noteStarts[0][slot] = note;
  }

  BendGainTable bendGains;
  bendGains.build();
  const SmfLayout layout{partials, 100, 120.0, 480, 1920};
  ChannelStreamContext stream{FrameTable{frames.data(), frameCount},
                              kAmplitude,
                              noteStarts,
                              MidiDevice::vornalyte,
                              layout.tempo,
                              layout.timeBase,
                              bendGains};
  SmfImage image;
  buildSmfImage(image, layout, [&stream](int channel, SmfImage& into, std::int64_t pendingTicks) {
    return writeChannelEvents(stream, channel, into, pendingTicks);
  });
  const std::string error = writeSmfFile(argv[1], image.bytes());
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
