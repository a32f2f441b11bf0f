/*
 * Turns an opened file and the page's settings into a MIDI file, a report, a picture and a preview
 * on one worker thread. Calls from outside only record what is wanted under mutex_, raise its
 * generation and wake the worker. The worker copies that request, gets the DAT frames by reading
 * or analysing, converts them and publishes the result in steps. Long work runs with the mutex
 * released, so results are checked against the newest generation before they are stored. Work is
 * outstanding while finished_ differs from wanted_.generation. Readers get copies or shared
 * pointers, which stay valid when the session moves on.
 */
#include "workbench/session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

#include "analyser/audio_analysis.h"
#include "analyser/dat_name.h"
#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/replace_file.h"
#include "plot/conversion_plot.h"
#include "preview/sine_render.h"
#include "report/fidelity.h"
#include "report/read_back.h"
#include "report/report_format.h"

namespace tessaline::workbench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Looks at the last three letters and asks for no dot: "voice.DAT" and "voicedat" both count, and
// so does "dat" alone. Only ASCII letters are lowered, so the locale plays no part.
bool endsInDat(const std::string& name) {
  if (name.size() < 3)
    return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return tail == "dat";
}

// The last component of a name the page or the user gave, for display and downloads only.
std::string lastComponent(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The whole text must be one finite number. std::from_chars ignores the locale and skips no
// leading space, so "80" passes while " 80", "80 Hz" and "80,5" are refused. It does accept "inf"
// and "nan", which is why isfinite is asked as well.
std::optional<double> numberFrom(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

const char* settingName(RefusedSetting setting) {
  switch (setting) {
    case RefusedSetting::channels:
      return "channels";
    case RefusedSetting::tempo:
      return "tempo";
    case RefusedSetting::timeBase:
      return "timeBase";
    case RefusedSetting::startTime:
      return "startTime";
    case RefusedSetting::path:
      return "path";
  }
  return "";
}

// Compares the values read, not the typed texts, so going from "80" to "80.0" keeps a finished
// analysis. A new field that affects the analysis must be added here, or changing it would reuse
// frames made with the old value.
bool sameAnalysis(const audio::AnalysisSettings& a, const audio::AnalysisSettings& b) {
  return a.partials == b.partials && a.lowestHz == b.lowestHz && a.highestHz == b.highestHz &&
         a.floorDb == b.floorDb && a.rank == b.rank;
}

// A DAT file's bytes as frames (the bytes go once the frames are made), or nothing when there is
// not enough memory for them.
std::shared_ptr<const DatImage> datImageOf(std::vector<std::uint8_t> bytes) {
  try {
    return std::make_shared<const DatImage>(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Reads the texts in a fixed order and stops at the first problem, so the user sees one message at
// a time. Either settings or message is filled, never both. It takes no lock and touches no
// session state, which lets callers use it while they hold mutex_.
AnalysisReading readAnalysisSettings(const PageSettings& page) {
  AnalysisReading reading;
  audio::AnalysisSettings settings;
  int partials = 0;
  const std::string& p = page.partialsText;
  const auto [stop, error] = std::from_chars(p.data(), p.data() + p.size(), partials);
  if (p.empty() || error != std::errc() || stop != p.data() + p.size() || partials < 1 ||
      partials > audio::kSlotCount) {
    reading.message = "The partials must be a whole number from 1 to 8, not '" + p + "'.";
    return reading;
  }
  settings.partials = partials;
  const auto lowest = numberFrom(page.lowestText);
  if (!lowest) {
    reading.message =
        "The lowest partial must be a number of hertz, not '" + page.lowestText + "'.";
    return reading;
  }
  settings.lowestHz = *lowest;
  const auto floor = numberFrom(page.floorText);
  if (!floor) {
    reading.message = "The floor must be a number of dB, not '" + page.floorText + "'.";
    return reading;
  }
  settings.floorDb = *floor;
  if (std::string problem = audio::checkSettings(settings); !problem.empty()) {
    reading.message = std::move(problem);
    return reading;
  }
  reading.settings = settings;
  return reading;
}

// The frame count rounds up: one byte more than a whole frame gives two frames. The vector zeroes
// its frames before the copy, which leaves zeros after a partial last frame. The copy is skipped
// for an empty file, where the pointers may be null.
DatImage::DatImage(std::span<const std::uint8_t> bytes)
    : frames_((bytes.size() + sizeof(AnalysisFrame) - 1) / sizeof(AnalysisFrame)),
      size_(bytes.size()) {
  if (size_ > 0)
    std::memcpy(frames_.data(), bytes.data(), size_);
}

// The worker starts at once but sleeps, since finished_ and wanted_.generation are both 0 until a
// file is opened or a setting changes.
Session::Session(std::filesystem::path folder)
    : folder_(std::move(folder)), worker_([this](std::stop_token stop) { work(stop); }) {}

// The stop sources are requested under mutex_ because work() replaces them under it. The lock is
// released before the join: the worker needs the mutex to wind up, so joining while holding it
// would deadlock.
Session::~Session() {
  {
    std::lock_guard lock(mutex_);
    analysisStop_.request_stop();
    conversionStop_.request_stop();
  }
  worker_.request_stop();
  worker_.join();
}

// The name comes from a counter, so two uploads with the same name get different files. As the
// first upload, "take.WAV" becomes "upload-1.WAV".
std::filesystem::path Session::uploadPath(const std::string& name) {
  std::lock_guard lock(mutex_);
  // libsndfile reads most formats by their contents, a few by their extension: keep a short,
  // plain one.
  std::string extension;
  const std::string last = lastComponent(name);
  if (const auto dot = last.find_last_of('.'); dot != std::string::npos && dot > 0) {
    // The extension includes its dot, so at most five letters or digits may follow it. A name that
    // starts with its only dot, such as ".wav", counts as having no extension.
    extension = last.substr(dot);
    const bool plain =
        extension.size() <= 6 && std::all_of(extension.begin() + 1, extension.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    if (!plain)
      extension.clear();
  }
  return folder_ / ("upload-" + std::to_string(++nextUpload_) + extension);
}

void Session::openUserFile(const std::string& path) {
  Source source;
  source.kind = endsInDat(path) ? SourceKind::dat : SourceKind::recording;
  source.name = lastComponent(path);
  source.file = path;
  source.besideUser = true;
  open(std::move(source));
}

// The kind is judged by the name the page gave, not by the stored file. The path is kept as UTF-8
// bytes, and besideUser stays false, so save() refuses this source and its outputs can only be
// downloaded.
void Session::openUpload(const std::filesystem::path& file, const std::string& name) {
  Source source;
  source.kind = endsInDat(name) ? SourceKind::dat : SourceKind::recording;
  source.name = lastComponent(name);
  const std::u8string utf8 = file.u8string();
  source.file.assign(utf8.begin(), utf8.end());
  open(std::move(source));
}

// Takes the new source and drops what belonged to the old one in a single locked step, so no
// reader sees the new name with the old result. The id given by the caller is overwritten; the
// first file gets 1, as 0 is the state before a file is opened. The page's settings stay as they
// are.
void Session::open(Source source) {
  std::lock_guard lock(mutex_);
  source.id = source_.id + 1;
  source_ = std::move(source);
  analysisStop_.request_stop();
  conversionStop_.request_stop();
  wanted_.sourceId = source_.id;
  wanted_.analysisCancelled = false;
  wanted_.generation += 1;
  changedAt_ = Clock::now();
  analysis_ = AnalysisStatus{};
  result_ = ConversionResult{};
  dat_.reset();
  publish();
  wanted_cv_.notify_all();
}

// Stops the conversion in any case, but the analysis only when its own settings changed in value.
// If just the tempo changes during an analysis, the analysis runs on; convertAndRender() then sees
// a newer generation and returns false, and the next round of work() converts the finished frames
// with the new tempo.
void Session::change(const PageSettings& settings) {
  std::lock_guard lock(mutex_);
  const AnalysisReading before = readAnalysisSettings(wanted_.settings);
  const AnalysisReading after = readAnalysisSettings(settings);
  const bool analysisChanged =
      before.settings.has_value() != after.settings.has_value() ||
      (before.settings && after.settings && !sameAnalysis(*before.settings, *after.settings));
  if (analysisChanged) {
    analysisStop_.request_stop();
    // Without this, an earlier cancel would still hold and work() would skip the analysis that the
    // new settings ask for.
    wanted_.analysisCancelled = false;
  }
  conversionStop_.request_stop();
  wanted_.settings = settings;
  wanted_.generation += 1;
  changedAt_ = Clock::now();
  publish();
  wanted_cv_.notify_all();
}

// Does nothing unless an analysis is running, so a late click cannot block the next one. It
// neither raises the generation nor publishes: the worker reports the cancel once the analyser has
// returned.
void Session::cancelAnalysis() {
  std::lock_guard lock(mutex_);
  if (!analysis_.running)
    return;
  wanted_.analysisCancelled = true;
  analysisStop_.request_stop();
}

void Session::publish() {
  ++version_;
  changed_.notify_all();
}

std::uint64_t Session::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

// Returns at once when the version already differs, so a change made between two calls is not
// missed. Several changes may be seen as one step. After a timeout or a stop without a change the
// returned version equals seen.
std::uint64_t Session::waitForChange(std::uint64_t seen, std::chrono::milliseconds most,
                                     const std::stop_token& stop) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, stop, most, [&] { return version_ != seen; });
  return version_;
}

Source Session::source() const {
  std::lock_guard lock(mutex_);
  return source_;
}

ConversionResult Session::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

std::shared_ptr<const DatImage> Session::dat() const {
  std::lock_guard lock(mutex_);
  return dat_;
}

bool Session::idle() const {
  std::lock_guard lock(mutex_);
  return finished_ == wanted_.generation && !analysis_.running;
}

// Each round takes the newest request, so changes that arrive during a round are answered together
// by the next. A round that answers its request must advance finished_; otherwise the wait below
// would return at once and the loop would spin. A round overtaken by a newer change leaves it
// behind on purpose.
void Session::work(const std::stop_token& stop) {
  while (true) {
    Wanted wanted;
    Source source;
    std::shared_ptr<const DatImage> dat;
    std::stop_token analysisToken;
    {
      std::unique_lock lock(mutex_);
      wanted_cv_.wait(lock, stop, [&] { return finished_ != wanted_.generation; });
      if (stop.stop_requested())
        return;
      // The request is copied because change() and open() may rewrite wanted_ and source_ as soon
      // as the lock is released.
      wanted = wanted_;
      source = source_;
      // A stop_source cannot be reset once it is requested, so each round gets a new one. It is
      // made under the same lock as the copy of the request: any later change stops this round,
      // and earlier requests no longer matter.
      conversionStop_ = std::stop_source();
      const AnalysisReading reading = readAnalysisSettings(wanted.settings);
      // Frames read from a DAT file depend on the source alone, those of a recording also on the
      // analyser's settings. With frames made at a lowest partial of 80 Hz, a new tempo reuses
      // them, while 100 Hz calls for a new analysis.
      const bool datCurrent =
          dat_ && datSource_ == source.id &&
          (source.kind == SourceKind::dat ||
           (reading.settings && datSettings_ && sameAnalysis(*reading.settings, *datSettings_)));
      if (source.kind == SourceKind::none) {
        finished_ = wanted.generation;
        publish();
        continue;
      }
      // Asked before the cancelled and unreadable cases, so frames that still fit are converted
      // without a new analysis.
      if (datCurrent) {
        dat = dat_;
      } else if (source.kind == SourceKind::recording &&
                 (wanted.analysisCancelled || !reading.settings)) {
        // Nothing to convert until the user opens a file again or changes the settings.
        analysis_.message = reading.settings ? std::string() : reading.message;
        analysis_.cancelled = wanted.analysisCancelled;
        finished_ = wanted.generation;
        publish();
        continue;
      } else if (source.kind == SourceKind::recording) {
        // The source is replaced and running is set under one lock, so a cancelAnalysis() that
        // sees running reaches this analysis and not an earlier one.
        analysisStop_ = std::stop_source();
        analysisToken = analysisStop_.get_token();
        analysis_ = AnalysisStatus{true, 0.0, false, {}, 0.0};
        publish();
      }
    }

    // The file is read without the lock, so the page can still ask for the state. If another file
    // is opened meanwhile, the stored source id no longer matches and the next round does not take
    // these frames for the new file's.
    if (!dat && source.kind == SourceKind::dat) {
      FileBytes bytes = readWholeFile(source.file);
      std::shared_ptr<const DatImage> image;
      if (bytes.error.empty()) {
        image = datImageOf(std::move(bytes.bytes));
        if (!image)
          bytes.error = "not enough memory to read '" + source.file + "'";
      }
      std::lock_guard lock(mutex_);
      if (!bytes.error.empty()) {
        result_ = ConversionResult{};
        result_.generation = wanted.generation;
        result_.message = bytes.error;
        finished_ = wanted.generation;
        publish();
        continue;
      }
      dat_ = std::move(image);
      datSource_ = source.id;
      datSettings_.reset();
      dat = dat_;
    }
    if (!dat) {
      // The settings hold a value here: a recording with unreadable settings was turned away under
      // the lock above, and this reads the same copied texts.
      const auto settings = *readAnalysisSettings(wanted.settings).settings;
      const Clock::time_point started = Clock::now();
      audio::AudioAnalysis analysis = audio::analyseAudioFile(
          source.file, settings, audio::kMixChannels,
          [this](std::int64_t read, std::int64_t declared, int) {
            if (declared <= 0)
              return;
            std::lock_guard lock(mutex_);
            analysis_.progress =
                std::min(1.0, static_cast<double>(read) / static_cast<double>(declared));
            publish();
          },
          analysisToken);
      std::shared_ptr<const DatImage> image;
      if (analysis.error.empty()) {
        image = datImageOf(std::move(analysis.dat));
        if (!image)
          analysis.error = "not enough memory for the DAT file";
      }
      std::lock_guard lock(mutex_);
      analysis_.running = false;
      analysis_.progress = 1.0;
      // Asked before the general error check, so a stop is not shown as a failure. The test uses
      // the live wanted_, not the copy, because the cancel arrived after the copy was made.
      if (analysis.error == audio::kMsgAnalysisCancelled) {
        // Cancelled by the user, or by a newer file or setting that the loop takes next.
        analysis_.cancelled = wanted_.analysisCancelled && wanted_.sourceId == source.id;
        if (analysis_.cancelled)
          finished_ = wanted_.generation;
        publish();
        continue;
      }
      if (!analysis.error.empty()) {
        analysis_.message = analysis.error;
        // Marks only the copied generation as done, so a change made during the failed analysis
        // still gets its own round.
        finished_ = wanted.generation;
        publish();
        continue;
      }
      analysis_.seconds = secondsSince(started);
      // Stored even if a newer change is waiting: when that change left the analyser's settings
      // alone, the next round uses these frames. The settings are kept beside them for that
      // comparison.
      dat_ = std::move(image);
      datSource_ = source.id;
      datSettings_ = settings;
      dat = dat_;
      publish();
    }
    if (convertAndRender(wanted, source, dat)) {
      std::lock_guard lock(mutex_);
      finished_ = std::max(finished_, wanted.generation);
      publish();
    }
  }
}

// Returns true when this generation has its final outcome, be it a refusal, a failure or a full
// result, and false when a newer change or the end of the session overtook it. Must be called
// without mutex_, which it and productName() lock.
bool Session::convertAndRender(const Wanted& wanted, const Source& source,
                               std::shared_ptr<const DatImage> dat) {
  std::stop_token stop;
  Clock::time_point changedAt;
  {
    std::lock_guard lock(mutex_);
    // The generation is checked and the token taken under one lock. Once it is released, any
    // change both raises the generation and stops this token, so the two signs agree.
    if (wanted_.generation != wanted.generation)
      return false;  // a newer change came while the analysis ran
    stop = conversionStop_.get_token();
    changedAt = changedAt_;
    // The tables behind the pictures of a window are those of one conversion at a time: the
    // shown picture stays, and the new conversion brings its own.
    result_.readBack.reset();
  }
  ConversionResult result;
  result.generation = wanted.generation;
  // The check and the store share one lock, so an outdated outcome cannot overwrite a newer one. A
  // false result is passed on to work(), which then takes the newer request.
  auto finish = [&](ConversionResult&& outcome) {
    std::lock_guard lock(mutex_);
    if (wanted_.generation != wanted.generation)
      return false;
    result_ = std::move(outcome);
    publish();
    return true;
  };

  // The dialog's own checks and messages, on its own controls. The path only names the files in
  // the picture's title and the report (the MIDI bytes do not depend on it), and always ends in
  // "dat".
  DialogState controls = wanted.settings.dialog;
  controls.pathText = productName(Product::dat, false);
  controls.pathRule = PathTextRule::exact;
  auto read = readSettings(controls);
  if (const auto* refusal = std::get_if<SettingsRefusal>(&read)) {
    // A refusal is a finished outcome: it replaces the previous result, picture included, and the
    // generation counts as done.
    result.refusedSetting = settingName(refusal->setting);
    result.message = refusal->message;
    return finish(std::move(result));
  }
  const ConversionSettings settings = std::get<ConversionSettings>(read);
  // The converter's tables grow with the recording and serve one conversion: they go back once
  // its MIDI file is copied out, before the read-back, the report and the picture take their room.
  auto workspace = std::make_unique<ConversionWorkspace>();
  if (std::string error =
          convert(*workspace, settings, DatSource::memory(dat->bytes()), SmfSink::memory());
      !error.empty()) {
    result.message = std::move(error);
    return finish(std::move(result));
  }
  // These bytes lie inside the workspace, so they must be copied before it is released.
  const auto image = workspace->image.bytes();
  auto midi = std::make_shared<const std::vector<std::uint8_t>>(image.begin(), image.end());
  workspace.reset();

  // The preview renders on a thread of its own while the report and the picture are made; every
  // way out of this function waits for it (a newer change has stopped it by then).
  const bool playable = dat->size() >= 64;
  // Each generation has its own file name, so a new render does not write over the preview of the
  // result still on show.
  const std::filesystem::path wav =
      folder_ / ("preview-" + std::to_string(wanted.generation) + ".wav");
  SineRenderOutcome rendered;
  // Declared after rendered, wav, settings and stop, which its thread refers to. Locals are
  // destroyed in reverse order, so the jthread joins on an early return before any of them is
  // gone. Keep this order.
  std::jthread renderer;
  if (playable) {
    renderer = std::jthread([&rendered, &wav, &settings, &stop, midi] {
      const SineRenderRequest request{
          *midi, deviceSoundOf(settings.device), kSineRenderRate, std::nullopt, {}, stop};
      rendered = renderSineWav(request, wav.string());
    });
  }
  // The read-back takes the session's frames in place; the result keeps them with it.
  ReadBackResult back = readBackConversion(settings, dat->frames(), *midi, "the MIDI file");
  if (!back.error.empty()) {
    result.message = std::move(back.error);
    return finish(std::move(result));
  }
  // Checked here because the report and the picture are wasted work once a newer change has come.
  if (stop.stop_requested())
    return false;
  FidelityReport report =
      measureFidelity(back.readBack.table(), settings, back.readBack.midi, back.readBack.frames);
  {
    // The page is sent the state on every change: it gets the figures, not the long list, which
    // is dropped before the report is written out so that it is never held as text or JSON.
    const std::size_t transitionCount = report.transitions.size();
    report.transitions = {};
    nlohmann::json summary =
        nlohmann::json::parse(reportJson(report, settings, source.name), nullptr, false);
    if (summary.is_object()) {
      summary["transitionCount"] = transitionCount;
      summary.erase("transitions");
    }
    result.reportJson = summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  result.picture = std::make_shared<const std::string>(conversionPlotSvg(back.readBack, settings));
  // The frame count, like the picture and the report before it, must be taken before back.readBack
  // is moved from below.
  result.frames = static_cast<std::int64_t>(back.readBack.dat.size());
  result.settings = settings;
  result.readBack = std::make_shared<const ConversionReadBack>(std::move(back.readBack));
  result.datFrames = dat;
  result.midi = midi;
  // Counted from the moment of the change, so it includes waiting for the worker and any analysis,
  // not the drawing alone.
  result.pictureSeconds = secondsSince(changedAt);
  // Publishes a copy, because the same result is completed and published again with the preview.
  // The large parts sit behind shared pointers, so the copy does not duplicate them.
  if (!finish(ConversionResult(result)) || stop.stop_requested())
    return false;

  if (!playable) {
    result.previewMessage = "nothing to play: the DAT file has no frames";
    return finish(std::move(result));
  }
  // The join must come before rendered is read: until then the other thread may still be writing
  // it.
  renderer.join();
  if (rendered.error == kMsgRenderCancelled)
    return false;
  if (!rendered.error.empty()) {
    result.previewMessage = rendered.error;
  } else {
    result.preview = wav;
  }
  result.previewSeconds = secondsSince(changedAt);
  // The previews before the one shown are of no more use (one being played keeps its data).
  {
    std::error_code ignored;
    // Removes the names of up to seven earlier generations, down to 1. Generation 20 tries 19 to
    // 13, and generation 3 tries 2 and 1. Generations without a preview leave gaps, so missing
    // files are expected and errors are ignored.
    for (std::uint64_t older = wanted.generation; older-- > 1 && older + 8 > wanted.generation;)
      std::filesystem::remove(folder_ / ("preview-" + std::to_string(older) + ".wav"), ignored);
  }
  return finish(std::move(result));
}

// Copies the shared pointers under the lock and draws after releasing it, so a slow drawing does
// not hold up the worker or other requests. The whole picture is returned ready made; only a
// window is drawn here.
std::shared_ptr<const std::string> Session::picture(std::uint64_t generation,
                                                    const std::optional<PlotRange>& range) const {
  std::shared_ptr<const ConversionReadBack> back;
  std::shared_ptr<const DatImage> frames;  // the frames back reads, alive while it draws
  ConversionSettings settings;
  {
    std::lock_guard lock(mutex_);
    if (result_.generation != generation || !result_.picture)
      return nullptr;
    if (!range)
      return result_.picture;
    back = result_.readBack;
    frames = result_.datFrames;
    settings = result_.settings;
  }
  if (!back)
    return nullptr;  // a newer conversion is under way
  // The page shows a window at the picture's width: a long one is drawn column by column, so that
  // zooming into a long recording does not make a picture that grows with it.
  return std::make_shared<const std::string>(
      conversionPlotSvg(*back, settings, range, WindowDetail::pixelColumns));
}

// Locks mutex_ through source(), so it must not be called with it held. The other names derive
// from the DAT name: a DAT source gives its own, a recording its default one, and "workbench"
// stands in when there is no name yet.
std::string Session::productName(Product product, bool besideUser) const {
  const Source current = source();
  const std::string base = besideUser ? current.file : current.name;
  const std::string datName =
      current.kind == SourceKind::dat ? base : defaultDatPath(base.empty() ? "workbench" : base);
  switch (product) {
    case Product::dat:
      return datName;
    case Product::midi: {
      ConversionSettings settings;
      settings.datPath = datName;
      return settings.outputPath();
    }
    case Product::preview:
      return defaultPreviewPath(datName);
  }
  return datName;
}

// An outcome starts as refused, so the early returns only need to set a message. The shared
// pointers copied here keep the bytes alive if a newer change replaces the result during the
// write.
SaveOutcome Session::save(Product product, bool replace) {
  const Source current = source();
  SaveOutcome outcome;
  if (!current.besideUser) {
    outcome.message = "The file was not opened by its path: download it instead.";
    return outcome;
  }
  const ConversionResult done = result();
  // Whichever holds the bytes, kept alive until they are written.
  std::shared_ptr<const void> holder;
  std::span<const std::uint8_t> bytes;
  if (product == Product::midi && done.midi) {
    holder = done.midi;
    bytes = *done.midi;
  }
  if (product == Product::dat) {
    if (current.kind == SourceKind::dat) {
      outcome.message = "The DAT file is the file that was opened.";
      return outcome;
    }
    if (const auto image = dat()) {
      holder = image;
      bytes = image->bytes();
    }
  }
  if (product == Product::preview && done.preview.empty()) {
    outcome.message = "There is no preview yet.";
    return outcome;
  }
  if (product != Product::preview && !holder) {
    outcome.message = "There is nothing to save yet.";
    return outcome;
  }
  outcome.path = productName(product, true);
  // Whatever the user confirms, the file that was opened is never replaced by its own outputs.
  if (FileIdentity(outcome.path).sameFileAs(FileIdentity(current.file))) {
    outcome.message = outcome.path + " is the file that was opened; it is not replaced.";
    return outcome;
  }
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone still counts as an
  // existing file and leads to the question. The path goes through u8string because the session
  // holds it as UTF-8.
  const auto status = std::filesystem::symlink_status(
      std::filesystem::path(std::u8string(outcome.path.begin(), outcome.path.end())), error);
  if (!replace && std::filesystem::exists(status)) {
    outcome.kind = SaveOutcome::Kind::exists;
    outcome.message = outcome.path + " exists. Replace it?";
    return outcome;
  }
  // The check above only serves to ask early. A file that appears after it is still caught,
  // because without replace the write goes through createNewFile, whose alreadyExists leads to the
  // same question.
  platform::ReplaceStatus written;
  if (product == Product::preview) {
    const std::string from = done.preview.string();
    // The preview exists only as a file, so it is copied in blocks of 1 MiB instead of being
    // loaded whole. A read may return less than a block: just the bytes received are passed on, 0
    // ends the copy and a negative count fails it.
    const platform::ContentProducer copy = [&from](const platform::ByteWriter& write) {
      platform::InputFile file;
      if (file.open(from) != platform::OpenStatus::opened)
        return false;
      std::vector<std::uint8_t> block(1 << 20);
      while (true) {
        const std::int64_t got = file.read(block.data(), static_cast<std::int64_t>(block.size()));
        if (got < 0)
          return false;
        if (got == 0)
          return true;
        if (!write(std::span(block.data(), static_cast<std::size_t>(got))))
          return false;
      }
    };
    written = replace ? platform::replaceFile(outcome.path, copy)
                      : platform::createNewFile(outcome.path, copy);
  } else {
    written = replace ? platform::replaceFile(outcome.path, bytes)
                      : platform::createNewFile(outcome.path, bytes);
  }
  switch (written) {
    case platform::ReplaceStatus::replaced:
      outcome.kind = SaveOutcome::Kind::saved;
      outcome.message = "Saved " + outcome.path + ".";
      break;
    case platform::ReplaceStatus::alreadyExists:
      outcome.kind = SaveOutcome::Kind::exists;
      outcome.message = outcome.path + " exists. Replace it?";
      break;
    case platform::ReplaceStatus::cannotCreate:
      outcome.message = "Cannot create " + outcome.path + ".";
      break;
    case platform::ReplaceStatus::cannotWrite:
      outcome.message = "Cannot write " + outcome.path + ".";
      break;
  }
  return outcome;
}

// Holds the lock from start to end so that the version, settings and result belong together.
// Calling version(), source() or result() from here would deadlock, as the mutex is not recursive.
std::string Session::stateJson() const {
  using nlohmann::json;
  std::lock_guard lock(mutex_);
  // Bytes that are not UTF-8 become replacement characters in the dump, and parsing that text
  // again gives a string that is valid inside the object.
  const auto text = [](const std::string& s) {
    // Texts reach the page as JSON strings; bytes that are not UTF-8 must not break the object.
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  json state;
  state["version"] = version_;
  const char* kind = source_.kind == SourceKind::recording ? "recording"
                     : source_.kind == SourceKind::dat     ? "dat"
                                                           : "none";
  state["source"] = {{"kind", kind},
                     {"id", source_.id},
                     {"name", json::parse(text(source_.name))},
                     {"besideUser", source_.besideUser}};
  state["analysis"] = {{"running", analysis_.running},
                       {"progress", analysis_.progress},
                       {"cancelled", analysis_.cancelled},
                       {"message", json::parse(text(analysis_.message))},
                       {"seconds", analysis_.seconds}};
  state["busy"] = finished_ != wanted_.generation;
  const PageSettings& page = wanted_.settings;
  // Gives the index of the first pressed button, or the number of buttons when none is pressed.
  // With the third voice button pressed the index is 2, so the page is told 6 voices.
  const auto chosen = [](const auto& buttons) {
    return static_cast<int>(std::find(buttons.begin(), buttons.end(), true) - buttons.begin());
  };
  state["settings"] = {{"voices", 4 + chosen(page.dialog.voiceButtons)},
                       {"channels", 4 + chosen(page.dialog.channelButtons)},
                       {"device", chosen(page.dialog.deviceButtons)},
                       {"pitchSort", page.dialog.pitchSortOn},
                       {"tempo", json::parse(text(page.dialog.tempoText))},
                       {"timeBase", json::parse(text(page.dialog.timeBaseText))},
                       {"startTime", json::parse(text(page.dialog.startTimeText))},
                       {"partials", json::parse(text(page.partialsText))},
                       {"lowest", json::parse(text(page.lowestText))},
                       {"floor", json::parse(text(page.floorText))}};
  state["analysisSettingsMessage"] = json::parse(text(readAnalysisSettings(page).message));
  state["plot"] = {
      {"width", kPlotWidth}, {"timeLeft", kPlotTimeLeft}, {"timeRight", kPlotTimeRight}};
  state["generation"] = wanted_.generation;
  const ConversionResult& r = result_;
  // The result carries its own generation, which stays behind state["generation"] while newer work
  // is under way, so an older picture can be told from a current one.
  json result = {{"generation", r.generation},
                 {"refusedSetting", r.refusedSetting},
                 {"message", json::parse(text(r.message))},
                 {"picture", r.picture != nullptr},
                 {"midi", r.midi != nullptr},
                 {"midiBytes", r.midi ? r.midi->size() : 0},
                 {"frames", r.frames},
                 {"preview", !r.preview.empty()},
                 {"previewMessage", json::parse(text(r.previewMessage))},
                 {"pictureSeconds", r.pictureSeconds},
                 {"previewSeconds", r.previewSeconds}};
  // With no report the field is null. The stored text is parsed so that it goes in as an object,
  // not as a quoted string.
  result["report"] = r.reportJson.empty() ? json() : json::parse(r.reportJson, nullptr, false);
  state["result"] = result;
  return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tessaline::workbench
