/*
 * Runs the workbench's local HTTP server and connects its routes to the Session. start() makes the
 * token, binds the loopback addresses and gives each listener a thread; route() installs the same
 * handlers on each one. A request first passes the pre-routing handler, which applies AccessRules,
 * and then reaches a route that calls the session and answers with JSON, a picture or file bytes.
 * Event streams share a count under pagesMutex_, from which pagesGone() tells whether the pages
 * have left. stop() signals the stop source that long-running responses watch, then stops the
 * listeners and joins their threads.
 */
#include "workbench/server.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>

#include "platform/secure_random.h"
#include "workbench/page_assets.h"

namespace tessaline::workbench {
namespace {

constexpr int kMostEventStreams = 8;  // each holds one of the server's threads
// This must stay well above kMostEventStreams: with 8 streams open, 16 of a listener's 24 threads
// remain for other requests.
constexpr int kServerThreads = 24;

RequestFacts factsOf(const httplib::Request& request) {
  RequestFacts facts;
  facts.method = request.method;
  facts.path = request.path;
  for (const auto& [name, value] : request.params)
    facts.params.emplace(name, value);
  const auto header = [&request](const char* name) -> std::optional<std::string> {
    // get_header_value gives an empty string for an absent header, so presence is tested first.
    // The difference matters to AccessRules::check: an absent Origin passes, while an empty one
    // does not match the Host and is refused.
    if (!request.has_header(name))
      return std::nullopt;
    return request.get_header_value(name);
  };
  facts.host = header("Host");
  facts.origin = header("Origin");
  facts.fetchSite = header("Sec-Fetch-Site");
  facts.cookie = header("Cookie");
  return facts;
}

void plain(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

void json(httplib::Response& response, const std::string& text) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(text, "application/json");
}

// Returns the digit's value, 0 to 15, or -1 for another character; percentDecoded uses the -1 to
// recognise a broken escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The page sends a file's name percent-encoded (a header holds no other bytes safely).
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be valid, otherwise the '%' is copied as it stands: "%41" gives 4
    // * 16 + 1 = 65, the letter A, while "100%" and "%zz" come out unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
        hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A download's name for Content-Disposition: an ASCII fallback and the UTF-8 name encoded.
std::string attachmentHeader(const std::string& name) {
  // Both forms grow byte by byte. In UTF-8, "é.mid" gives the fallback "__.mid", one underscore
  // per byte, and the encoded name "%C3%A9.mid". Quotes, backslashes and line breaks are replaced
  // too, so a name cannot end the quoted string or the header early.
  std::string ascii;
  std::string encoded;
  for (const char c : name) {
    // Without the cast, a byte such as 0xC3 could be a negative char, and the format below would
    // print it as more than two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    const bool safe = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_';
    ascii += safe ? c : '_';
    if (safe) {
      encoded += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

std::string audioType(const std::string& name) {
  // The type follows from the name alone, without a look at the content: "Take.WAV" becomes "wav"
  // and gives audio/wav. A name without a dot has an empty extension and falls through to the
  // general binary type.
  const auto dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  if (extension == "wav" || extension == "wave")
    return "audio/wav";
  if (extension == "flac")
    return "audio/flac";
  if (extension == "ogg" || extension == "oga" || extension == "opus")
    return "audio/ogg";
  if (extension == "mp3")
    return "audio/mpeg";
  if (extension == "aif" || extension == "aiff")
    return "audio/aiff";
  return "application/octet-stream";
}

// Serves a file from disk in parts, as the browser asks for them (HTTP Range): a long recording
// or preview is never held in memory whole.
void serveFile(httplib::Response& response, const std::filesystem::path& path,
               const std::string& type, std::stop_token stop) {
  // The provider below outlives this call, so it shares ownership of the stream. A shared pointer
  // also keeps the lambda copyable, which an ifstream captured by value would not.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  std::error_code error;
  // The overload with an error code reports a missing file here instead of throwing, so that the
  // failed open and the failed size query share one 404 answer.
  const auto size = std::filesystem::file_size(path, error);
  if (!*file || error) {
    plain(response, 404, "The file is no longer there.\n");
    return;
  }
  response.set_header("Cache-Control", "no-store");
  response.set_header("Accept-Ranges", "bytes");
  response.set_content_provider(
      static_cast<std::size_t>(size), type,
      [file, stop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // One block of 65,536 bytes is all that a transfer holds of the file here. A request for
        // 150,000 bytes goes out as 65,536, 65,536 and 18,928.
        std::array<char, 1 << 16> block;
        // The stream is reused from call to call. An earlier read that ran past the end leaves it
        // failed, and seeking would then do nothing, so the state is cleared first.
        file->clear();
        file->seekg(static_cast<std::streamoff>(offset));
        while (length > 0) {
          if (stop.stop_requested())
            return false;  // the program ends: a slow reader must not hold it
          const std::size_t part = std::min(length, block.size());
          file->read(block.data(), static_cast<std::streamsize>(part));
          const auto got = static_cast<std::size_t>(file->gcount());
          // No bytes read means the file has become shorter than the size announced, or cannot be
          // read; a failed write means the client is gone. Either way the transfer is broken off,
          // since the promised length cannot be met.
          if (got == 0 || !sink.write(block.data(), got))
            return false;
          length -= got;
        }
        return true;
      });
}

std::optional<Product> productFrom(const std::string& name) {
  if (name == "midi")
    return Product::midi;
  if (name == "dat")
    return Product::dat;
  if (name == "preview")
    return Product::preview;
  return std::nullopt;
}

// Gives a value only if the whole parameter is one finite number: "2.5" is accepted, while "2.5s",
// an empty text, "nan" and "inf" count as absent.
std::optional<double> secondsParam(const httplib::Request& request, const char* name) {
  if (!request.has_param(name))
    return std::nullopt;
  const std::string text = request.get_param_value(name);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Missing members take the defaults given here, but a member of the wrong type makes value()
// throw, which the settings route turns into a 400. Numbers out of range are clamped, not refused:
// 9 voices become 6. The text fields are passed on without being parsed here.
PageSettings pageSettingsFrom(const nlohmann::json& body) {
  PageSettings page;
  const auto voices = body.value("voices", 6);
  const auto channels = body.value("channels", 6);
  const auto device = body.value("device", 0);
  page.dialog = DialogState::withChoices(std::clamp(voices, 4, 6), std::clamp(channels, 4, 8),
                                         static_cast<MidiDevice>(std::clamp(device, 0, 3)),
                                         body.value("pitchSort", true));
  page.dialog.tempoText = body.value("tempo", std::string("120.0"));
  page.dialog.timeBaseText = body.value("timeBase", std::string("480"));
  page.dialog.startTimeText = body.value("startTime", std::string("1920"));
  page.partialsText = body.value("partials", std::string("8"));
  page.lowestText = body.value("lowest", std::string("80"));
  page.floorText = body.value("floor", std::string("-80"));
  return page;
}

}  // namespace

// Turns 32 random bytes into 64 lowercase hex characters, which need no escaping in a cookie or an
// address. An empty result means that the random source failed, and start() then refuses to run.
std::string makeToken() {
  std::array<std::byte, 32> bytes{};
  if (!platform::secureRandomBytes(bytes))
    return {};
  std::string token;
  for (const std::byte b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(b));
    token += hex;
  }
  return token;
}

Server::Server(Session& session, ServerOptions options) : session_(session), options_(options) {}

Server::~Server() {
  stop();
}

// Empty until start() has bound a port and created the rules.
std::string Server::entryAddress() const {
  return rules_ ? rules_->entryAddress() : std::string();
}

// True only once a page has opened an event stream, none is open now, and the last one ended
// longer ago than pageGrace. The grace period bridges a reload, where the old stream ends before
// the new one begins.
bool Server::pagesGone() const {
  std::lock_guard lock(pagesMutex_);
  return pageSeen_ && openStreams_ == 0 &&
         std::chrono::steady_clock::now() - lastStreamEnd_ > options_.pageGrace;
}

// Returns an empty string on success, otherwise the reason for the failure. The rules must exist
// before a listener runs, because the pre-routing handler dereferences them.
std::string Server::start() {
  const std::string token = makeToken();
  if (token.empty())
    return "the system's random source failed, so no access token could be made";
  // 127.0.0.1 at a free port, then ::1 at the same port where the system has it.
  auto first = std::make_unique<httplib::Server>();
  port_ = first->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    return "cannot listen on 127.0.0.1";
  rules_ = std::make_unique<AccessRules>(port_, token);
  servers_.push_back(std::move(first));
  auto second = std::make_unique<httplib::Server>();
  if (second->bind_to_port("::1", port_))
    servers_.push_back(std::move(second));
  // The threads hold references to elements of servers_, so the vector must be complete before
  // this loop and must not grow while they run.
  for (auto& server : servers_) {
    route(*server);
    // listen_after_bind blocks until the server is stopped, which is why each listener needs a
    // thread of its own.
    threads_.emplace_back([&server] { server->listen_after_bind(); });
  }
  // A stop before a listener runs would not reach it: start returns once every one is running.
  for (auto& server : servers_) {
    while (!server->is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void Server::stop() {
  // The stop request goes out first: event streams waiting in the session and file transfers watch
  // this token, and joining would otherwise wait for them.
  stop_.request_stop();
  for (auto& server : servers_)
    server->stop();
  for (std::thread& thread : threads_) {
    if (thread.joinable())
      thread.join();
  }
  // With the list empty, a second call, such as the destructor's after an explicit stop(), has
  // nothing left to join.
  threads_.clear();
}

void Server::route(httplib::Server& server) {
  // Each listener creates its own pool, so two listeners have up to 48 threads between them, while
  // the limit on event streams counts across both.
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_payload_max_length(static_cast<std::size_t>(options_.uploadLimit));
  // An idle connection holds one of the threads, and the end of the program waits for it.
  server.set_keep_alive_timeout(1);
  // In seconds: a client that no longer reads makes a write fail after this time, which gives the
  // thread back.
  server.set_write_timeout(2);
  // These go with the responses of all routes. The policy confines the page to its own origin,
  // apart from blob: images, and forbids framing, so an inline script or a resource from another
  // host would not load.
  server.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' blob:; media-src 'self'; style-src 'self'; "
       "script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
       "form-action 'self'"},
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  });
  // Runs ahead of routing; returning Handled ends the request there, so the routes below need no
  // access checks of their own.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const RequestFacts facts = factsOf(request);
        if (const auto refusal = rules_->check(facts)) {
          plain(response, refusal->status, refusal->text);
          return httplib::Server::HandlerResponse::Handled;
        }
        // This comes after the check, so even an address with the right token needs an acceptable
        // Host and Origin. The 303 makes the browser fetch "/" anew, now with the cookie.
        if (rules_->isEntry(facts)) {
          // The token leaves the address bar at once: the page lives at the clean address.
          response.set_header("Set-Cookie", rules_->setCookieHeader());
          response.set_header("Cache-Control", "no-store");
          response.set_redirect("/", 303);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    // The pointer is used without a test, so index.html has to remain among the built-in assets.
    const PageAsset* page = findPageAsset("index.html");
    response.set_header("Cache-Control", "no-store");
    response.set_content(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size(),
                         std::string(page->type));
  });
  // The pattern admits lowercase letters and one .js or .css ending, and the captured name is
  // looked up among the built-in assets, not on disk.
  server.Get(R"(/([a-z]+\.(?:js|css)))",
             [](const httplib::Request& request, httplib::Response& response) {
               const PageAsset* asset = findPageAsset(request.matches[1].str());
               if (!asset) {
                 plain(response, 404, "No such part of the page.\n");
                 return;
               }
               response.set_header("Cache-Control", "no-store");
               response.set_content(reinterpret_cast<const char*>(asset->bytes.data()),
                                    asset->bytes.size(), std::string(asset->type));
             });

  server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
    json(response, session_.stateJson());
  });

  server.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
    {
      // Test and increment share one lock, so two pages arriving together cannot both take the
      // last place. The block ends before the response is set up, leaving the lock free while the
      // stream runs.
      std::lock_guard lock(pagesMutex_);
      if (openStreams_ >= kMostEventStreams) {
        plain(response, 503, "Too many pages are open.\n");
        return;
      }
      ++openStreams_;
      pageSeen_ = true;
    }
    response.set_header("Cache-Control", "no-store");
    // The last version sent on this stream, kept between calls of the provider. 0 stands for
    // nothing sent yet, so a new page gets the state at once instead of waiting for a change; this
    // relies on version() not being 0.
    auto seen = std::make_shared<std::uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
          const std::stop_token stop = stop_.get_token();
          if (stop.stop_requested())
            return false;
          std::string message;
          // The version is read before the state. A change in between is then sent once more on
          // the next call; the other order could mark it as seen without sending it.
          if (*seen == 0) {
            *seen = session_.version();
            message = "data: " + session_.stateJson() + "\n\n";
          } else {
            // Waits for a version other than the one seen, for the heartbeat or for the stop. An
            // unchanged version afterwards means that the heartbeat ran out, and the comment line
            // sent then also reveals a closed connection, because the write fails.
            const std::uint64_t now = session_.waitForChange(*seen, options_.heartbeat, stop);
            if (stop.stop_requested())
              return false;
            if (now != *seen) {
              *seen = now;
              message = "data: " + session_.stateJson() + "\n\n";
            } else {
              message = ": still here\n\n";  // a comment: the page ignores it
            }
          }
          return sink.write(message.data(), message.size());
        },
        [this](bool) {
          std::lock_guard lock(pagesMutex_);
          --openStreams_;
          lastStreamEnd_ = std::chrono::steady_clock::now();
        });
  });

  // Taking a ContentReader lets the body go to disk piece by piece rather than being collected in
  // request.body.
  server.Post("/api/open", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
    const std::string name = percentDecoded(request.get_header_value("X-File-Name"));
    if (name.empty()) {
      plain(response, 400, "The page must name the file it sends.\n");
      return;
    }
    const auto tooLargeAnswer = [&] {
      // The shift by 20 divides by 1,048,576, so a limit of 536,870,912 bytes is reported as 512
      // MiB.
      plain(response, 413,
            "The file is larger than the program takes (" +
                std::to_string(options_.uploadLimit >> 20) + " MiB).\n");
    };
    // An announced length that is too large is answered before a file is created. The header may
    // be absent, so the reader below counts the bytes as well.
    if (request.has_header("Content-Length") &&
        request.get_header_value<std::uint64_t>("Content-Length") > options_.uploadLimit) {
      tooLargeAnswer();
      return;
    }
    const std::filesystem::path file = session_.uploadPath(name);
    std::ofstream out(file, std::ios::binary);
    std::uint64_t received = 0;
    bool tooLarge = false;
    const bool read = reader([&](const char* data, std::size_t length) {
      // The block is counted before it is written, so the file never grows past the limit; a body
      // of exactly uploadLimit bytes is still accepted.
      received += length;
      if (received > options_.uploadLimit) {
        tooLarge = true;
        return false;
      }
      out.write(data, static_cast<std::streamsize>(length));
      return static_cast<bool>(out);
    });
    // Closing flushes the last bytes, and a full disk may show only then, so the stream is tested
    // afterwards. The file must also be closed before some systems allow its removal.
    out.close();
    if (!read || tooLarge || !out) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      if (tooLarge) {
        tooLargeAnswer();
      } else {
        plain(response, 500, "The file could not be received in full.\n");
      }
      return;
    }
    // The session learns of the upload only after it has been received in full; the failures above
    // remove the partial file and leave the open source as it was.
    session_.openUpload(file, name);
    json(response, session_.stateJson());
  });

  server.Post("/api/settings",
              [this](const httplib::Request& request, httplib::Response& response) {
                // With exceptions switched off, malformed text gives a discarded value, which is
                // not an object and so gets the same 400 as an array or a number.
                const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
                if (!body.is_object()) {
                  plain(response, 400, "The settings must be a JSON object.\n");
                  return;
                }
                try {
                  session_.change(pageSettingsFrom(body));
                } catch (const nlohmann::json::exception&) {
                  plain(response, 400, "A setting has the wrong type.\n");
                  return;
                }
                json(response, session_.stateJson());
              });

  server.Post("/api/cancel", [this](const httplib::Request&, httplib::Response& response) {
    session_.cancelAnalysis();
    json(response, session_.stateJson());
  });

  server.Post(R"(/api/save/([a-z]+))", [this](const httplib::Request& request,
                                              httplib::Response& response) {
    const auto product = productFrom(request.matches[1].str());
    if (!product) {
      plain(response, 404, "No such product.\n");
      return;
    }
    // Only "replace=1" permits replacing; another value, or none, leaves it off, and the page can
    // ask again after the answer "exists".
    const bool replace = request.has_param("replace") && request.get_param_value("replace") == "1";
    const SaveOutcome outcome = session_.save(*product, replace);
    const char* kind = outcome.kind == SaveOutcome::Kind::saved    ? "saved"
                       : outcome.kind == SaveOutcome::Kind::exists ? "exists"
                                                                   : "refused";
    nlohmann::json answer = {{"kind", kind}, {"path", outcome.path}, {"message", outcome.message}};
    // A path or message may hold bytes that are not valid UTF-8. The default handler would throw
    // on them; this one puts a replacement character in their place.
    json(response, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });

  server.Get(R"(/api/picture/(\d{1,18}))",
             [this](const httplib::Request& request, httplib::Response& response) {
               // The pattern's limit of 18 digits keeps the number below 10^18, well within 64
               // bits, so stoull cannot overflow.
               const std::uint64_t generation = std::stoull(request.matches[1].str());
               std::optional<PlotRange> range;
               const auto start = secondsParam(request, "start");
               const auto end = secondsParam(request, "end");
               // Both ends must be given and in order: start=2.5 and end=7 select a range, while
               // start=7 and end=7 are ignored and picture() is called without one.
               if (start && end && *start >= 0.0 && *start < *end && *end <= 1e7)
                 range = PlotRange{*start, *end};
               const auto svg = session_.picture(generation, range);
               if (!svg) {
                 plain(response, 404, "That picture is no longer the newest.\n");
                 return;
               }
               response.set_header("Cache-Control", "no-store");
               response.set_content(*svg, "image/svg+xml");
             });

  server.Get(R"(/api/preview/(\d{1,18}))", [this](const httplib::Request& request,
                                                  httplib::Response& response) {
    const ConversionResult result = session_.result();
    // The comparison is on text, so leading zeros do not match: "007" is not generation 7.
    // Generation and preview come from the same result object, so they belong together.
    if (std::to_string(result.generation) != request.matches[1].str() || result.preview.empty()) {
      plain(response, 404, "That preview is no longer the newest.\n");
      return;
    }
    serveFile(response, result.preview, "audio/wav", stop_.get_token());
  });

  server.Get("/api/original", [this](const httplib::Request&, httplib::Response& response) {
    const Source source = session_.source();
    if (source.kind != SourceKind::recording) {
      plain(response, 404, "No recording is open.\n");
      return;
    }
    // Going through u8string makes the path constructor read the bytes as UTF-8; from a plain
    // string, Windows would use its narrow code page and miss names with other letters.
    serveFile(response,
              std::filesystem::path(std::u8string(source.file.begin(), source.file.end())),
              audioType(source.name), stop_.get_token());
  });

  server.Get(R"(/api/download/([a-z]+))", [this](const httplib::Request& request,
                                                 httplib::Response& response) {
    const auto product = productFrom(request.matches[1].str());
    if (!product) {
      plain(response, 404, "No such product.\n");
      return;
    }
    const ConversionResult result = session_.result();
    const std::string name = session_.productName(*product, false);
    response.set_header("Content-Disposition", attachmentHeader(name));
    if (*product == Product::preview) {
      if (result.preview.empty()) {
        plain(response, 404, "There is no preview yet.\n");
        return;
      }
      serveFile(response, result.preview, "audio/wav", stop_.get_token());
      return;
    }
    // The bytes go out in parts from the session's own copy, which the provider keeps alive.
    std::shared_ptr<const void> holder;
    // The span only points into the product's bytes, so it is valid just as long as holder owns
    // them; the two must be set together.
    std::span<const std::uint8_t> bytes;
    if (*product == Product::midi && result.midi) {
      holder = result.midi;
      bytes = *result.midi;
    } else if (*product == Product::dat) {
      if (const auto image = session_.dat()) {
        holder = image;
        bytes = image->bytes();
      }
    }
    // An empty holder covers both a product not made yet and a missing image, and is distinct from
    // a product that exists with no bytes, which is answered below.
    if (!holder) {
      plain(response, 404, "There is nothing to download yet.\n");
      return;
    }
    response.set_header("Cache-Control", "no-store");
    const char* type = *product == Product::midi ? "audio/midi" : "application/octet-stream";
    // The provider is thus set up only for at least one byte.
    if (bytes.empty()) {
      response.set_content("", type);
      return;
    }
    response.set_content_provider(
        bytes.size(), type,
        [holder, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // The library calls again with the new offset until all is sent. A product of 2.5 MiB
          // goes out as 1, 1 and 0.5 MiB, and the captured holder keeps the bytes alive even if
          // the session has moved on to a newer result.
          const std::size_t part = std::min<std::size_t>({length, bytes.size() - offset, 1 << 20});
          return sink.write(reinterpret_cast<const char*>(bytes.data() + offset), part);
        });
  });
}

}  // namespace tessaline::workbench
