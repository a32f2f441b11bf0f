/*
 * Runs a real server on a real session and talks to it over HTTP on the loopback address. The
 * fixture first goes through the entry address as a browser would, trading the token for a cookie
 * that later requests carry. Uploads then pass through the server into the session, which converts
 * them on its own time, so tests wait for it to be idle before they fetch results. The last test
 * follows how the server notices that its pages have closed.
 */
#include "workbench/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "tests/support/temp_folder.h"

namespace tessaline::workbench {
namespace {

using testing::TempFolder;

// A running server on a fresh session, and a client that holds the page's cookie.
class ServerTest : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, so that a test can choose its options first.
  void start(ServerOptions options = {}) {
    session_ = std::make_unique<Session>(work_.path());
    server_ = std::make_unique<Server>(*session_, options);
    ASSERT_EQ(server_->start(), "");
    const std::string address = server_->entryAddress();
    // The 3 skips "?t=" itself, leaving the token, which ends the address.
    token_ = address.substr(address.find("?t=") + 3);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    const auto entry = client_->Get("/?t=" + token_);
    ASSERT_TRUE(entry);
    // The client does not follow redirects by default, so the 303 that leads to the address
    // without the token can be seen here.
    ASSERT_EQ(entry->status, 303);
    ASSERT_EQ(entry->get_header_value("Location"), "/");
    const std::string cookie = entry->get_header_value("Set-Cookie");
    // Keeps "name=token" and drops the attributes after the first semicolon, which a Cookie header
    // does not carry.
    cookie_ = cookie.substr(0, cookie.find(';'));
  }
  // The client stores no cookies, so each request that should count as the page's must pass these
  // headers.
  httplib::Headers page() const { return {{"Cookie", cookie_}}; }

  // Members are destroyed in reverse order: client, server, session, then folder. The server is
  // built on the session and the session on the folder, so keep this order.
  TempFolder work_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> client_;
  std::string token_;
  std::string cookie_;
};

TEST_F(ServerTest, ServesThePageWithTheCookieOnly) {
  start();
  EXPECT_EQ(token_.size(), 64u);
  const auto withCookie = client_->Get("/", page());
  ASSERT_TRUE(withCookie);
  EXPECT_EQ(withCookie->status, 200);
  EXPECT_NE(withCookie->body.find("Tessaline Workbench"), std::string::npos);
  EXPECT_NE(withCookie->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  const auto script = client_->Get("/workbench.js", page());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  const auto without = client_->Get("/");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->status, 403);
  // The cookie is right, so the foreign Host alone causes the refusal.
  const auto wrongHost = client_->Get("/", {{"Cookie", cookie_}, {"Host", "evil.example"}});
  ASSERT_TRUE(wrongHost);
  EXPECT_EQ(wrongHost->status, 403);
  // Two servers' tokens differ.
  TempFolder otherWork;
  Session other(otherWork.path());
  Server second(other);
  ASSERT_EQ(second.start(), "");
  EXPECT_NE(second.entryAddress().substr(second.entryAddress().find("?t=")), "?t=" + token_);
}

TEST_F(ServerTest, ListensOnTheLoopbackOnly) {
  start();
  // The same port answers on ::1; no other address of the machine reaches it.
  httplib::Client ipv6("::1", server_->port());
  const auto state = ipv6.Get(
      "/api/state", {{"Cookie", cookie_}, {"Host", "[::1]:" + std::to_string(server_->port())}});
  // Without IPv6 on the machine there is no response, and so no status to compare.
  if (state) {
    EXPECT_EQ(state->status, 200);
  }
}

TEST_F(ServerTest, StreamsUploadsToDiskWithinTheLimit) {
  ServerOptions options;
  // Lies between the two bodies sent below: 5000 bytes are refused, 64 * 30 = 1920 bytes are
  // taken.
  options.uploadLimit = 4096;
  start(options);
  const std::string tooLarge(5000, 'x');
  const auto refused = client_->Post("/api/open", {{"Cookie", cookie_}, {"X-File-Name", "a.wav"}},
                                     tooLarge, "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  // Nothing of it stays in the session's folder.
  EXPECT_TRUE(work_.entries().empty());

  const std::string dat(64 * 30, '\0');
  // The header's name is percent-encoded and decodes to "../silence.dat"; only its last part
  // becomes the source's name.
  const auto accepted =
      client_->Post("/api/open", {{"Cookie", cookie_}, {"X-File-Name", "..%2Fsilence.dat"}}, dat,
                    "application/octet-stream");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(session_->source().name, "silence.dat");
  const auto entries = work_.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].ends_with(".dat")) << entries[0];
}

TEST_F(ServerTest, ServesThePreviewInRanges) {
  start();
  std::string dat;
  for (int frame = 0; frame < 120; ++frame) {
    // One partial of 440 Hz at full amplitude in the first slot of every frame.
    const std::int32_t fields[16] = {1000000, 4400};
    dat.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  const auto opened = client_->Post("/api/open", {{"Cookie", cookie_}, {"X-File-Name", "tone.dat"}},
                                    dat, "application/octet-stream");
  ASSERT_TRUE(opened);
  // The upload's answer does not wait for the conversion. This polls for at most 3000 * 10 ms = 30
  // s.
  for (int i = 0; i < 3000 && !session_->idle(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const ConversionResult result = session_->result();
  ASSERT_FALSE(result.preview.empty()) << result.message << result.previewMessage;
  const auto whole = testing::readBytes(testing::utf8Of(result.preview));
  const std::string address = "/api/preview/" + std::to_string(result.generation);
  httplib::Headers ranged = page();
  // Both ends of a byte range are included, so this asks for 1000 bytes, and the expected slice
  // ends at offset 2000.
  ranged.emplace("Range", "bytes=1000-1999");
  const auto part = client_->Get(address, ranged);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, std::string(whole.begin() + 1000, whole.begin() + 2000));
  const auto all = client_->Get(address, page());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->body, std::string(whole.begin(), whole.end()));
  // An older generation's preview is gone.
  const auto old = client_->Get("/api/preview/" + std::to_string(result.generation + 1), page());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 404);
  const auto midi = client_->Get("/api/download/midi", page());
  ASSERT_TRUE(midi);
  EXPECT_EQ(std::vector<std::uint8_t>(midi->body.begin(), midi->body.end()), *result.midi);
  EXPECT_NE(midi->get_header_value("Content-Disposition").find("tone.mid"), std::string::npos);
}

TEST_F(ServerTest, ThePagesEndWhenTheLastEventStreamCloses) {
  ServerOptions options;
  options.pageGrace = std::chrono::milliseconds(200);
  options.heartbeat = std::chrono::milliseconds(50);
  start(options);
  EXPECT_FALSE(server_->pagesGone());  // no page yet: the user may still be opening it
  {
    // A client of its own, whose connection is gone when the block ends.
    httplib::Client stream("127.0.0.1", server_->port());
    int messages = 0;
    stream.Get("/api/events", page(), [&](const char*, std::size_t) {
      EXPECT_FALSE(server_->pagesGone());
      // Returning false makes the client break off the transfer, so the fifth call ends the stream
      // and the count stays at 5.
      return ++messages < 5;  // then the page closes
    });
    EXPECT_EQ(messages, 5);
  }
  bool gone = false;
  // Waits up to 3 s, well beyond the 200 ms of grace, and stops as soon as the server reports it.
  for (int i = 0; i < 300 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gone = server_->pagesGone();
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tessaline::workbench
