// The shortcut for the URLs the shell meets most: "https://host/path?query#fragment" that
// the state machine would copy through almost unchanged. One pass decides whether the input
// qualifies and where its parts are; only then is anything written, so a refusal costs a
// partial scan and leaves the URL to the full parser.
//
// Everything this path accepts, the state machine serializes as: the scheme and a domain
// lower-cased, an IPv6 address or a domain holding non-ASCII bytes as the host parser writes
// it, a default port dropped and a non-default one without leading zeros, "/" for an empty
// path, and every other byte as it stands. Whatever might differ from that is refused: bytes
// outside printable ASCII other than in the host, '\', '%' in the host (percent-decoding),
// '@' (credentials), IPv6 addresses holding more than hex digits, ':' and '.', numeric hosts
// other than canonical dotted decimal, short segments starting with '.' or '%' (dot
// segments), and bytes the path, query or fragment percent-encode sets contain.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ipv6.hpp"
#include "tesk/url/ascii.hpp"
#include "tesk/url/host.hpp"
#include "tesk/url/url.hpp"

namespace tesk::url::detail {
namespace {

// Which parts of the URL may hold a byte as it stands; none of the four includes the byte
// that ends that part. A host may also hold bytes above 0x7F, which the host parser converts.
// kIpv6Byte: what may stand between the brackets of an IPv6 host. kUpperByte and kHighByte
// mark the host bytes that need more than copying.
enum : std::uint8_t {
  kHostByte = 1,
  kPathByte = 2,
  kQueryByte = 4,
  kFragmentByte = 8,
  kIpv6Byte = 16,
  kUpperByte = 32,
  kHighByte = 64,
};

constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0x21; c < 0x7F; ++c)
    table[c] = kHostByte | kPathByte | kQueryByte | kFragmentByte;
  const auto clear = [&table](std::string_view bytes, std::uint8_t part) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] &= static_cast<std::uint8_t>(~part);
  };
  clear("#%/:<>?@[\\]^|", kHostByte);  // forbidden domain code points, '%' and the port's ':'
  clear("\"#<>?^`{}/\\", kPathByte);
  clear("\"#<>'", kQueryByte);
  clear("\"<>`", kFragmentByte);
  for (char c : std::string_view("0123456789abcdefABCDEF:."))
    table[static_cast<unsigned char>(c)] |= kIpv6Byte;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) table[c] |= kUpperByte;
  for (std::size_t c = 0x80; c < 0x100; ++c) table[c] = kHostByte | kHighByte;
  return table;
}
constexpr std::array<std::uint8_t, 256> kByteClasses = make_byte_classes();

// Eight bytes as one word, in the machine's byte order (constants are loaded the same way).
std::uint64_t load8(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

bool has_class(char c, std::uint8_t part) noexcept {
  return (kByteClasses[static_cast<unsigned char>(c)] & part) != 0;
}

// Longer inputs go to the full parser, which checks the limits of the 32-bit offsets.
constexpr std::size_t kMaxSimpleInput = std::size_t{1} << 20;

// "0" to "255" without leading zeros, four times, dot-separated: already serialized.
bool is_canonical_ipv4(std::string_view host) noexcept {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part != 0) {
      if (i == host.size() || host[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    while (i < host.size() && i - start < 3 &&
           ascii::is_digit(static_cast<unsigned char>(host[i]))) {
      value = value * 10 + static_cast<unsigned>(host[i] - '0');
      ++i;
    }
    const std::size_t length = i - start;
    if (length == 0 || value > 255 || (length > 1 && host[start] == '0')) return false;
  }
  return i == host.size();
}

// A host whose last label starts with a digit may be an IPv4 address; only the canonical
// form is kept here. A last label starting otherwise is never a number.
bool is_simple_host(std::string_view host) noexcept {
  std::string_view labels = host;
  if (!labels.empty() && labels.back() == '.') labels.remove_suffix(1);
  const std::size_t dot = labels.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? labels : labels.substr(dot + 1);
  if (last.empty() || !ascii::is_digit(static_cast<unsigned char>(last.front()))) return true;
  return is_canonical_ipv4(host);
}

struct Ipv6Host {
  std::string_view serialized;  // empty when there is no IPv6 host or it does not parse
  std::size_t end;
};

// An IPv6 host at `start` (the only host starting with a byte no domain here has), serialized
// into `out`. Out of line, and `start` by value: the domains on the common path should pay for
// neither.
[[gnu::noinline]] Ipv6Host scan_ipv6_host(std::string_view s, std::size_t start, char* out) noexcept {
  if (start == s.size() || s[start] != '[') return {};
  std::size_t end = start + 1;
  while (end < s.size() && has_class(s[end], kIpv6Byte)) ++end;
  if (end == s.size() || s[end] != ']') return {};
  ++end;
  const std::size_t length = serialize_bracketed_ipv6(s.substr(start, end - start), out);
  return {{out, length}, end};
}

}  // namespace

bool parse_simple_absolute(std::string_view s, Url& url) {
  using SchemeType = Url::SchemeType;
  const std::size_t n = s.size();
  if (n > kMaxSimpleInput) return false;

  // Scheme. "https://" and "http://" are recognized a word at a time; the other special
  // schemes and short inputs letter by letter, lower-cased on the way.
  char scheme[5];
  std::size_t k = 0;
  SchemeType type = SchemeType::not_special;
  std::uint32_t default_port = 0;
  if (n >= 8) {
    const std::uint64_t word = load8(s.data());
    if ((word | load8("\x20\x20\x20\x20\x20\0\0")) == load8("https://")) {
      k = 5;
      type = SchemeType::https;
      default_port = 443;
    } else if (((word | load8("\x20\x20\x20\x20\0\0\0")) & load8("\xFF\xFF\xFF\xFF\xFF\xFF\xFF")) ==
               load8("http://")) {
      k = 4;
      type = SchemeType::http;
      default_port = 80;
    }
    for (std::size_t i = 0; i < k; ++i) scheme[i] = static_cast<char>(s[i] | 0x20);
  }
  if (type == SchemeType::not_special) {
    while (k < 5 && k < n && ascii::is_alpha(static_cast<unsigned char>(s[k]))) {
      scheme[k] = static_cast<char>(s[k] | 0x20);
      ++k;
    }
    if (k + 3 > n || s[k] != ':' || s[k + 1] != '/' || s[k + 2] != '/') return false;
    const std::string_view name(scheme, k);
    if (name == "https") {
      type = SchemeType::https;
      default_port = 443;
    } else if (name == "http") {
      type = SchemeType::http;
      default_port = 80;
    } else if (name == "wss") {
      type = SchemeType::wss;
      default_port = 443;
    } else if (name == "ws") {
      type = SchemeType::ws;
      default_port = 80;
    } else if (name == "ftp") {
      type = SchemeType::ftp;
      default_port = 21;
    } else {
      return false;
    }
  }

  // Host: a domain or IPv4 address that is already serialized but for case, or an IPv6
  // address or a domain with non-ASCII bytes, serialized by the host parser's own code.
  const std::size_t host_in = k + 3;
  std::size_t i = host_in;
  std::uint8_t seen = 0;  // the classes of the host's bytes, or-ed
  while (i < n) {
    const std::uint8_t classes = kByteClasses[static_cast<unsigned char>(s[i])];
    if ((classes & kHostByte) == 0) break;
    seen |= classes;
    ++i;
  }
  std::string_view host = s.substr(host_in, i - host_in);
  char ipv6[kMaxBracketedIpv6];
  if (host.empty()) {
    const Ipv6Host ipv6_host = scan_ipv6_host(s, i, ipv6);
    if (ipv6_host.serialized.empty()) return false;
    host = ipv6_host.serialized;
    i = ipv6_host.end;
  } else if (!is_simple_host(host)) {
    return false;
  }

  // Port: digits only, within 16 bits.
  std::uint32_t port = Url::no_port;
  if (i < n && s[i] == ':') {
    const std::size_t digits = ++i;
    std::uint32_t value = 0;
    while (i < n && ascii::is_digit(static_cast<unsigned char>(s[i]))) {
      value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
      if (value > 65535) return false;
      ++i;
    }
    if (i == digits) return false;
    if (value != default_port) port = value;
  }

  // Path: segments up to '?', '#' or the end.
  const std::size_t path_in = i;
  while (i < n && s[i] == '/') {
    const std::size_t segment = ++i;
    while (i < n && has_class(s[i], kPathByte)) ++i;
    const std::size_t length = i - segment;
    if (length != 0 && length <= 6 && (s[segment] == '.' || s[segment] == '%')) return false;
  }
  std::size_t query_in = std::string_view::npos;
  if (i < n && s[i] == '?') {
    query_in = i++;
    while (i < n && has_class(s[i], kQueryByte)) ++i;
  }
  std::size_t fragment_in = std::string_view::npos;
  if (i < n && s[i] == '#') {
    fragment_in = i++;
    while (i < n && has_class(s[i], kFragmentByte)) ++i;
  }
  if (i != n) return false;

  // Accepted: write the serialization.
  std::string& out = url.buffer_;
  out.clear();
  out.reserve(n + 1);
  out.append(scheme, k);
  out.append("://");
  if ((seen & (kUpperByte | kHighByte)) != 0) {
    if ((seen & kHighByte) == 0) {
      for (char c : host) out.push_back(ascii::to_lower(c));
    } else if (!append_parsed_host(out, host, false)) {
      // The host parser's own conversion failed, as it would for the state machine.
      out.clear();
      return false;
    }
  } else {
    out.append(host);
  }
  const auto host_end = static_cast<std::uint32_t>(out.size());
  if (port != Url::no_port) {
    out.push_back(':');
    ascii::append_decimal(out, port);
  }
  const auto path_start = static_cast<std::uint32_t>(out.size());
  if (path_in == n || s[path_in] != '/') out.push_back('/');
  // From here on the input is copied as it stands: its offsets shift by a constant.
  const std::size_t shift = out.size() - path_in;
  out.append(s.substr(path_in));

  url.scheme_end_ = static_cast<std::uint32_t>(k);
  url.username_end_ = url.host_start_ = static_cast<std::uint32_t>(k + 3);
  url.host_end_ = host_end;
  url.path_start_ = path_start;
  url.query_start_ =
      query_in == std::string_view::npos ? Url::npos : static_cast<std::uint32_t>(query_in + shift);
  url.fragment_start_ = fragment_in == std::string_view::npos
                            ? Url::npos
                            : static_cast<std::uint32_t>(fragment_in + shift);
  url.port_ = port;
  url.scheme_type_ = type;
  url.has_host_ = true;
  url.has_opaque_path_ = false;
  return true;
}

}  // namespace tesk::url::detail
