/*
 * Drives a session directly, without the server: open a file, change settings, wait until idle,
 * then read the result or save a product. The work runs in the background, so the wait separates a
 * change from the outcome it is judged by. The first tests hold the session to the bytes the
 * command-line programs write for the same input. The others cover refused settings, changes that
 * overtake each other, cancelling, damaged input, and which files a save may write. Each session
 * gets a temporary work folder, apart from the folder that stands for the user's own.
 */
#include "workbench/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <sstream>
#include <thread>

#include "apps/analyse/analyse_command_line.h"
#include "apps/cli/command_line.h"
#include "convert/conversion_settings.h"
#include "tests/apps/analyse/wav_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline::workbench {
namespace {

using testing::TempFolder;

// A second of a voice-like sound: a 220 Hz tone with harmonics that glides up a fifth.
std::vector<std::uint8_t> voiceLikeWav(double seconds = 1.0) {
  // Returns a mono 16-bit WAV. The sample count is the length times this rate, rounded down.
  constexpr int kRate = 22050;
  std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Rises from 220 Hz to 330 Hz within each second and then starts over, so a long recording
    // stays in the same range.
    const double f = 220.0 * std::pow(1.5, std::fmod(t, 1.0));
    // Adding up the phase keeps the wave continuous while the frequency changes, also at the drop
    // back to 220 Hz.
    phase += 2.0 * std::numbers::pi * f / kRate;
    double value = 0.0;
    // The amplitudes 0.3, 0.15, 0.1 and so on add up to about 0.82 at most, so no sample reaches
    // full scale. The highest harmonic, 8 * 330 = 2640 Hz, is far below half the sample rate.
    for (int harmonic = 1; harmonic <= 8; ++harmonic)
      value += 0.3 / harmonic * std::sin(harmonic * phase);
    samples[i] = static_cast<float>(value);
  }
  return tessaline::testing::wavBytes(tessaline::testing::WavCoding::pcm16, 1, kRate, samples);
}

// Gives up after about 30 s and returns false, so callers assert on it before they read a result.
bool waitUntilIdle(const Session& session) {
  for (int i = 0; i < 3000; ++i) {
    if (session.idle())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Sets only the converter's dialog. The analyser's texts keep their defaults, which a test below
// shows to be readable.
PageSettings pageSettings(int voices, int channels, MidiDevice device, bool pitchSort) {
  PageSettings page;
  page.dialog = DialogState::withChoices(voices, channels, device, pitchSort);
  return page;
}

// The page's settings give the same DAT, MIDI and preview bytes as the command lines with the
// same settings.
TEST(Session, SavesTheCommandLinesBytes) {
  // Both ways produce files of the same names, so each works on its own copy of the recording in
  // its own folder.
  TempFolder commandLine, besideUser, work;
  const auto wav = voiceLikeWav();
  tessaline::testing::writeBytes(commandLine.file("take.wav"), wav);
  tessaline::testing::writeBytes(besideUser.file("take.wav"), wav);
  std::ostringstream out, err;
  // Must run first: it writes take.dat beside the recording, and the converter's command line
  // below reads that file.
  ASSERT_EQ(runAnalyseCommandLine({"--partials", "6", "--lowest", "100", "--floor", "-70",
                                   commandLine.file("take.wav")},
                                  out, err, false),
            0)
      << err.str();
  ASSERT_EQ(runCommandLine({"--device", "msgs", "--voices", "4", "--channels", "7",
                            "--no-pitch-sort", "--tempo", "97.5bpm", "--time-base", "96",
                            "--start-time", "500", "--render", commandLine.file("take.dat")},
                           out, err),
            0)
      << err.str();

  Session session(work.path());
  session.openUserFile(besideUser.file("take.wav"));
  // These values repeat the command lines' options one by one, with false standing for
  // --no-pitch-sort. An option changed on one side must be changed on the other, or the bytes
  // differ.
  PageSettings page = pageSettings(4, 7, MidiDevice::msgs, false);
  page.dialog.tempoText = "97.5bpm";
  page.dialog.timeBaseText = "96";
  page.dialog.startTimeText = "500";
  page.partialsText = "6";
  page.lowestText = "100";
  page.floorText = "-70";
  // Opening the file already starts work with the default settings; this change replaces them
  // before the wait.
  session.change(page);
  ASSERT_TRUE(waitUntilIdle(session));
  for (const Product product : {Product::dat, Product::midi, Product::preview}) {
    // Nothing but take.wav is in the user's folder, so saving without confirmation must succeed
    // for all three products.
    const SaveOutcome saved = session.save(product, false);
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::saved) << saved.message;
  }
  for (const char* name : {"take.dat", "take.mid", "take.preview.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tessaline::testing::readBytes(besideUser.file(name)),
              tessaline::testing::readBytes(commandLine.file(name)));
  }
}

// A DAT file opened by its path is held as frames: its bytes, a trailing partial frame's too, stay
// as the file holds them, its MIDI file is the command line's, and the pictures of a window read
// the same frames after the conversion is done.
TEST(Session, HoldsADatFileAsItsFramesWithoutChangingItsBytes) {
  TempFolder commandLine, besideUser, work;
  tessaline::testing::writeBytes(commandLine.file("take.wav"), voiceLikeWav());
  std::ostringstream out, err;
  ASSERT_EQ(runAnalyseCommandLine({commandLine.file("take.wav")}, out, err, false), 0) << err.str();
  std::vector<std::uint8_t> dat = tessaline::testing::readBytes(commandLine.file("take.dat"));
  ASSERT_GT(dat.size(), 64u * 10);
  // Ten bytes are less than a frame of 64, so the division by 64 below still gives the old count:
  // 6400 bytes and these ten make 6410, which is 100 frames.
  dat.insert(dat.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // a partial frame, ignored
  tessaline::testing::writeBytes(commandLine.file("take.dat"), dat);
  tessaline::testing::writeBytes(besideUser.file("take.dat"), dat);
  ASSERT_EQ(runCommandLine({"--device", "sc-88", commandLine.file("take.dat")}, out, err), 0)
      << err.str();

  Session session(work.path());
  session.openUserFile(besideUser.file("take.dat"));
  // The command line above names only the device, so these values have to match its defaults for
  // the MIDI bytes to agree.
  session.change(pageSettings(6, 6, MidiDevice::sc88, true));
  ASSERT_TRUE(waitUntilIdle(session));
  const auto held = session.dat();
  ASSERT_TRUE(held);
  // With both ends given, std::equal compares the lengths too, so a dropped tail would fail.
  EXPECT_TRUE(std::equal(held->bytes().begin(), held->bytes().end(), dat.begin(), dat.end()));
  EXPECT_EQ(held->frames().size(), dat.size() / 64);
  const ConversionResult result = session.result();
  ASSERT_TRUE(result.midi) << result.message;
  EXPECT_EQ(*result.midi, tessaline::testing::readBytes(commandLine.file("take.mid")));
  EXPECT_EQ(result.frames, static_cast<std::int64_t>(dat.size() / 64));
  // A picture is asked for by the generation of its result. The text looked for gives the frame
  // count of the whole file, not of the window.
  const auto window = session.picture(result.generation, PlotRange{0.1, 0.5});
  ASSERT_TRUE(window);
  EXPECT_NE(window->find(std::to_string(dat.size() / 64) + " frames, 0.1 to 0.5 s"),
            std::string::npos);
}

// Each check of the dialog refuses with the dialog's own message, and nothing is converted.
TEST(Session, RefusesSettingsWithTheDialogsMessages) {
  TempFolder folder, work;
  tessaline::testing::writeBytes(folder.file("take.wav"), voiceLikeWav(0.5));
  Session session(work.path());
  session.openUserFile(folder.file("take.wav"));
  struct Row {
    const char* name;
    PageSettings page;
    const char* setting;
    std::string_view message;
  };
  std::vector<Row> rows;
  rows.push_back({"channels", pageSettings(6, 5, MidiDevice::vornalyte, true), "channels",
                  kMsgChannelsBelowVoices});
  // Each row from here on copies the previous one, puts its bad value right and adds a new one.
  // Every row therefore has a single fault, and its message does not depend on the order of the
  // checks.
  PageSettings tempo = pageSettings(6, 6, MidiDevice::vornalyte, true);
  tempo.dialog.tempoText = "1000.5";
  rows.push_back({"tempo", tempo, "tempo", kMsgTempoRange});
  PageSettings timeBase = tempo;
  timeBase.dialog.tempoText = "120";
  timeBase.dialog.timeBaseText = "23";
  rows.push_back({"time base", timeBase, "timeBase", kMsgTimeBaseRange});
  PageSettings start = timeBase;
  start.dialog.timeBaseText = "480";
  start.dialog.startTimeText = "959";
  rows.push_back({"start time", start, "startTime", kMsgStartTimeTooEarly});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One session takes all the rows, so each result must replace the refusal before it.
    session.change(row.page);
    ASSERT_TRUE(waitUntilIdle(session));
    const ConversionResult result = session.result();
    EXPECT_EQ(result.refusedSetting, row.setting);
    EXPECT_EQ(result.message, row.message);
    EXPECT_FALSE(result.midi);
    // Confirming makes no difference, because a refused setting leaves no MIDI data to save.
    EXPECT_EQ(session.save(Product::midi, true).kind, SaveOutcome::Kind::refused);
  }
  // Put right, the settings convert again.
  session.change(pageSettings(6, 6, MidiDevice::vornalyte, true));
  ASSERT_TRUE(waitUntilIdle(session));
  EXPECT_TRUE(session.result().midi);
  EXPECT_FALSE(session.result().preview.empty());
}

// Reads the settings without a session. Each row spoils one of the three texts, and the message
// must contain the setting's name or, for a value out of range, the limit it crossed.
TEST(Session, RefusesTheAnalysersSettingsWithAMessage) {
  struct Row {
    const char* name;
    const char* partials;
    const char* lowest;
    const char* floor;
    const char* says;
  };
  const Row rows[] = {
      {"no partials", "0", "80", "-80", "partials"},
      {"partials as text", "six", "80", "-80", "partials"},
      {"lowest as text", "8", "low", "-80", "lowest"},
      {"lowest out of range", "8", "10", "-80", "20"},
      {"floor as text", "8", "80", "quiet", "floor"},
      {"floor out of range", "8", "80", "3", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageSettings page;
    page.partialsText = row.partials;
    page.lowestText = row.lowest;
    page.floorText = row.floor;
    const AnalysisReading reading = readAnalysisSettings(page);
    EXPECT_FALSE(reading.settings);
    EXPECT_NE(reading.message.find(row.says), std::string::npos) << reading.message;
  }
  // The page's untouched texts must be readable, since other tests leave them as they are.
  EXPECT_TRUE(readAnalysisSettings(PageSettings{}).settings);
}

// Settings changed faster than the work: the newest wins, and its result is the one shown.
TEST(Session, TheNewestChangeWins) {
  TempFolder folder, work;
  // Three seconds of sound give the analysis enough to do that the changes, about 3 ms apart,
  // arrive in quick succession while it works.
  tessaline::testing::writeBytes(folder.file("take.wav"), voiceLikeWav(3.0));
  Session session(work.path());
  session.openUserFile(folder.file("take.wav"));
  const MidiDevice devices[] = {MidiDevice::sc88, MidiDevice::sc8850, MidiDevice::msgs,
                                MidiDevice::vornalyte, MidiDevice::sc88};
  for (const MidiDevice device : devices) {
    session.change(pageSettings(5, 8, device, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_TRUE(waitUntilIdle(session));
  const ConversionResult result = session.result();
  ASSERT_TRUE(result.midi);
  EXPECT_EQ(result.settings.device, MidiDevice::sc88);
  EXPECT_EQ(result.settings.channels, 8);
  EXPECT_FALSE(result.preview.empty());
  // Only the newest preview is kept on disk.
  int previews = 0;
  // Each match adds 1. Several conversions may have begun by now, so a preview left by an earlier
  // one would raise the count.
  for (const auto& entry : std::filesystem::directory_iterator(work.path()))
    previews += entry.path().filename().string().starts_with("preview-");
  EXPECT_EQ(previews, 1);
}

TEST(Session, CancelsTheAnalysisUntilSomethingChanges) {
  TempFolder folder, work;
  // Two minutes of sound, so that the analysis is still under way when it is cancelled.
  tessaline::testing::writeBytes(folder.file("long.wav"), voiceLikeWav(120.0));
  Session session(work.path());
  session.openUserFile(folder.file("long.wav"));
  // Waits for the analysis to be reported as running, so the cancel meets work in progress. The
  // idle check ends the loop if that state was never seen.
  while (session.stateJson().find("\"running\":true") == std::string::npos && !session.idle())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  session.cancelAnalysis();
  ASSERT_TRUE(waitUntilIdle(session));
  EXPECT_NE(session.stateJson().find("\"cancelled\":true"), std::string::npos);
  EXPECT_FALSE(session.result().midi);
  EXPECT_FALSE(session.dat());
  // A converter setting alone does not start it again; an analyser setting does.
  session.change(pageSettings(6, 6, MidiDevice::sc88, true));
  ASSERT_TRUE(waitUntilIdle(session));
  EXPECT_FALSE(session.result().midi);
  PageSettings page = pageSettings(6, 6, MidiDevice::sc88, true);
  // The converter settings are those just sent, so this text is the only difference and must be
  // what starts the analysis.
  page.partialsText = "6";
  session.change(page);
  ASSERT_TRUE(waitUntilIdle(session));
  EXPECT_TRUE(session.result().midi);
}

TEST(Session, KeepsExistingFilesUnlessTheUserConfirms) {
  TempFolder folder, work;
  tessaline::testing::writeBytes(folder.file("take.wav"), voiceLikeWav(0.5));
  tessaline::testing::writeBytes(folder.file("take.mid"), {'o', 'l', 'd'});
  Session session(work.path());
  session.openUserFile(folder.file("take.wav"));
  ASSERT_TRUE(waitUntilIdle(session));
  // The second argument is the user's consent to replace a file. Without it the outcome names the
  // file in the way and leaves its bytes alone.
  const SaveOutcome first = session.save(Product::midi, false);
  EXPECT_EQ(first.kind, SaveOutcome::Kind::exists);
  EXPECT_EQ(first.path, folder.file("take.mid"));
  EXPECT_EQ(tessaline::testing::readBytes(folder.file("take.mid")),
            (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  const SaveOutcome confirmed = session.save(Product::midi, true);
  EXPECT_EQ(confirmed.kind, SaveOutcome::Kind::saved) << confirmed.message;
  // Compares with the session's own result, so a file only partly overwritten would fail.
  EXPECT_EQ(tessaline::testing::readBytes(folder.file("take.mid")), *session.result().midi);
}

// However the user confirms, the file that was opened is never replaced by its own outputs: a
// recording named like a MIDI file, or a DAT file's own name.
TEST(Session, NeverReplacesTheOpenedFile) {
  TempFolder folder, work;
  const auto wav = voiceLikeWav(0.5);
  // The content is a recording, only the name is a MIDI file's. The MIDI product of odd.mid would
  // be odd.mid again, the opened file itself.
  tessaline::testing::writeBytes(folder.file("odd.mid"), wav);
  {
    // The block ends this session before the next one uses the same work folder.
    Session session(work.path());
    session.openUserFile(folder.file("odd.mid"));
    ASSERT_TRUE(waitUntilIdle(session));
    ASSERT_TRUE(session.result().midi);
    const SaveOutcome saved = session.save(Product::midi, true);
    // Refused rather than exists, because here no confirmation can allow the save.
    EXPECT_EQ(saved.kind, SaveOutcome::Kind::refused);
    EXPECT_NE(saved.message.find("opened"), std::string::npos) << saved.message;
    EXPECT_EQ(tessaline::testing::readBytes(folder.file("odd.mid")), wav);
    // Also prepares the second half, which opens the odd.dat written here.
    EXPECT_EQ(session.save(Product::dat, false).kind, SaveOutcome::Kind::saved);
  }
  Session session(work.path());
  session.openUserFile(folder.file("odd.dat"));
  ASSERT_TRUE(waitUntilIdle(session));
  // The DAT product of odd.dat has the opened file's own name, so it is refused just as the MIDI
  // file was above.
  EXPECT_EQ(session.save(Product::dat, true).kind, SaveOutcome::Kind::refused);
  // odd.mid is the recording of before, another file now: kept unless confirmed.
  EXPECT_EQ(session.save(Product::midi, false).kind, SaveOutcome::Kind::exists);
}

TEST(Session, FilesThePageSentAreDownloadsOnly) {
  TempFolder work;
  Session session(work.path());
  // Only the extension of the sent name reaches the path, with its case kept. The folders in the
  // name cannot lead out of the work folder.
  const auto upload = session.uploadPath("../../voice.WAV");
  EXPECT_EQ(upload.parent_path(), std::filesystem::path(work.path()));
  EXPECT_EQ(upload.extension(), ".WAV");
  // The test puts the bytes there itself, in place of the server that receives an upload.
  tessaline::testing::writeBytes(tessaline::testing::utf8Of(upload), voiceLikeWav(0.5));
  // The sent name is passed again, because the name shown and the names of the products come from
  // it and not from the stored path.
  session.openUpload(upload, "../../voice.WAV");
  ASSERT_TRUE(waitUntilIdle(session));
  EXPECT_EQ(session.source().name, "voice.WAV");
  EXPECT_EQ(session.productName(Product::midi, false), "voice.mid");
  EXPECT_EQ(session.productName(Product::preview, false), "voice.preview.wav");
  // Even with consent there is nowhere to save: an upload has no folder of the user's beside it,
  // so the message points to the download.
  const SaveOutcome saved = session.save(Product::midi, true);
  EXPECT_EQ(saved.kind, SaveOutcome::Kind::refused);
  EXPECT_NE(saved.message.find("download"), std::string::npos);
}

TEST(Session, ADamagedFileGivesAMessage) {
  TempFolder folder, work;
  // Starts like a WAV file but ends inside the four-byte size field after "RIFF".
  tessaline::testing::writeBytes(folder.file("noise.wav"), {'R', 'I', 'F', 'F', 1, 2, 3});
  tessaline::testing::writeBytes(folder.file("empty.dat"), {});
  Session session(work.path());
  session.openUserFile(folder.file("noise.wav"));
  ASSERT_TRUE(waitUntilIdle(session));
  EXPECT_NE(session.stateJson().find("not a readable audio file"), std::string::npos);
  // The same session goes on to the next file after a failure.
  session.openUserFile(folder.file("empty.dat"));
  ASSERT_TRUE(waitUntilIdle(session));
  const ConversionResult result = session.result();
  EXPECT_TRUE(result.preview.empty());
  // At least one of the two messages must say something; which one is left open.
  EXPECT_FALSE(result.message.empty() && result.previewMessage.empty());
}

}  // namespace
}  // namespace tessaline::workbench
