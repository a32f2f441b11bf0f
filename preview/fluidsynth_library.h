#pragma once

#include <fluidsynth.h>

#include <string>

namespace tessaline {

// The FluidSynth functions a render uses.
#define TESSALINE_FLUIDSYNTH_FUNCTIONS(X) \
  X(new_fluid_settings)                   \
  X(delete_fluid_settings)                \
  X(fluid_settings_setstr)                \
  X(fluid_settings_setint)                \
  X(fluid_settings_setnum)                \
  X(fluid_settings_getint)                \
  X(fluid_set_log_function)               \
  X(new_fluid_synth)                      \
  X(delete_fluid_synth)                   \
  X(fluid_is_soundfont)                   \
  X(fluid_synth_sfload)                   \
  X(fluid_synth_all_sounds_off)           \
  X(fluid_synth_handle_midi_event)        \
  X(fluid_synth_get_active_voice_count)   \
  X(fluid_midi_event_get_type)            \
  X(fluid_midi_event_get_channel)         \
  X(fluid_midi_event_get_velocity)        \
  X(new_fluid_player)                     \
  X(delete_fluid_player)                  \
  X(fluid_player_add_mem)                 \
  X(fluid_player_set_playback_callback)   \
  X(fluid_player_play)                    \
  X(fluid_player_get_status)              \
  X(fluid_player_get_current_tick)        \
  X(fluid_player_get_total_ticks)         \
  X(new_fluid_file_renderer)              \
  X(delete_fluid_file_renderer)           \
  X(fluid_file_renderer_process_block)

// FluidSynth, opened when a render first needs it rather than linked: linking would load its
// sixty-odd libraries (audio servers, GLib and more) into every run of the converter, some 20 ms
// before main() even when nothing is rendered. Each member has the name and type of the function.
struct FluidSynthLibrary {
#define TESSALINE_FLUIDSYNTH_MEMBER(name) decltype(&::name) name = nullptr;
  TESSALINE_FLUIDSYNTH_FUNCTIONS(TESSALINE_FLUIDSYNTH_MEMBER)
#undef TESSALINE_FLUIDSYNTH_MEMBER
};

// Opens the library and finds every function; returns an empty text, or what is missing. The
// library stays loaded for the rest of the process, as a linked one would: unloading it and GLib
// behind it is not safe.
std::string openFluidSynth(FluidSynthLibrary& library);

}  // namespace tessaline
