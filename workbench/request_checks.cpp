/*
 * Decides whether an HTTP request may reach the page's handlers. AccessRules::check compares the
 * request's facts with the port and token fixed at construction, returning the first refusal it
 * meets or nothing. Either the cookie, read through cookieValue, or the opening query, recognised
 * by isEntry, can supply the token; both go through sameSecret. The rules object is not changed by
 * its checks, so calls need no order among themselves.
 */
#include "workbench/request_checks.h"

#include <array>

namespace tessaline::workbench {
namespace {

constexpr std::string_view kTokenParam = "t";

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

AccessRules::AccessRules(int port, std::string token)
    : port_(port),
      token_(std::move(token)),
      cookieName_("tessaline-workbench-" + std::to_string(port)) {}

std::string AccessRules::setCookieHeader() const {
  return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string AccessRules::entryAddress() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?" + std::string(kTokenParam) + "=" +
         token_;
}

// A right token in the query counts only at "/" with GET or HEAD; on another path or method the
// request needs the cookie.
bool AccessRules::isEntry(const RequestFacts& request) const {
  if (request.path != "/" || (request.method != "GET" && request.method != "HEAD"))
    return false;
  const auto found = request.params.find(std::string(kTokenParam));
  return found != request.params.end() && sameSecret(found->second, token_);
}

std::optional<Refusal> AccessRules::check(const RequestFacts& request) const {
  const std::string port = std::to_string(port_);
  // The comparison with these is exact and includes the port, so "localhost" alone or
  // "localhost:8081" fails when the port is 8080.
  const std::array<std::string, 3> hosts{"127.0.0.1:" + port, "[::1]:" + port, "localhost:" + port};
  const std::string host = request.host ? trimmed(*request.host) : std::string();
  bool hostKnown = false;
  for (const std::string& allowed : hosts)
    hostKnown = hostKnown || host == allowed;
  if (!hostKnown) {
    return Refusal{403, "Refused: the Host header must name this program's own address (" +
                            hosts[0] + ", " + hosts[1] + " or " + hosts[2] +
                            "); another name may lead to it from a web site.\n"};
  }
  if (request.origin && trimmed(*request.origin) != "http://" + host) {
    return Refusal{403, "Refused: the request comes from another origin (" +
                            trimmed(*request.origin) +
                            "); only this program's own page may send "
                            "requests.\n"};
  }
  if (request.fetchSite) {
    const std::string site = trimmed(*request.fetchSite);
    if (site != "same-origin" && site != "none") {
      return Refusal{403, "Refused: the browser marks the request as " + site +
                              "; only this program's own page may send requests.\n"};
    }
  }
  const auto fromCookie = request.cookie ? cookieValue(*request.cookie, cookieName_) : std::nullopt;
  const bool cookieHolds = fromCookie && sameSecret(*fromCookie, token_);
  if (!cookieHolds && !isEntry(request)) {
    return Refusal{403,
                   "Refused: the request does not carry this program's token. Open the "
                   "address the program opened or printed, which holds it.\n"};
  }
  // The route's own separators apart, no part of the path may name a file.
  bool pathNamesFile = false;
  // For "/api/picture/12" the pieces tested are "", "api", "picture" and "12"; testing the path
  // whole would refuse it for its own slashes.
  std::string_view rest = request.path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    pathNamesFile = pathNamesFile || looksLikePath(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  }
  if (pathNamesFile) {
    return Refusal{400,
                   "Refused: the page names files by the numbers the program gives them, "
                   "never by a path.\n"};
  }
  for (const auto& [name, value] : request.params) {
    if (looksLikePath(name) || looksLikePath(value)) {
      return Refusal{400,
                     "Refused: the page names files by the numbers the program gives "
                     "them, never by a path.\n"};
    }
  }
  return std::nullopt;
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto end = header.find(';');
    const std::string_view pair = header.substr(0, end);
    const auto equals = pair.find('=');
    // The first pair of that name wins. Only the first '=' splits a pair, so a value may contain
    // more of them.
    if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name)
      return trimmed(pair.substr(equals + 1));
    if (end == std::string_view::npos)
      break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // Differing bits pile up over the full length instead of ending the loop; one unequal pair
  // leaves the result nonzero. Only unequal lengths return early.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool looksLikePath(std::string_view text) {
  // The explicit length 4 keeps the NUL in the set; built from the bare literal, the view would
  // stop before it.
  if (text.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
    return true;
  // Two adjacent dots count anywhere, so "a..b" matches as well as "../a".
  return text.find("..") != std::string_view::npos;
}

}  // namespace tessaline::workbench
