#include "plot/conversion_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "notes/device_profile.h"
#include "notes/level_curve.h"
#include "report/report_format.h"

namespace tessaline {
namespace {

constexpr double kWidth = 1250.0;
constexpr double kHeight = 720.0;
constexpr double kLeft = 64.0;
constexpr double kRight = 990.0;  // the legend lies beyond
constexpr double kTop = 48.0;
constexpr double kBottom = 670.0;
constexpr double kFrameSeconds = 1.0 / 60.0;
// Levels below this many dB under the loudest partial are drawn at the faintest stroke.
constexpr double kFaintestDb = -48.0;

constexpr std::array<std::string_view, 8> kChannelColours{
    "#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

double semitonesOf(double hertz) {
  return 69.0 + 12.0 * std::log2(hertz / 440.0);
}

std::string noteName(int note) {
  static constexpr std::array<std::string_view, 12> kNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
  const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
  return std::string(kNames[static_cast<std::size_t>(((note % 12) + 12) % 12)]) +
         std::to_string(octave);
}

class Canvas {
 public:
  Canvas(double seconds, double lowSemitone, double highSemitone)
      : seconds_(std::max(seconds, 0.1)), low_(lowSemitone), high_(highSemitone) {}

  double x(double seconds) const { return kLeft + seconds / seconds_ * (kRight - kLeft); }
  double y(double semitone) const {
    return kBottom - (semitone - low_) / (high_ - low_) * (kBottom - kTop);
  }
  double frameX(int frame) const { return x(frame * kFrameSeconds); }
  double frameCentreX(int frame) const { return x((frame + 0.5) * kFrameSeconds); }
  double seconds() const { return seconds_; }
  double low() const { return low_; }
  double high() const { return high_; }

  std::string svg;

 private:
  double seconds_, low_, high_;
};

// The range of pitches to show: every partial with a frequency and every note, with a margin.
std::pair<double, double> pitchRange(const ConversionReadBack& back) {
  double low = 1e9, high = -1e9;
  for (const AnalysisFrame& frame : back.dat) {
    for (const PartialEntry& entry : frame.slots) {
      if (entry.amplitude > 0 && entry.frequency > 0) {
        const double s = semitonesOf(entry.frequency / 10.0);
        low = std::min(low, s);
        high = std::max(high, s);
      }
    }
  }
  for (const ChannelState& state : back.frames.states) {
    if (state.sounding()) {
      low = std::min(low, std::min<double>(state.note, state.semitones()));
      high = std::max(high, std::max<double>(state.note, state.semitones()));
    }
  }
  if (low > high)
    return {48.0, 84.0};
  low = std::max(std::floor(low) - 2.0, -24.0);
  high = std::min(std::ceil(high) + 2.0, 160.0);
  if (high - low < 12.0)
    high = low + 12.0;
  return {low, high};
}

void axes(Canvas& canvas) {
  std::string& svg = canvas.svg;
  svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
         number(kRight - kLeft) + "\" height=\"" + number(kBottom - kTop) +
         "\" fill=\"#ffffff\" stroke=\"#444444\"/>\n<g font-size=\"11\" fill=\"#333333\">\n";
  const int first = static_cast<int>(std::ceil(canvas.low()));
  const int last = static_cast<int>(std::floor(canvas.high()));
  const int span = last - first;
  for (int note = first; note <= last; ++note) {
    const bool octave = ((note % 12) + 12) % 12 == 0;
    const bool labelled = octave || (span <= 36 && ((note % 12) + 12) % 12 == 9);
    if (!labelled && span > 24)
      continue;
    const std::string y = number(canvas.y(note));
    svg += "<line x1=\"" + number(kLeft) + "\" x2=\"" + number(kRight) + "\" y1=\"" + y +
           "\" y2=\"" + y + "\" stroke=\"" + (octave ? "#bbbbbb" : "#e4e4e4") + "\"/>\n";
    if (labelled) {
      svg += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(canvas.y(note) + 4) +
             "\" text-anchor=\"end\">" + noteName(note) + "</text>\n";
    }
  }
  static constexpr std::array<double, 11> kSteps{0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 30, 60, 120};
  double step = kSteps.back();
  for (const double candidate : kSteps) {
    if (canvas.seconds() / candidate <= 12.0) {
      step = candidate;
      break;
    }
  }
  for (int i = 0; i * step <= canvas.seconds() + 1e-9; ++i) {
    const double t = i * step;
    const std::string x = number(canvas.x(t));
    svg += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + number(kTop) + "\" y2=\"" +
           number(kBottom + 4) + "\" stroke=\"#eeeeee\"/>\n";
    char label[32];
    std::snprintf(label, sizeof label, step < 1 ? "%.2f" : "%.0f", t);
    svg += "<text x=\"" + x + "\" y=\"" + number(kBottom + 18) + "\" text-anchor=\"middle\">" +
           label + "</text>\n";
  }
  svg += "<text x=\"" + number((kLeft + kRight) / 2) + "\" y=\"" + number(kBottom + 38) +
         "\" text-anchor=\"middle\">time from the first frame (s)</text>\n";
  svg += "<text x=\"14\" y=\"" + number((kTop + kBottom) / 2) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + number((kTop + kBottom) / 2) +
         ")\">pitch (note names, C4 = middle C)</text>\n</g>\n";
}

// Stroke opacity for a level in dB under the loudest partial: 0.55 at 0 dB, 0.08 at kFaintestDb
// and below; the channels' pitch lines drawn over the partials stay readable.
double opacityOf(double decibels) {
  const double share = std::clamp(1.0 - decibels / kFaintestDb, 0.0, 1.0);
  return 0.08 + 0.47 * share;
}

// The DAT partials, slot by slot: one path for each run of frames that continue each other within
// a semitone and keep their strength within a step of 6 dB.
void partials(Canvas& canvas, const ConversionReadBack& back, const ConversionSettings& settings) {
  std::int32_t loudest = 1;
  for (const AnalysisFrame& frame : back.dat) {
    for (const PartialEntry& entry : frame.slots)
      loudest = std::max(loudest, entry.amplitude);
  }
  std::string& svg = canvas.svg;
  svg += "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"3\" stroke-linejoin=\"round\">\n";
  for (int slot = 0; slot < kSlotsPerFrame; ++slot) {
    std::string path;
    int bucket = 0;
    bool rendered = true;
    double previous = 0.0;
    std::string lastPoint;
    const auto flush = [&] {
      if (!path.empty()) {
        svg += "<path d=\"" + path + "\" stroke-opacity=\"" + number(opacityOf(-6.0 * bucket)) +
               "\"" + (rendered ? "" : " stroke-dasharray=\"3 3\" stroke=\"#888888\"") + "/>\n";
      }
      path.clear();
    };
    for (std::size_t f = 0; f < back.dat.size(); ++f) {
      const PartialEntry entry = back.dat[f].slots[static_cast<std::size_t>(slot)];
      if (entry.amplitude <= 0 || entry.frequency <= 0) {
        flush();
        continue;
      }
      const double decibels = 20.0 * std::log10(static_cast<double>(entry.amplitude) / loudest);
      const int level = std::min(static_cast<int>(-decibels / 6.0), 8);
      const bool sounds = slot < settings.voices && entry.amplitude >= loudest / 256 &&
                          levelFromAmplitude(entry.amplitude, loudest, settings.device) > 0;
      const double pitch = semitonesOf(entry.frequency / 10.0);
      const std::string point =
          number(canvas.frameCentreX(static_cast<int>(f))) + " " + number(canvas.y(pitch));
      const bool continues = !path.empty() && std::abs(pitch - previous) <= 1.0;
      if (!continues || level != bucket || sounds != rendered) {
        flush();
        // A new stroke starts where the last one ended, so that the partial stays one line.
        path = "M" + (continues ? lastPoint : point);
        bucket = level;
        rendered = sounds;
      }
      path += "L" + point;
      lastPoint = point;
      previous = pitch;
    }
    flush();
  }
  svg += "</g>\n";
}

// Each channel's notes as bars one semitone high, and the bent pitch while it sounds.
void notes(Canvas& canvas, const ConversionReadBack& back) {
  const RenderedFrames& frames = back.frames;
  std::vector<bool> startsHere(frames.states.size(), false);
  for (const NoteStart& start : frames.starts) {
    startsHere[static_cast<std::size_t>(start.frame) * static_cast<std::size_t>(frames.channels) +
               static_cast<std::size_t>(start.channel)] = true;
  }
  for (int c = 0; c < frames.channels; ++c) {
    const std::string colour(kChannelColours[static_cast<std::size_t>(c) % 8]);
    std::string bars;
    int first = 0, note = kNoNote;
    const auto bar = [&](int end) {
      if (note == kNoNote)
        return;
      bars += "<rect x=\"" + number(canvas.frameX(first)) + "\" y=\"" +
              number(canvas.y(note + 0.5)) + "\" width=\"" +
              number(canvas.frameX(end) - canvas.frameX(first)) + "\" height=\"" +
              number(canvas.y(note - 0.5) - canvas.y(note + 0.5)) + "\"/>\n";
    };
    std::string lines, path;
    for (int f = 0; f < frames.frameCount; ++f) {
      const ChannelState& state = frames.at(f, c);
      const bool restart =
          startsHere[static_cast<std::size_t>(f) * static_cast<std::size_t>(frames.channels) +
                     static_cast<std::size_t>(c)];
      if (state.note != note || restart) {
        bar(f);
        note = state.note;
        first = f;
      }
      if (!state.sounding() || restart) {
        if (!path.empty())
          lines += "<path d=\"" + path + "\"/>\n";
        path.clear();
        if (!state.sounding())
          continue;
      }
      path += (path.empty() ? "M" : "L") + number(canvas.frameCentreX(f)) + " " +
              number(canvas.y(state.semitones()));
    }
    bar(frames.frameCount);
    if (!path.empty())
      lines += "<path d=\"" + path + "\"/>\n";
    canvas.svg += "<g fill=\"" + colour + "\" fill-opacity=\"0.22\" stroke=\"" + colour +
                  "\" stroke-opacity=\"0.5\">\n" + bars + "</g>\n";
    canvas.svg +=
        "<g fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.4\">\n" + lines + "</g>\n";
  }
}

// Splits get a diamond; a note that took a partial over from another channel gets a circle, with a
// dashed line from where the partial was when the move happened inside its run. Every note in a
// spare channel was moved there.
void marks(Canvas& canvas, const ConversionReadBack& back, int voices) {
  std::string& svg = canvas.svg;
  svg += "<g stroke=\"#000000\" stroke-width=\"1\">\n";
  for (const NoteStart& start : back.frames.starts) {
    const double x = canvas.frameX(start.frame);
    const double y = canvas.y(back.frames.at(start.frame, start.channel).semitones());
    const std::string colour(kChannelColours[static_cast<std::size_t>(start.channel) % 8]);
    if (start.movedFrom >= 0) {
      const double fromY = canvas.y(back.frames.at(start.frame - 1, start.movedFrom).semitones());
      svg += "<line x1=\"" + number(canvas.frameX(start.frame - 1)) + "\" y1=\"" + number(fromY) +
             "\" x2=\"" + number(x) + "\" y2=\"" + number(y) + "\" stroke-dasharray=\"2 2\"/>\n";
    }
    if (start.movedFrom >= 0 || start.channel >= voices) {
      svg +=
          "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"3.5\" fill=\"none\"/>\n";
    }
    if (start.split) {
      svg += "<path d=\"M" + number(x) + " " + number(y - 5) + "L" + number(x + 5) + " " +
             number(y) + "L" + number(x) + " " + number(y + 5) + "L" + number(x - 5) + " " +
             number(y) + "Z\" fill=\"" + colour + "\"/>\n";
    }
  }
  svg += "</g>\n";
}

void legend(Canvas& canvas, const ConversionSettings& settings, int channels) {
  std::string& svg = canvas.svg;
  const double x = kRight + 20;
  double y = kTop + 10;
  svg += "<g font-size=\"12\" fill=\"#222222\">\n";
  for (int c = 0; c < channels; ++c, y += 20) {
    const std::string colour(kChannelColours[static_cast<std::size_t>(c) % 8]);
    svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y - 6) +
           "\" width=\"26\" height=\"12\" "
           "fill=\"" +
           colour + "\" fill-opacity=\"0.22\" stroke=\"" + colour + "\"/>\n";
    svg += "<line x1=\"" + number(x) + "\" x2=\"" + number(x + 26) + "\" y1=\"" + number(y) +
           "\" y2=\"" + number(y) + "\" stroke=\"" + colour + "\" stroke-width=\"1.4\"/>\n";
    svg += "<text x=\"" + number(x + 34) + "\" y=\"" + number(y + 4) + "\">channel " +
           std::to_string(c + 1) + (c >= settings.voices ? " (spare)" : "") + "</text>\n";
  }
  y += 10;
  const auto entry = [&](const std::string& symbol, const std::string& text) {
    svg += symbol + "<text x=\"" + number(x + 34) + "\" y=\"" + number(y + 4) + "\">" + text +
           "</text>\n";
    y += 20;
  };
  entry("<line x1=\"" + number(x) + "\" x2=\"" + number(x + 26) + "\" y1=\"" + number(y) +
            "\" y2=\"" + number(y) +
            "\" stroke=\"#000000\" stroke-opacity=\"0.5\" stroke-width=\"3\"/>",
        "DAT partial (darker = louder)");
  entry("<line x1=\"" + number(x) + "\" x2=\"" + number(x + 26) + "\" y1=\"" + number(y) +
            "\" y2=\"" + number(y) +
            "\" stroke=\"#888888\" stroke-width=\"3\" stroke-dasharray=\"3 3\"/>",
        "partial not rendered");
  entry("<rect x=\"" + number(x) + "\" y=\"" + number(y - 6) +
            "\" width=\"26\" height=\"12\" fill=\"#999999\" fill-opacity=\"0.22\" "
            "stroke=\"#999999\"/>",
        "MIDI note (bar)");
  entry("<line x1=\"" + number(x) + "\" x2=\"" + number(x + 26) + "\" y1=\"" + number(y) +
            "\" y2=\"" + number(y) + "\" stroke=\"#999999\" stroke-width=\"1.4\"/>",
        "bent pitch played");
  entry("<path d=\"M" + number(x + 13) + " " + number(y - 5) +
            "l5 5l-5 5l-5 -5Z\" "
            "fill=\"#999999\" stroke=\"#000000\"/>",
        "note split");
  entry("<line x1=\"" + number(x) + "\" y1=\"" + number(y + 5) + "\" x2=\"" + number(x + 22) +
            "\" y2=\"" + number(y) +
            "\" stroke=\"#000000\" stroke-dasharray=\"2 2\"/>"
            "<circle cx=\"" +
            number(x + 22) + "\" cy=\"" + number(y) +
            "\" r=\"3.5\" fill=\"none\" stroke=\"#000000\"/>",
        "channel move");
  svg += "</g>\n";
}

}  // namespace

std::string xmlText(const std::string& text) {
  // jsonString already validates UTF-8; reuse its decision byte by byte.
  std::string xml;
  const std::string json = jsonString(text);
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const char c = json[i];
    if (c == '\\') {
      const char next = json[++i];
      if (next == 'u') {
        xml += "\xEF\xBF\xBD";  // a control character or a stray byte: U+FFFD
        i += 4;
      } else {
        xml += next == '"' ? "&quot;" : "\\";
      }
    } else if (c == '&') {
      xml += "&amp;";
    } else if (c == '<') {
      xml += "&lt;";
    } else if (c == '>') {
      xml += "&gt;";
    } else if (c == '\'') {
      xml += "&apos;";
    } else {
      xml += c;
    }
  }
  return xml;
}

std::string conversionPlotSvg(const ConversionReadBack& back, const ConversionSettings& settings) {
  const auto [low, high] = pitchRange(back);
  Canvas canvas(static_cast<double>(back.dat.size()) * kFrameSeconds, low, high);
  std::string& svg = canvas.svg;
  svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      number(kWidth) + "\" height=\"" + number(kHeight) + "\" viewBox=\"0 0 " + number(kWidth) +
      " " + number(kHeight) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
  svg += "<text x=\"" + number(kLeft) + "\" y=\"28\" font-size=\"15\" fill=\"#111111\">" +
         xmlText(settings.datPath) + " \xE2\x86\x92 " + xmlText(settings.outputPath()) + ": " +
         std::string(profileOf(settings.device).name) + ", " + std::to_string(settings.voices) +
         " voices, " + std::to_string(settings.channels) + " channels, " +
         std::to_string(back.dat.size()) + " frames</text>\n";
  axes(canvas);
  svg += "<svg x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
         number(kRight - kLeft) + "\" height=\"" + number(kBottom - kTop) + "\" viewBox=\"" +
         number(kLeft) + " " + number(kTop) + " " + number(kRight - kLeft) + " " +
         number(kBottom - kTop) + "\" overflow=\"hidden\">\n";
  partials(canvas, back, settings);
  notes(canvas, back);
  marks(canvas, back, settings.voices);
  svg += "</svg>\n";
  legend(canvas, settings, back.frames.channels);
  svg += "</svg>\n";
  return svg;
}

}  // namespace tessaline
