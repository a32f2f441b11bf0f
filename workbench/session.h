#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "analyser/analysis_settings.h"
#include "convert/conversion.h"
#include "convert/conversion_settings.h"
#include "frames/frame_table.h"
#include "plot/conversion_plot.h"
#include "report/read_back.h"

namespace tessaline::workbench {

enum class SourceKind { none, recording, dat };

// A DAT file's bytes, held as its frames so that the read-back takes them where they lie: a long
// recording's DAT is held once. A trailing partial frame's bytes lie at the start of one more
// frame, zero after them.
class DatImage {
 public:
  explicit DatImage(std::span<const std::uint8_t> bytes);
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(frames_.data()), size_};
  }
  std::size_t size() const { return size_; }
  // The whole frames.
  std::span<const AnalysisFrame> frames() const {
    return std::span<const AnalysisFrame>(frames_).first(size_ / sizeof(AnalysisFrame));
  }

 private:
  std::vector<AnalysisFrame> frames_;
  std::size_t size_ = 0;
};

// What the page's controls hold: the dialog's controls as the dialog would read them (its path
// box aside), and the analyser's settings as typed.
struct PageSettings {
  DialogState dialog;
  std::string partialsText = "8";
  std::string lowestText = "80";
  std::string floorText = "-80";
};

// The analyser's settings from the page's texts, or the message for the user.
struct AnalysisReading {
  std::optional<audio::AnalysisSettings> settings;
  std::string message;
};
AnalysisReading readAnalysisSettings(const PageSettings& page);

// A file the user opened: a recording to analyse, or a DAT file to convert as it is.
struct Source {
  SourceKind kind = SourceKind::none;
  std::uint64_t id = 0;     // grows with every file opened
  std::string name;         // the file's name as the user knows it, for display and downloads
  std::string file;         // where the program reads it: the user's path or an upload
  bool besideUser = false;  // opened by its path, so its outputs may go beside it
};

// The outcome of the newest conversion, published in two steps: the picture, MIDI file and
// report first, the preview when its render is done.
struct ConversionResult {
  std::uint64_t generation = 0;  // the settings change it answers
  std::string refusedSetting;    // "channels", "tempo", ... when a check refused them
  std::string message;           // the refusal's or failure's text; empty on success
  std::shared_ptr<const std::vector<std::uint8_t>> midi;
  std::shared_ptr<const std::string> picture;          // SVG of the whole file
  std::shared_ptr<const DatImage> datFrames;           // the frames readBack reads
  std::shared_ptr<const ConversionReadBack> readBack;  // for pictures of a window
  ConversionSettings settings;
  std::int64_t frames = 0;
  // The report in docs/report.md's schema without its list of note transitions (which grows with
  // the length; their count stands in "transitionCount"), as one line of JSON.
  std::string reportJson;
  std::filesystem::path preview;  // empty until rendered
  std::string previewMessage;     // why there is no preview, when there is none
  double pictureSeconds = 0.0;    // from the change to the picture
  double previewSeconds = 0.0;    // from the change to the preview
};

// Where the analysis of the current recording stands.
struct AnalysisStatus {
  bool running = false;
  double progress = 0.0;  // 0..1, when the file declares its length
  bool cancelled = false;
  std::string message;   // the analyser's refusal or failure
  double seconds = 0.0;  // how long the last complete analysis took
};

// Where a save put a file, or why it did not.
struct SaveOutcome {
  enum class Kind { saved, exists, refused } kind = Kind::refused;
  std::string path;     // the file beside the recording
  std::string message;  // for the user
};

enum class Product { midi, dat, preview };

// One user's work: the file opened, the page's settings, and the background work that turns them
// into a picture, a report, a MIDI file and a preview. The work runs on a thread of its own; a
// newer change cancels the work it makes obsolete. Every file the session makes lies in folder.
class Session {
 public:
  explicit Session(std::filesystem::path folder);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a recording or a DAT file (by the last three letters of its name, "dat" in any case)
  // from the user's own path, whose outputs may then be saved beside it.
  void openUserFile(const std::string& path);
  // Opens a file that the page sent, streamed into the session's folder as file.
  void openUpload(const std::filesystem::path& file, const std::string& name);
  // A new folder-private name for an upload, keeping a short extension of name.
  std::filesystem::path uploadPath(const std::string& name);

  // Takes the page's settings; a change starts new work. Returns the refusal of a setting the
  // checks refuse, empty when they pass (the work then says how it went).
  void change(const PageSettings& settings);
  // Stops the running analysis until a file or the analyser's settings change.
  void cancelAnalysis();

  // The state for the page as one JSON object; version grows with every change.
  std::string stateJson() const;
  std::uint64_t version() const;
  // Waits until the version differs from seen, the stop is asked for, or the time passes.
  std::uint64_t waitForChange(std::uint64_t seen, std::chrono::milliseconds most,
                              const std::stop_token& stop) const;

  Source source() const;
  ConversionResult result() const;
  std::shared_ptr<const DatImage> dat() const;

  // Saves a product beside the opened file under the command lines' default names; an existing
  // file is replaced only with replace.
  SaveOutcome save(Product product, bool replace);
  // The name a product takes beside the file or as a download ("voice.mid").
  std::string productName(Product product, bool besideUser) const;

  // The picture of that generation's conversion, of the whole file or of a window; nothing when
  // the generation is not the newest or has no picture.
  std::shared_ptr<const std::string> picture(std::uint64_t generation,
                                             const std::optional<PlotRange>& range) const;

  // Whether the session has no work in hand (for tests and benchmarks).
  bool idle() const;

 private:
  struct Wanted {
    std::uint64_t generation = 0;
    std::uint64_t sourceId = 0;
    PageSettings settings;
    bool analysisCancelled = false;
  };
  void work(const std::stop_token& stop);
  bool convertAndRender(const Wanted& wanted, const Source& source,
                        std::shared_ptr<const DatImage> dat);
  void publish();  // under mutex_: a new version for the page
  void open(Source source);

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::condition_variable_any wanted_cv_;
  std::uint64_t version_ = 1;
  std::uint64_t nextUpload_ = 0;
  Source source_;
  Wanted wanted_;
  std::uint64_t finished_ = 0;  // the newest generation whose work is done
  std::chrono::steady_clock::time_point changedAt_ = std::chrono::steady_clock::now();
  std::string analysisSettingsText_;  // the refusal of the analyser's settings, if any
  AnalysisStatus analysis_;
  std::shared_ptr<const DatImage> dat_;
  std::uint64_t datSource_ = 0;
  std::optional<audio::AnalysisSettings> datSettings_;
  ConversionResult result_;
  std::stop_source analysisStop_;
  std::stop_source conversionStop_;
  std::jthread worker_;  // last: it starts once everything above is made
};

}  // namespace tessaline::workbench
