#include "preview/midi_render.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/input_file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/replace_file.h"
#include "preview/fluidsynth_library.h"

namespace tessaline {
namespace {

// Collects FluidSynth's error and warning texts during one render, so that they reach the user in
// our own message instead of on the terminal. The log hooks are FluidSynth's global ones: they are
// put back as they were when the render ends.
class LogCapture {
 public:
  explicit LogCapture(const FluidSynthLibrary& fluid) : fluid_(fluid) {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
      previous_[level] = fluid_.fluid_set_log_function(level, &LogCapture::collect, this);
  }
  ~LogCapture() {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
      fluid_.fluid_set_log_function(level, previous_[level], nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The first error reported, or empty.
  const std::string& firstError() const { return firstError_; }

 private:
  static void collect(int level, const char* message, void* data) {
    auto* self = static_cast<LogCapture*>(data);
    if (level <= FLUID_ERR && self->firstError_.empty() && message != nullptr)
      self->firstError_ = message;
  }

  const FluidSynthLibrary& fluid_;
  fluid_log_function_t previous_[LAST_LOG_LEVEL] = {};
  std::string firstError_;
};

// A FluidSynth object with the library's own delete function.
template <typename T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

// Hands every event of the file to the synthesiser; with endReleaseAtNextNote, a Note On first
// ends whatever still sounds in its channel: in a converted file that is only the note released at
// the same tick.
struct Playback {
  const FluidSynthLibrary& fluid;
  fluid_synth_t* synth;
  bool endReleaseAtNextNote;

  static int handle(void* data, fluid_midi_event_t* event) {
    const auto* self = static_cast<const Playback*>(data);
    const auto& fluid = self->fluid;
    const bool noteOn = fluid.fluid_midi_event_get_type(event) == 0x90 &&
                        fluid.fluid_midi_event_get_velocity(event) > 0;
    if (noteOn && self->endReleaseAtNextNote)
      fluid.fluid_synth_all_sounds_off(self->synth, fluid.fluid_midi_event_get_channel(event));
    return fluid.fluid_synth_handle_midi_event(self->synth, event);
  }
};

// A private folder beside the output for the renderer's file: on the output's own disk, so that a
// full temporary folder elsewhere does not matter, and the copy into place stays on one disk. The
// renderer creates its file by name, following links; inside a folder of mode 0700 no one else can
// put a link or a file of their own under that name first.
std::filesystem::path makePrivateFolderBeside(const std::string& output) {
  const auto slash = output.find_last_of('/');
  std::string pattern = (slash == std::string::npos ? std::string() : output.substr(0, slash + 1)) +
                        ".tessaline-render-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern;
}

std::string withReason(std::string message, const LogCapture& log) {
  if (!log.firstError().empty())
    message += " (" + log.firstError() + ")";
  return message;
}

// Copies the file at path into the output, block by block.
platform::ReplaceStatus copyInto(const std::string& output, const std::string& path,
                                 bool& readFailed) {
  platform::InputFile file;
  if (file.open(path) != platform::OpenStatus::opened) {
    readFailed = true;
    return platform::ReplaceStatus::cannotWrite;
  }
  const auto size = file.size();
  if (!size) {
    readFailed = true;
    return platform::ReplaceStatus::cannotWrite;
  }
  return platform::replaceFile(output, [&](const platform::ByteWriter& write) {
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    for (std::int64_t left = *size; left > 0;) {
      const auto wanted = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
      if (file.read(block.data(), wanted) != wanted) {
        readFailed = true;
        return false;
      }
      if (!write(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(wanted))))
        return false;
      left -= wanted;
    }
    return true;
  });
}

// Plays the request into the file at temporary; returns an error text or empty.
std::string renderTo(const FluidSynthLibrary& fluid, const RenderRequest& request,
                     const std::string& temporary, LogCapture& log) {
  Owned<fluid_settings_t> settings(fluid.new_fluid_settings(), fluid.delete_fluid_settings);
  if (!settings)
    return "cannot start the synthesiser";
  fluid.fluid_settings_setstr(settings.get(), "audio.file.name", temporary.c_str());
  fluid.fluid_settings_setstr(settings.get(), "audio.file.type", "wav");
  fluid.fluid_settings_setstr(settings.get(), "audio.file.format", "s16");
  fluid.fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
  fluid.fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
  fluid.fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
  fluid.fluid_settings_setint(settings.get(), "synth.lock-memory", 0);
  fluid.fluid_settings_setnum(settings.get(), "synth.sample-rate", request.sampleRate);

  Owned<fluid_synth_t> synth(fluid.new_fluid_synth(settings.get()), fluid.delete_fluid_synth);
  if (!synth)
    return withReason("cannot start the synthesiser", log);
  // Only SoundFont files reach the loader: other formats go to a library that reports on the
  // terminal itself.
  if (!fluid.fluid_is_soundfont(request.soundFontPath.c_str()))
    return "cannot load the SoundFont '" + request.soundFontPath + "' (not a SoundFont 2 file)";
  if (fluid.fluid_synth_sfload(synth.get(), request.soundFontPath.c_str(), 1) == FLUID_FAILED)
    return withReason("cannot load the SoundFont '" + request.soundFontPath + "'", log);
  Owned<fluid_player_t> player(fluid.new_fluid_player(synth.get()), fluid.delete_fluid_player);
  if (!player || fluid.fluid_player_add_mem(player.get(), request.midi.data(),
                                            request.midi.size()) != FLUID_OK)
    return withReason("cannot read the MIDI file", log);
  Owned<fluid_file_renderer_t> renderer(fluid.new_fluid_file_renderer(synth.get()),
                                        fluid.delete_fluid_file_renderer);
  if (!renderer)
    return withReason("cannot write the WAV file", log);
  Playback playback{fluid, synth.get(), request.endReleaseAtNextNote};
  fluid.fluid_player_set_playback_callback(player.get(), &Playback::handle, &playback);
  if (fluid.fluid_player_play(player.get()) != FLUID_OK)
    return withReason("cannot play the MIDI file", log);

  long block = 0;
  while (fluid.fluid_player_get_status(player.get()) == FLUID_PLAYER_PLAYING) {
    if (fluid.fluid_file_renderer_process_block(renderer.get()) != FLUID_OK)
      return withReason("cannot write the WAV file", log);
    // The player knows the file's length once it has loaded it, after the first block.
    if (request.progress && ++block % 2048 == 0) {
      const int total = fluid.fluid_player_get_total_ticks(player.get());
      if (total > 0)
        request.progress(static_cast<double>(fluid.fluid_player_get_current_tick(player.get())) /
                         total);
    }
  }
  // The player stops at its last event; the releases go on until every voice is silent.
  int periodSize = 64;
  fluid.fluid_settings_getint(settings.get(), "audio.period-size", &periodSize);
  const auto maxTailBlocks =
      static_cast<long>(kMaxTailSeconds * request.sampleRate / (periodSize > 0 ? periodSize : 64));
  for (long tail = 0;
       tail < maxTailBlocks && fluid.fluid_synth_get_active_voice_count(synth.get()) > 0; ++tail) {
    if (fluid.fluid_file_renderer_process_block(renderer.get()) != FLUID_OK)
      return withReason("cannot write the WAV file", log);
  }
  if (request.progress)
    request.progress(1.0);
  return {};
}

}  // namespace

std::string renderMidi(const RenderRequest& request) {
  std::error_code missing;
  if (!std::filesystem::exists(request.soundFontPath, missing))
    return "cannot load the SoundFont '" + request.soundFontPath + "' (no such file)";
  const std::filesystem::path folder = makePrivateFolderBeside(request.wavPath);
  if (folder.empty())
    return "cannot write '" + request.wavPath + "'";
  const std::filesystem::path temporary = folder / "render.wav";
  // An interrupt during the render removes the renderer's file and its folder too.
  const platform::RegisteredTemporary registeredFolder(folder.c_str());
  const platform::RegisteredTemporary registeredFile(temporary.c_str());
  FluidSynthLibrary fluid;
  std::string error = openFluidSynth(fluid);
  if (error.empty()) {
    LogCapture log(fluid);
    error = renderTo(fluid, request, temporary.string(), log);
  }  // the renderer has closed its file here
  if (error.empty()) {
    bool readFailed = false;
    if (copyInto(request.wavPath, temporary.string(), readFailed) !=
        platform::ReplaceStatus::replaced)
      error = readFailed ? "cannot read the rendered audio back"
                         : "cannot write '" + request.wavPath + "'";
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  std::filesystem::remove(folder, ignored);
  return error;
}

}  // namespace tessaline
