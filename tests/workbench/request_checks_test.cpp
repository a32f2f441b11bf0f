/*
 * Exercises the access decision and the cookie parser without a network, by filling in request
 * facts by hand. The tables start from one request that passes and change a few fields of it, so a
 * different verdict can be traced to that change. A check gives nothing when the request may go
 * on, and otherwise a refusal with a status and a text. Wrong hosts, origins, fetch sites and
 * tokens give 403, while a path or parameter that names a file place gives 400.
 */
#include "workbench/request_checks.h"

#include <gtest/gtest.h>

namespace tessaline::workbench {
namespace {

// The hosts, origins and cookie names below repeat this number as literal text, so a new port has
// to be changed there too.
constexpr int kPort = 43210;
// Rows below build near misses by hand from this length: 63 letters with a "b" after them, or 63
// letters alone.
const std::string kToken(64, 'a');
const std::string kCookie = "tessaline-workbench-43210=" + kToken;

// The baseline sets no origin, fetch site or parameters, and the "plain" row proves that it
// passes. If it stopped passing, the refusal rows would no longer show that their own change is
// the cause.
RequestFacts pageRequest(std::string path = "/api/state") {
  RequestFacts request;
  request.method = "GET";
  request.path = std::move(path);
  request.host = "127.0.0.1:43210";
  request.cookie = kCookie;
  return request;
}

TEST(AccessRules, LetsThePagesOwnRequestsThrough) {
  const AccessRules rules(kPort, kToken);
  struct Row {
    const char* name;
    RequestFacts request;
  };
  std::vector<Row> rows;
  rows.push_back({"plain", pageRequest()});
  {
    RequestFacts r = pageRequest();
    r.host = "[::1]:43210";
    // Host and origin change together, since an origin passes only when it names the same host
    // that the request was sent to.
    r.origin = "http://[::1]:43210";
    rows.push_back({"IPv6 loopback with its own origin", r});
  }
  {
    RequestFacts r = pageRequest();
    r.host = "localhost:43210";
    r.fetchSite = "same-origin";
    r.origin = "http://localhost:43210";
    rows.push_back({"localhost, same origin", r});
  }
  {
    RequestFacts r = pageRequest("/");
    // Browsers send "none" when the user started the navigation rather than a page.
    r.fetchSite = "none";
    rows.push_back({"typed into the address bar", r});
  }
  {
    RequestFacts r = pageRequest();
    r.cookie = "other=1; " + kCookie + "; more=2";
    rows.push_back({"among other cookies", r});
  }
  {
    RequestFacts r = pageRequest("/api/picture/12");
    // A single dot must pass here, although ".." as a parameter is refused.
    r.params = {{"start", "1.5"}, {"end", "3.25"}};
    rows.push_back({"numbers in parameters", r});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto refusal = rules.check(row.request);
    EXPECT_FALSE(refusal) << (refusal ? refusal->text : "");
  }
}

TEST(AccessRules, TheEntryAddressCarriesTheTokenOnce) {
  const AccessRules rules(kPort, kToken);
  EXPECT_EQ(rules.entryAddress(), "http://127.0.0.1:43210/?t=" + kToken);
  RequestFacts entry = pageRequest("/");
  // With no cookie left, the token in the parameter is the only proof this request carries.
  entry.cookie.reset();
  entry.params = {{"t", kToken}};
  EXPECT_FALSE(rules.check(entry));
  EXPECT_TRUE(rules.isEntry(entry));
  // Only at the page's own address, and only with the right token.
  RequestFacts elsewhere = entry;
  // The same token as a parameter does not open other paths; there the cookie is needed.
  elsewhere.path = "/api/state";
  EXPECT_FALSE(rules.isEntry(elsewhere));
  ASSERT_TRUE(rules.check(elsewhere));
  RequestFacts wrong = entry;
  // As long as the real token, so its letters and not its length decide.
  wrong.params = {{"t", std::string(64, 'b')}};
  EXPECT_FALSE(rules.isEntry(wrong));
  EXPECT_EQ(rules.check(wrong)->status, 403);
  EXPECT_EQ(rules.setCookieHeader(),
            "tessaline-workbench-43210=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(AccessRules, RefusesEachWayInFromOutside) {
  const AccessRules rules(kPort, kToken);
  struct Row {
    const char* name;
    RequestFacts request;
    int status;
    const char* says;
  };
  std::vector<Row> rows;
  // Each call changes a fresh copy of the good request, so no row inherits another's change.
  const auto with = [](auto change) {
    RequestFacts r = pageRequest();
    change(r);
    return r;
  };
  rows.push_back({"no Host", with([](RequestFacts& r) { r.host.reset(); }), 403, "Host"});
  // The port is right and only the name is foreign, as when a site's own name is made to resolve
  // to the loopback address.
  rows.push_back({"a rebound name", with([](RequestFacts& r) { r.host = "evil.example:43210"; }),
                  403, "Host"});
  rows.push_back(
      {"another port", with([](RequestFacts& r) { r.host = "127.0.0.1:80"; }), 403, "Host"});
  rows.push_back({"no port", with([](RequestFacts& r) { r.host = "127.0.0.1"; }), 403, "Host"});
  rows.push_back({"a web site", with([](RequestFacts& r) { r.origin = "https://evil.example"; }),
                  403, "origin"});
  rows.push_back({"another loopback origin",
                  with([](RequestFacts& r) { r.origin = "http://127.0.0.1:8080"; }), 403,
                  "origin"});
  // Browsers send the text "null" for an opaque origin. It is not the same as a missing origin,
  // which passes.
  rows.push_back(
      {"a sandboxed frame", with([](RequestFacts& r) { r.origin = "null"; }), 403, "origin"});
  // Both names are accepted hosts, but this origin differs from the request's host, 127.0.0.1.
  rows.push_back({"another name of this server as origin",
                  with([](RequestFacts& r) { r.origin = "http://localhost:43210"; }), 403,
                  "origin"});
  rows.push_back(
      {"cross-site", with([](RequestFacts& r) { r.fetchSite = "cross-site"; }), 403, "cross-site"});
  // A site does not include the port, so a page from another local port counts as same-site.
  rows.push_back({"same-site, another port",
                  with([](RequestFacts& r) { r.fetchSite = "same-site"; }), 403, "same-site"});
  rows.push_back({"no cookie", with([](RequestFacts& r) { r.cookie.reset(); }), 403, "token"});
  // Browsers share cookies between the ports of a host, so the port is part of the cookie's name.
  // Even the right token is refused under another port's name.
  rows.push_back({"another port's cookie",
                  with([](RequestFacts& r) { r.cookie = "tessaline-workbench-1=" + kToken; }), 403,
                  "token"});
  rows.push_back({"a token one letter off", with([](RequestFacts& r) {
                    r.cookie = "tessaline-workbench-43210=" + std::string(63, 'a') + "b";
                  }),
                  403, "token"});
  rows.push_back({"a token's prefix", with([](RequestFacts& r) {
                    r.cookie = "tessaline-workbench-43210=" + std::string(63, 'a');
                  }),
                  403, "token"});
  rows.push_back({"an empty token",
                  with([](RequestFacts& r) { r.cookie = "tessaline-workbench-43210="; }), 403,
                  "token"});
  rows.push_back({"parent folder in the path",
                  with([](RequestFacts& r) { r.path = "/api/preview/../../etc/passwd"; }), 400,
                  "path"});
  rows.push_back({"backslash in the path",
                  with([](RequestFacts& r) { r.path = "/api/preview/..\\secret"; }), 400, "path"});
  rows.push_back({"a drive in the path", with([](RequestFacts& r) { r.path = "/api/download/C:"; }),
                  400, "path"});
  rows.push_back({"an absolute path as a parameter", with([](RequestFacts& r) {
                    r.params = {{"file", "/etc/passwd"}};
                  }),
                  400, "path"});
  rows.push_back({"a Windows path as a parameter", with([](RequestFacts& r) {
                    r.params = {{"file", "C:\\boot.ini"}};
                  }),
                  400, "path"});
  rows.push_back({"a parent folder as a parameter", with([](RequestFacts& r) {
                    r.params = {{"name", ".."}};
                  }),
                  400, "path"});
  // The explicit length 3 keeps the NUL and the "b"; without it the string would end after "a".
  rows.push_back({"a NUL in a parameter", with([](RequestFacts& r) {
                    r.params = {{"name", std::string("a\0b", 3)}};
                  }),
                  400, "path"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto refusal = rules.check(row.request);
    // Stops at a request that got through, because the next lines dereference the refusal.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, row.status);
    EXPECT_NE(refusal->text.find(row.says), std::string::npos) << refusal->text;
  }
}

TEST(CookieValue, FindsTheNamedCookieOnly) {
  EXPECT_EQ(cookieValue("a=1; b=2", "b"), "2");
  // Spaces around the name and the value are dropped.
  EXPECT_EQ(cookieValue(" b = 2 ;a=1", "b"), "2");
  EXPECT_EQ(cookieValue("ab=1", "b"), std::nullopt);
  EXPECT_EQ(cookieValue("b", "b"), std::nullopt);
  EXPECT_EQ(cookieValue("", "b"), std::nullopt);
  // An empty value is found as "", unlike a missing cookie or a name without "=", which give
  // nullopt.
  EXPECT_EQ(cookieValue("b=", "b"), "");
}

}  // namespace
}  // namespace tessaline::workbench
