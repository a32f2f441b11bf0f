// Runs the whole conversion in memory on arbitrary bytes and insists on a refusal message or a
// well-formed Standard MIDI File, the same bytes with two threads and overlaps as on one thread
// without them.
//
// Input layout: byte 0 voices, byte 1 channels, byte 2 pitch sort (bit 0) and device (bits 1-2),
// bytes 3-5 the lengths of the tempo, time base and start time texts, then those texts, then the
// DAT file's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "convert/conversion.h"
#include "frames/dat_reader.h"
#include "tests/support/smf_checker.h"

namespace {

using namespace tessaline;

void fail(const std::string& what) {
  std::fprintf(stderr, "conversion_fuzzer: %s\n", what.c_str());
  std::abort();
}

std::string takeText(std::span<const std::uint8_t>& input, std::size_t length) {
  length = std::min(length, input.size());
  std::string text(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
  input = input.subspan(length);
  return text;
}

bool isRefusalMessage(const std::string& message) {
  return message == kMsgChannelsBelowVoices || message == kMsgTempoRange ||
         message == kMsgTimeBaseRange || message == kMsgStartTimeTooEarly;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6)
    return 0;
  std::span<const std::uint8_t> input(data, size);
  DialogState controls =
      DialogState::withChoices(4 + input[0] % 3, 4 + input[1] % 5,
                               static_cast<MidiDevice>((input[2] >> 1) % 4), (input[2] & 1) != 0);
  const std::size_t tempoLength = input[3] % 16, timeBaseLength = input[4] % 12,
                    startLength = input[5] % 16;
  input = input.subspan(6);
  controls.tempoText = takeText(input, tempoLength);
  controls.timeBaseText = takeText(input, timeBaseLength);
  controls.startTimeText = takeText(input, startLength);
  controls.pathText = "fuzz.dat";

  auto checked = readSettings(controls);
  if (const auto* refusal = std::get_if<SettingsRefusal>(&checked)) {
    if (!isRefusalMessage(refusal->message))
      fail("unexpected refusal: " + refusal->message);
    return 0;
  }
  const auto& settings = std::get<ConversionSettings>(checked);

  // Reused between inputs, as between conversions.
  static ConversionWorkspace workspace;
  static ConversionWorkspace plain(parallel::Threads::one, OverlapSchedule(false));
  const DatSource source = DatSource::memory(input);
  const std::string error = convert(workspace, settings, source, SmfSink::memory());
  if (!error.empty())
    fail("conversion failed: " + error);
  const std::string problem = testing::checkSmf(workspace.image.bytes(), settings.channels + 1);
  if (!problem.empty())
    fail("malformed file: " + problem);
  if (convert(plain, settings, source, SmfSink::memory()) != "" ||
      !std::ranges::equal(plain.image.bytes(), workspace.image.bytes()))
    fail("one thread without overlaps gives other bytes");
  return 0;
}
