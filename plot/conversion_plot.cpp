#include "plot/conversion_plot.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "notes/device_profile.h"
#include "notes/level_curve.h"
#include "report/report_format.h"

namespace tessaline {
namespace {

constexpr double kWidth = kPlotWidth;
constexpr double kHeight = 720.0;
constexpr double kLeft = kPlotTimeLeft;
constexpr double kRight = kPlotTimeRight;  // the legend lies beyond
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

// The pixel columns of the plotting area: drawing more than one point in each is wasted detail.
constexpr int kColumns = static_cast<int>(kRight - kLeft);
constexpr int kRows = static_cast<int>(kBottom - kTop);

class Canvas {
 public:
  // Draws start .. start + seconds; frames first .. end (exclusive) fall into that time, with a
  // frame to spare on either side of a window so that lines run on to its edges.
  Canvas(double start, double seconds, int first, int end, double lowSemitone, double highSemitone)
      : start_(start),
        seconds_(std::max(seconds, 0.1)),
        first_(first),
        end_(end),
        low_(lowSemitone),
        high_(highSemitone) {}

  double x(double seconds) const {
    return kLeft + (seconds - start_) / seconds_ * (kRight - kLeft);
  }
  double y(double semitone) const {
    return kBottom - (semitone - low_) / (high_ - low_) * (kBottom - kTop);
  }
  double frameX(int frame) const { return x(frame * kFrameSeconds); }
  double frameCentreX(int frame) const { return x((frame + 0.5) * kFrameSeconds); }
  double start() const { return start_; }
  double seconds() const { return seconds_; }
  int first() const { return first_; }
  int end() const { return end_; }
  double low() const { return low_; }
  double high() const { return high_; }
  // The pixel column that frame's centre falls in.
  int column(int frame) const {
    return std::clamp(static_cast<int>(std::floor(frameCentreX(frame) - kLeft)), 0, kColumns - 1);
  }
  // The pixel row a pitch falls in.
  int row(double semitone) const {
    return std::clamp(static_cast<int>(std::floor(y(semitone) - kTop)), 0, kRows - 1);
  }

  std::string svg;

 private:
  double start_, seconds_;
  int first_, end_;
  double low_, high_;
};

// Calls visit(column, begin, end) for each pixel column with the frames begin .. end - 1 whose
// centres fall in it, in time order.
template <typename Visit>
void forEachColumn(const Canvas& canvas, int frameCount, Visit visit) {
  const int end = std::min(canvas.end(), frameCount);
  for (int begin = std::max(canvas.first(), 0); begin < end;) {
    const int column = canvas.column(begin);
    int next = begin + 1;
    while (next < end && canvas.column(next) == column)
      ++next;
    visit(column, begin, next);
    begin = next;
  }
}

// The range of pitches to show: every partial with a frequency and every note, with a margin.
std::pair<double, double> pitchRange(const ConversionReadBack& back, int first, int end) {
  double low = 1e9, high = -1e9;
  for (int f = std::max(first, 0); f < std::min<int>(end, static_cast<int>(back.dat.size())); ++f) {
    for (const PartialEntry& entry : back.dat[static_cast<std::size_t>(f)].slots) {
      if (entry.amplitude > 0 && entry.frequency > 0) {
        const double s = semitonesOf(entry.frequency / 10.0);
        low = std::min(low, s);
        high = std::max(high, s);
      }
    }
  }
  for (int f = std::max(first, 0); f < std::min(end, back.frames.frameCount); ++f) {
    for (int c = 0; c < back.frames.channels; ++c) {
      const ChannelState& state = back.frames.at(f, c);
      if (state.sounding()) {
        low = std::min(low, std::min<double>(state.note, state.semitones()));
        high = std::max(high, std::max<double>(state.note, state.semitones()));
      }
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
  static constexpr std::array<double, 14> kSteps{0.05, 0.1, 0.2, 0.5, 1,   2,   5,
                                                 10,   30,  60,  120, 300, 600, 1800};
  // Beyond the steps listed, a power of ten keeps the labels to a dozen or so.
  double step =
      std::max(kSteps.back(), std::pow(10.0, std::ceil(std::log10(canvas.seconds() / 12.0))));
  for (const double candidate : kSteps) {
    if (canvas.seconds() / candidate <= 12.0) {
      step = candidate;
      break;
    }
  }
  const double firstTick = std::ceil(canvas.start() / step - 1e-9);
  for (int i = 0; (firstTick + i) * step <= canvas.start() + canvas.seconds() + 1e-9; ++i) {
    const double t = (firstTick + i) * step;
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

// The loudest amplitude of the file, the reference of every partial's level.
std::int32_t loudestOf(const ConversionReadBack& back) {
  std::int32_t loudest = 1;
  for (const AnalysisFrame& frame : back.dat) {
    for (const PartialEntry& entry : frame.slots)
      loudest = std::max(loudest, entry.amplitude);
  }
  return loudest;
}

// How a partial is drawn: its pitch, its level in steps of 6 dB under the loudest (0..8), and
// whether the conversion renders it.
struct PartialLook {
  double pitch;
  int level;
  bool sounds;
};

std::optional<PartialLook> lookOf(const PartialEntry& entry, int slot, std::int32_t loudest,
                                  const ConversionSettings& settings) {
  if (entry.amplitude <= 0 || entry.frequency <= 0)
    return std::nullopt;
  const double decibels = 20.0 * std::log10(static_cast<double>(entry.amplitude) / loudest);
  return PartialLook{semitonesOf(entry.frequency / 10.0),
                     std::min(static_cast<int>(-decibels / 6.0), 8),
                     slot < settings.voices && entry.amplitude >= loudest / 256 &&
                         levelFromAmplitude(entry.amplitude, loudest, settings.device) > 0};
}

// The DAT partials, slot by slot: one path for each run of frames that continue each other within
// a semitone and keep their strength within a step of 6 dB.
void partials(Canvas& canvas, const ConversionReadBack& back, const ConversionSettings& settings) {
  const std::int32_t loudest = loudestOf(back);
  std::string& svg = canvas.svg;
  svg += "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"3\" stroke-linejoin=\"round\">\n";
  const int end = std::min(canvas.end(), static_cast<int>(back.dat.size()));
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
    for (int f = std::max(canvas.first(), 0); f < end; ++f) {
      const auto look =
          lookOf(back.dat[static_cast<std::size_t>(f)].slots[static_cast<std::size_t>(slot)], slot,
                 loudest, settings);
      if (!look) {
        flush();
        continue;
      }
      const std::string point =
          number(canvas.frameCentreX(f)) + " " + number(canvas.y(look->pitch));
      const bool continues = !path.empty() && std::abs(look->pitch - previous) <= 1.0;
      if (!continues || look->level != bucket || look->sounds != rendered) {
        flush();
        // A new stroke starts where the last one ended, so that the partial stays one line.
        path = "M" + (continues ? lastPoint : point);
        bucket = look->level;
        rendered = look->sounds;
      }
      path += "L" + point;
      lastPoint = point;
      previous = look->pitch;
    }
    flush();
  }
  svg += "</g>\n";
}

// The DAT partials where several frames share a pixel column: each column marks the pixel rows
// its frames' partials pass through (the loudest level and a rendered partial winning), as
// vertical strokes three pixels longer than the run of rows, the thickness of a partial's line.
// Partials that are not rendered leave every other three columns out, the dashes of their lines.
void mergedPartials(Canvas& canvas, const ConversionReadBack& back,
                    const ConversionSettings& settings) {
  const std::int32_t loudest = loudestOf(back);
  constexpr int kLevels = 9;
  // Strokes by [level][rendered].
  std::array<std::array<std::string, 2>, kLevels> strokes;
  struct Cell {
    int level = kLevels;  // kLevels: nothing here
    bool rendered = false;
  };
  std::vector<Cell> rows(kRows);
  forEachColumn(canvas, static_cast<int>(back.dat.size()), [&](int column, int begin, int end) {
    std::fill(rows.begin(), rows.end(), Cell{});
    for (int f = begin; f < end; ++f) {
      for (int slot = 0; slot < kSlotsPerFrame; ++slot) {
        const auto look =
            lookOf(back.dat[static_cast<std::size_t>(f)].slots[static_cast<std::size_t>(slot)],
                   slot, loudest, settings);
        if (!look)
          continue;
        Cell& cell = rows[static_cast<std::size_t>(canvas.row(look->pitch))];
        if (cell.level == kLevels || (look->sounds && !cell.rendered) ||
            (look->sounds == cell.rendered && look->level < cell.level)) {
          cell = {look->level, look->sounds};
        }
      }
    }
    const bool dashGap = (column / 3) % 2 == 1;
    const std::string x = number(kLeft + column + 0.5);
    for (int level = 0; level < kLevels; ++level) {
      for (const bool rendered : {false, true}) {
        if (!rendered && dashGap)
          continue;
        const auto ours = [&](int r) {
          const Cell& cell = rows[static_cast<std::size_t>(r)];
          return cell.level == level && cell.rendered == rendered;
        };
        std::string& path = strokes[static_cast<std::size_t>(level)][rendered ? 1 : 0];
        int penAt = -1;  // the y where the last stroke of this column ended, -1 before the first
        for (int r = 0; r < kRows; ++r) {
          if (!ours(r))
            continue;
          // Rows of ours with gaps of at most two rows between them make one stroke: the strokes'
          // overhang would close those gaps anyway.
          int last = r;
          for (int next = r + 1; next < kRows && next <= last + 3; ++next) {
            if (ours(next))
              last = next;
          }
          const int top = static_cast<int>(kTop) + r - 1;
          const int bottom = static_cast<int>(kTop) + last + 2;
          path +=
              penAt < 0 ? "M" + x + " " + std::to_string(top) : "m0 " + std::to_string(top - penAt);
          path += "v" + std::to_string(bottom - top);
          penAt = bottom;
          r = last;
        }
      }
    }
  });
  std::string& svg = canvas.svg;
  svg += "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"1\">\n";
  for (const int rendered : {0, 1}) {
    // The faintest first, so that louder partials lie over them.
    for (int level = kLevels - 1; level >= 0; --level) {
      const std::string& path =
          strokes[static_cast<std::size_t>(level)][static_cast<std::size_t>(rendered)];
      if (path.empty())
        continue;
      svg += "<path d=\"" + path + "\" stroke-opacity=\"" + number(opacityOf(-6.0 * level)) + "\"" +
             (rendered ? "" : " stroke=\"#888888\"") + "/>\n";
    }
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
    const int end = std::min(canvas.end(), frames.frameCount);
    first = std::max(canvas.first(), 0);
    for (int f = first; f < end; ++f) {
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
    bar(end);
    if (!path.empty())
      lines += "<path d=\"" + path + "\"/>\n";
    canvas.svg += "<g fill=\"" + colour + "\" fill-opacity=\"0.22\" stroke=\"" + colour +
                  "\" stroke-opacity=\"0.5\">\n" + bars + "</g>\n";
    canvas.svg +=
        "<g fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.4\">\n" + lines + "</g>\n";
  }
}

// Each channel's notes where several frames share a pixel column: a bar for each run of columns
// in which the channel holds a note, and the bent pitch through each column's lowest and highest
// point in the order they are played.
void mergedNotes(Canvas& canvas, const ConversionReadBack& back) {
  const RenderedFrames& frames = back.frames;
  constexpr int kNotes = 128;
  std::vector<bool> startsHere(frames.states.size(), false);
  for (const NoteStart& start : frames.starts) {
    startsHere[static_cast<std::size_t>(start.frame) * static_cast<std::size_t>(frames.channels) +
               static_cast<std::size_t>(start.channel)] = true;
  }
  for (int c = 0; c < frames.channels; ++c) {
    const std::string colour(kChannelColours[static_cast<std::size_t>(c) % 8]);
    std::vector<std::bitset<kNotes>> held(kColumns);
    std::string lines, path;
    const auto endPath = [&] {
      if (!path.empty())
        lines += "<path d=\"" + path + "\"/>\n";
      path.clear();
    };
    forEachColumn(canvas, frames.frameCount, [&](int column, int begin, int end) {
      const std::string x = number(kLeft + column + 0.5);
      // The extremes of the frames since the last break, in screen heights (the lowest pitch has
      // the largest y), and which came first.
      std::optional<double> lowest, highest;
      int lowestAt = 0, highestAt = 0;
      const auto addExtremes = [&] {
        if (!lowest)
          return;
        const bool lowestFirst = lowestAt <= highestAt;
        const std::string a = number(lowestFirst ? *lowest : *highest);
        const std::string b = number(lowestFirst ? *highest : *lowest);
        path += (path.empty() ? "M" : "L") + x + " " + a;
        if (a != b)
          path += "L" + x + " " + b;
        lowest.reset();
        highest.reset();
      };
      // A silence or a new note breaks the line, as it does frame by frame; once a column at
      // most, so that a column holds at most four points.
      bool broken = false;
      for (int f = begin; f < end; ++f) {
        const ChannelState& state = frames.at(f, c);
        if (state.note >= 0)  // a note byte: below kNotes
          held[static_cast<std::size_t>(column)].set(static_cast<std::size_t>(state.note));
        const bool restart =
            startsHere[static_cast<std::size_t>(f) * static_cast<std::size_t>(frames.channels) +
                       static_cast<std::size_t>(c)];
        if ((!state.sounding() || restart) && !broken) {
          broken = !path.empty() || lowest.has_value();
          addExtremes();
          endPath();
        }
        if (!state.sounding())
          continue;
        const double y = canvas.y(state.semitones());
        if (!lowest || y > *lowest) {
          lowest = y;
          lowestAt = f;
        }
        if (!highest || y < *highest) {
          highest = y;
          highestAt = f;
        }
      }
      addExtremes();
    });
    endPath();
    std::string bars;
    for (int note = 0; note < kNotes; ++note) {
      for (int column = 0; column < kColumns;) {
        if (!held[static_cast<std::size_t>(column)].test(static_cast<std::size_t>(note))) {
          ++column;
          continue;
        }
        int next = column + 1;
        while (next < kColumns &&
               held[static_cast<std::size_t>(next)].test(static_cast<std::size_t>(note)))
          ++next;
        bars += "<rect x=\"" + number(kLeft + column) + "\" y=\"" + number(canvas.y(note + 0.5)) +
                "\" width=\"" + number(next - column) + "\" height=\"" +
                number(canvas.y(note - 0.5) - canvas.y(note + 0.5)) + "\"/>\n";
        column = next;
      }
    }
    canvas.svg += "<g fill=\"" + colour + "\" fill-opacity=\"0.22\" stroke=\"" + colour +
                  "\" stroke-opacity=\"0.5\">\n" + bars + "</g>\n";
    canvas.svg +=
        "<g fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.4\">\n" + lines + "</g>\n";
  }
}

// Splits get a diamond; a note that took a partial over from another channel gets a circle, with a
// dashed line from where the partial was when the move happened inside its run. Every note in a
// spare channel was moved there.
// Where frames share pixel columns (merged), a channel shows at most one mark of each kind in
// each span of kMarkSpan pixels, about the width of a mark.
void marks(Canvas& canvas, const ConversionReadBack& back, int voices, bool merged) {
  constexpr int kMarkSpan = 5;
  constexpr int kSpans = kColumns / kMarkSpan + 1;
  // Bits 1 moved, 2 circled, 4 split, by [span * channels + channel].
  std::vector<std::uint8_t> shown(merged ? static_cast<std::size_t>(kSpans) *
                                               static_cast<std::size_t>(back.frames.channels)
                                         : 0);
  std::string& svg = canvas.svg;
  svg += "<g stroke=\"#000000\" stroke-width=\"1\">\n";
  for (const NoteStart& start : back.frames.starts) {
    if (start.frame < canvas.first() || start.frame >= canvas.end())
      continue;
    bool moved = start.movedFrom >= 0;
    bool circled = moved || start.channel >= voices;
    bool split = start.split;
    if (merged) {
      std::uint8_t& kinds = shown[static_cast<std::size_t>(canvas.column(start.frame) / kMarkSpan) *
                                      static_cast<std::size_t>(back.frames.channels) +
                                  static_cast<std::size_t>(start.channel)];
      const int wanted = (moved ? 1 : 0) | (circled ? 2 : 0) | (split ? 4 : 0);
      const int fresh = wanted & ~kinds;
      kinds = static_cast<std::uint8_t>(kinds | wanted);
      if (fresh == 0)
        continue;
      moved = (fresh & 1) != 0;
      circled = (fresh & 2) != 0;
      split = (fresh & 4) != 0;
    }
    const double x = canvas.frameX(start.frame);
    const double y = canvas.y(back.frames.at(start.frame, start.channel).semitones());
    const std::string colour(kChannelColours[static_cast<std::size_t>(start.channel) % 8]);
    if (moved) {
      const double fromY = canvas.y(back.frames.at(start.frame - 1, start.movedFrom).semitones());
      svg += "<line x1=\"" + number(canvas.frameX(start.frame - 1)) + "\" y1=\"" + number(fromY) +
             "\" x2=\"" + number(x) + "\" y2=\"" + number(y) + "\" stroke-dasharray=\"2 2\"/>\n";
    }
    if (circled) {
      svg +=
          "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"3.5\" fill=\"none\"/>\n";
    }
    if (split) {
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

std::string defaultPlotPath(const std::string& datPath) {
  return besideDat(datPath, "plot.svg");
}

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

std::string conversionPlotSvg(const ConversionReadBack& back, const ConversionSettings& settings,
                              const std::optional<PlotRange>& range, WindowDetail detail) {
  const int frameCount = static_cast<int>(back.dat.size());
  double start = 0.0, seconds = frameCount * kFrameSeconds;
  int first = 0, end = frameCount;
  if (range) {
    start = range->start;
    seconds = range->end - range->start;
    // A frame to spare on either side, so that lines run on to the window's edges.
    const auto frameAt = [frameCount](double frame) {
      return static_cast<int>(std::clamp(frame, -1.0, frameCount + 1.0));
    };
    first = frameAt(std::floor(range->start / kFrameSeconds) - 1);
    end = frameAt(std::ceil(range->end / kFrameSeconds) + 1);
  }
  // Without a window every frame of a long file shares a pixel column with others; so do those
  // of a long window drawn column by column.
  const bool merged = range ? detail == WindowDetail::pixelColumns && end - first > kColumns
                            : frameCount > kColumns;
  const auto [low, high] = pitchRange(back, first, end);
  Canvas canvas(start, seconds, first, end, low, high);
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
         std::to_string(back.dat.size()) + " frames" +
         (range ? ", " + number(range->start) + " to " + number(range->end) + " s" : "") +
         "</text>\n";
  axes(canvas);
  svg += "<svg x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
         number(kRight - kLeft) + "\" height=\"" + number(kBottom - kTop) + "\" viewBox=\"" +
         number(kLeft) + " " + number(kTop) + " " + number(kRight - kLeft) + " " +
         number(kBottom - kTop) + "\" overflow=\"hidden\">\n";
  if (merged) {
    mergedPartials(canvas, back, settings);
    mergedNotes(canvas, back);
  } else {
    partials(canvas, back, settings);
    notes(canvas, back);
  }
  marks(canvas, back, settings.voices, merged);
  svg += "</svg>\n";
  legend(canvas, settings, back.frames.channels);
  svg += "</svg>\n";
  return svg;
}

}  // namespace tessaline
