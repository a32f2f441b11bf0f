/*
 * Turns a fidelity report into text in two forms: a table with summary lines for a terminal, and a
 * single JSON object. Both are built by plain string concatenation from small helpers, one set
 * that pads values to fixed column widths and one that writes JSON fragments. Nothing is kept
 * between calls. The table's headings and its rows state their widths separately, so a changed
 * column must be changed in both places.
 */
#include "report/report_format.h"

#include <cstdio>

#include "notes/device_profile.h"

namespace tessaline {
namespace {

// pattern must consume exactly one double. Output beyond 63 characters is cut off by snprintf
// rather than overrunning the buffer.
std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// Aligns to the right by adding spaces in front. Text already as wide as the column is returned
// whole, so a long value pushes the rest of its row to the right instead of losing digits.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string number(std::int64_t value, std::size_t width) {
  return padded(std::to_string(value), width);
}

std::string spreadColumns(const ErrorSpread& spread, const char* pattern) {
  // Without samples there is no median to show; three dashes fill the same 24 characters, so the
  // columns after them stay in line.
  if (spread.count == 0)
    return padded("-", 8) + padded("-", 8) + padded("-", 8);
  return padded(format(pattern, spread.median), 8) + padded(format(pattern, spread.p95), 8) +
         padded(format(pattern, spread.max), 8);
}

// The widths before the first bar are 7 + 8 + 6 = 21, the blank stretch that opens the second
// heading line in reportText.
std::string row(const std::string& name, const ChannelFidelity& channel) {
  return padded(name, 7) + number(channel.soundingFrames, 8) + number(channel.notes, 6) + " |" +
         spreadColumns(channel.pitchCents, "%.2f") + number(channel.clampedBends, 8) + " |" +
         spreadColumns(channel.levelDb, "%.2f") + " |" + number(channel.splits, 7) +
         number(channel.startsOverHeld, 12) + number(channel.largestOffset, 8) + "\n";
}

// share is a fraction of one: 0.0123 prints as 1.23 %.
std::string percent(double share) {
  return format("%.2f %%", share * 100.0);
}

// Numbers in JSON: integers as they are, reals with enough digits to compare.
std::string real(double value) {
  return format("%.9g", value);
}

// Unlike the table, an empty spread is written with its three values as they stand, so a reader
// has to check count first.
std::string spreadJson(const ErrorSpread& spread) {
  return "{\"count\":" + std::to_string(spread.count) + ",\"median\":" + real(spread.median) +
         ",\"p95\":" + real(spread.p95) + ",\"max\":" + real(spread.max) + "}";
}

// withNumber is false for the total, which belongs to no single channel.
std::string channelJson(const ChannelFidelity& channel, bool withNumber) {
  std::string json = "{";
  if (withNumber)
    json += "\"channel\":" + std::to_string(channel.channel) + ",";
  json += "\"soundingFrames\":" + std::to_string(channel.soundingFrames) +
          ",\"notes\":" + std::to_string(channel.notes) +
          ",\"pitchCents\":" + spreadJson(channel.pitchCents) +
          ",\"clampedBends\":" + std::to_string(channel.clampedBends) +
          ",\"levelDb\":" + spreadJson(channel.levelDb) +
          ",\"splits\":" + std::to_string(channel.splits) +
          ",\"startsOverHeld\":" + std::to_string(channel.startsOverHeld) +
          ",\"largestOffset\":" + std::to_string(channel.largestOffset) + "}";
  return json;
}

// Length of the UTF-8 sequence starting at text[i], or 0 when the bytes there are not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only codes past U+10FFFF,
  // so neither is accepted as a lead byte. ASCII also ends up at 0 here, which is why jsonString
  // handles it before calling.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is rejected before its missing bytes are read.
  if (i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u)
      return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // A code that fits a shorter sequence is not valid UTF-8: E0 80 80 would decode to 0.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  // Codes reserved for UTF-16 surrogates are not characters either, as with ED A0 80, which
  // decodes to 0xD800.
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else if (c < 0x80) {
      json += static_cast<char>(c);
    } else if (const std::size_t length = utf8Length(text, i); length > 0) {
      json.append(text, i, length);
      // Steps over the whole sequence; continue then skips the single-byte step at the end of the
      // loop.
      i += length;
      continue;
    } else {
      // Only one byte is consumed, so each byte that fits no sequence gets its own replacement: a
      // text ending in the lone pair E2 82 yields two.
      json += "\\ufffd";
    }
    ++i;
  }
  return json + "\"";
}

std::string reportText(const FidelityReport& report, const ConversionSettings& settings) {
  std::string text;
  text += "  fidelity of the MIDI file: " + std::string(profileOf(settings.device).name) + ", " +
          std::to_string(settings.voices) + " voices, " + std::to_string(settings.channels) +
          " channels, " + std::to_string(report.frameCount) + " frames\n";
  // Pads behind the text instead of in front, for group headings that span three columns of 8.
  const auto left = [](const std::string& t, std::size_t width) {
    return t + std::string(width > t.size() ? width - t.size() : 0, ' ');
  };
  text += padded("channel", 7) + padded("frames", 8) + padded("notes", 6) + " |" +
          left("  pitch error, cents", 24) + padded("clamped", 8) + " |" +
          left("  level error, dB", 24) + " |" + padded("splits", 7) + padded("starts over", 12) +
          padded("largest", 8) + "\n";
  text += std::string(21, ' ') + " |" + padded("median", 8) + padded("p95", 8) + padded("max", 8) +
          padded("bends", 8) + " |" + padded("median", 8) + padded("p95", 8) + padded("max", 8) +
          " |" + std::string(7, ' ') + padded("held note", 12) + padded("offset", 8) + "\n";
  for (const ChannelFidelity& channel : report.channels)
    text += row(std::to_string(channel.channel), channel);
  text += row("total", report.total);
  // The first figure is the report's overall share; those in parentheses give the separate causes.
  text += "  energy not rendered: " + percent(report.notRenderedShare()) + " (beyond " +
          std::to_string(settings.voices) + " voices " + percent(report.beyondVoicesShare) +
          ", below the 1/256 floor " + percent(report.belowFloorShare) + ", without frequency " +
          percent(report.withoutFrequencyShare) + ")\n";
  text += "  partials no channel plays: " + std::to_string(report.missingPartials) +
          " partial frames (" + percent(report.missingShare) +
          " of the energy); channel frames with no partial: " +
          std::to_string(report.extraChannelFrames) + "\n";
  text += "  frame timing: " + format("%.3f", report.ticksPerFrame) +
          " ticks a frame; drift from f/60 s at most " + format("%.3f", report.maxDriftMs) +
          " ms, at the last frame " + format("%.3f", report.lastFrameDriftMs) + " ms\n";
  return text;
}

// The key "channels" occurs twice at different depths: inside "settings" it is the configured
// count, at the top level the array of per-channel objects.
std::string reportJson(const FidelityReport& report, const ConversionSettings& settings,
                       const std::string& file) {
  std::string json =
      "{\"file\":" + jsonString(file) + ",\"midi\":" + jsonString(settings.outputPath()) +
      ",\"settings\":{" + "\"voices\":" + std::to_string(settings.voices) +
      ",\"channels\":" + std::to_string(settings.channels) +
      ",\"pitchSort\":" + (settings.pitchSort ? "true" : "false") +
      ",\"device\":" + jsonString(std::string(profileOf(settings.device).name)) +
      ",\"tempo\":" + real(settings.tempo) + ",\"timeBase\":" + std::to_string(settings.timeBase) +
      ",\"startTime\":" + std::to_string(settings.startTime) + "}" +
      ",\"frames\":" + std::to_string(report.frameCount) + ",\"channels\":[";
  // The comma goes before every element but the first, so an empty list still gives a valid empty
  // array.
  for (std::size_t c = 0; c < report.channels.size(); ++c)
    json += (c ? "," : "") + channelJson(report.channels[c], true);
  json += "],\"total\":" + channelJson(report.total, false);
  // Only "analysis" is an energy; the other values are fractions, not multiplied by 100 as in the
  // table.
  json += ",\"energy\":{\"analysis\":" + real(report.analysisEnergy) +
          ",\"notRendered\":" + real(report.notRenderedShare()) +
          ",\"beyondVoices\":" + real(report.beyondVoicesShare) +
          ",\"belowFloor\":" + real(report.belowFloorShare) +
          ",\"withoutFrequency\":" + real(report.withoutFrequencyShare) +
          ",\"missing\":" + real(report.missingShare) + "}";
  json += ",\"missingPartials\":" + std::to_string(report.missingPartials) +
          ",\"extraChannelFrames\":" + std::to_string(report.extraChannelFrames);
  json += ",\"transitions\":[";
  for (std::size_t i = 0; i < report.transitions.size(); ++i) {
    const NoteTransition& t = report.transitions[i];
    // The std::string is needed because two character pointers cannot be joined with +.
    json += std::string(i ? "," : "") + "{\"frame\":" + std::to_string(t.frame) +
            ",\"channel\":" + std::to_string(t.channel) +
            ",\"heldNote\":" + std::to_string(t.heldNote) + ",\"note\":" + std::to_string(t.note) +
            ",\"offset\":" + std::to_string(t.offset()) +
            ",\"split\":" + (t.split ? "true" : "false") + "}";
  }
  // Closes the transitions array first; the two braces at the end close "timing" and the whole
  // object.
  json += "],\"timing\":{\"ticksPerFrame\":" + real(report.ticksPerFrame) +
          ",\"maxDriftMs\":" + real(report.maxDriftMs) +
          ",\"lastFrameDriftMs\":" + real(report.lastFrameDriftMs) + "}}";
  return json;
}

}  // namespace tessaline
