#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::workbench {

// A request the server answers with an error of its own instead of handling it.
struct Refusal {
  int status = 403;
  std::string text;  // plain text for the page or whoever sent the request
};

// What the checks read of a request, taken from the HTTP layer: headers that are absent stay
// empty optionals, path is the decoded path, params the decoded query parameters.
struct RequestFacts {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> fetchSite;  // Sec-Fetch-Site
  std::optional<std::string> cookie;     // the whole Cookie header
};

// Who may talk to the server: a page of this program's own loopback origin that holds the token.
// The token reaches the browser once, in the address the program opens ("/?t=TOKEN"); the server
// turns it into an HttpOnly, SameSite=Strict cookie and sends the browser on to "/".
class AccessRules {
 public:
  AccessRules(int port, std::string token);

  // The refusal of a request, in this order: a Host that is not this server's loopback address
  // and port (a rebound DNS name), an Origin other than the Host's own, a Sec-Fetch-Site other
  // than same-origin or none, a missing or wrong token, a path or a parameter that names a path.
  // Nothing when the request may go on.
  std::optional<Refusal> check(const RequestFacts& request) const;

  // Whether this is the opening request that carries the right token in its query: it is answered
  // with the cookie and a redirect to the clean address.
  bool isEntry(const RequestFacts& request) const;

  // The cookie's name (one per port: cookies do not tell ports apart) and its Set-Cookie value.
  const std::string& cookieName() const { return cookieName_; }
  std::string setCookieHeader() const;

  // The address the program opens or prints.
  std::string entryAddress() const;

 private:
  int port_;
  std::string token_;
  std::string cookieName_;
};

// The value of a cookie in a Cookie header, or nothing.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// Equal texts, compared in a time that does not depend on where they first differ.
bool sameSecret(std::string_view a, std::string_view b);

// Whether text could name a file or folder on some system: a separator, a drive or stream colon,
// a ".." component or a NUL.
bool looksLikePath(std::string_view text);

}  // namespace tessaline::workbench
