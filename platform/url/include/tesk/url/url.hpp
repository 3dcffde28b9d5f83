#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tesk/url/error.hpp"
#include "tesk/url/form_urlencoded.hpp"
#include "tesk/url/host.hpp"
#include "tesk/url/percent_encoding.hpp"

namespace tesk::url {

class Url;

namespace detail {
class Parser;
// The shortcut Url::parse takes before the state machine: fills `url` and returns true for
// an absolute http, https, ws, wss or ftp URL that is printable ASCII, has "//", a domain
// (upper case allowed) or dotted-decimal IPv4 host, no credentials, no "." or ".." segments
// and nothing to percent-encode. Returns false, leaving `url` untouched, for anything else.
bool parse_simple_absolute(std::string_view input, Url& url);
// The state machine alone, never the shortcut; Url::parse must always agree with it.
std::expected<Url, ParseError> parse_with_state_machine(std::string_view input, const Url* base);
}  // namespace detail

// A URL as the URL Standard's basic URL parser produces it. The object holds its
// serialization (href) in one string and the components as offsets into it:
//
//   https://user:pass@host:8080/a/b?q#f
//        ^         ^    ^    ^   ^    ^ ^
//        |         |    |    |   |    | fragment_start_ ('#')
//        |         |    |    |   |    query_start_ ('?')
//        |         |    |    |   path_start_
//        |         |    |    host_end_ (the port follows after ':')
//        |         |    host_start_ (after '@' when there are credentials)
//        |         username_end_ (':' before a password, or '@', or host_start_)
//        scheme_end_ (the ':')
class Url {
 public:
  // An empty value to assign a parsed URL to later; parse() is the only way to a real URL.
  Url() = default;

  static std::expected<Url, ParseError> parse(std::string_view input);
  static std::expected<Url, ParseError> parse(std::string_view input, const Url& base);
  // `base` may be null.
  static std::expected<Url, ParseError> parse(std::string_view input, const Url* base);

  std::string_view href() const noexcept { return buffer_; }
  std::string_view scheme() const noexcept { return slice(0, scheme_end_); }
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  // nullopt is the null host; IPv6 hosts keep their brackets.
  std::optional<std::string_view> host() const noexcept;
  std::optional<std::uint16_t> port() const noexcept;
  // The serialized path: an opaque path as is, otherwise "/seg/seg".
  std::string_view path() const noexcept { return slice(path_start_, path_end()); }
  bool has_opaque_path() const noexcept { return has_opaque_path_; }
  std::optional<std::string_view> query() const noexcept;     // without the '?'
  std::optional<std::string_view> fragment() const noexcept;  // without the '#'

  bool is_special() const noexcept { return scheme_type_ != SchemeType::not_special; }
  bool has_credentials() const noexcept { return username_end_ != host_start_; }
  // The href without the fragment and its '#'.
  std::string_view href_without_fragment() const noexcept { return slice(0, path_or_query_end()); }

  // The URL API's getters, as the web platform exposes them.
  std::string_view protocol() const noexcept { return slice(0, scheme_end_ + 1); }
  std::string_view hostname() const noexcept { return host().value_or(std::string_view{}); }
  std::string host_with_port() const;  // the API's `host`
  std::string port_string() const;     // the API's `port`: "" or the digits
  std::string_view pathname() const noexcept { return path(); }
  std::string_view search() const noexcept;  // "" or "?..."
  std::string_view hash() const noexcept;    // "" or "#..."
  std::string origin() const;                // "null" for opaque origins

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.buffer_ == b.buffer_; }

 private:
  friend class detail::Parser;
  friend bool detail::parse_simple_absolute(std::string_view input, Url& url);
  friend std::expected<Url, ParseError> detail::parse_with_state_machine(std::string_view input,
                                                                         const Url* base);
  enum class SchemeType : std::uint8_t { not_special, http, https, ws, wss, ftp, file };
  static constexpr std::uint32_t npos = UINT32_MAX;
  static constexpr std::uint32_t no_port = UINT32_MAX;

  std::string_view slice(std::uint32_t from, std::uint32_t to) const noexcept {
    return std::string_view(buffer_).substr(from, to - from);
  }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(buffer_.size()); }
  std::uint32_t path_end() const noexcept {
    return query_start_ != npos ? query_start_ : path_or_query_end();
  }
  std::uint32_t path_or_query_end() const noexcept {
    return fragment_start_ != npos ? fragment_start_ : size();
  }
  // End of "host[:port]"; right after the ':' of the scheme when the host is null.
  std::uint32_t authority_end() const noexcept;

  std::string buffer_;
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = npos;
  std::uint32_t query_start_ = npos;
  std::uint32_t fragment_start_ = npos;
  std::uint32_t port_ = no_port;
  SchemeType scheme_type_ = SchemeType::not_special;
  bool has_host_ = false;
  bool has_opaque_path_ = false;
};

// http or https: the schemes whose URLs are fetched from the network and answered there.
constexpr bool is_http_family(std::string_view scheme) noexcept { return scheme == "http" || scheme == "https"; }

}  // namespace tesk::url
