#include "tesk/url/url.hpp"

#include <cstddef>

#include "tesk/url/ascii.hpp"

namespace tesk::url {
namespace {

constexpr int kEof = -1;

constexpr bool is_scheme_code_point(unsigned char c) noexcept {
  return ascii::is_alnum(c) || c == '+' || c == '-' || c == '.';
}

// Two code points: an ASCII alpha, then ':' or '|'.
constexpr bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && ascii::is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

constexpr bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "." or "%2e", ASCII case-insensitively.
constexpr bool is_single_dot_segment(std::string_view s) noexcept {
  if (s.size() == 1) return s[0] == '.';
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

constexpr bool is_double_dot_segment(std::string_view s) noexcept {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot_segment(s.substr(1))) ||
             (is_single_dot_segment(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_single_dot_segment(s.substr(0, 3)) && is_single_dot_segment(s.substr(3));
    default:
      return false;
  }
}

// Longest input accepted: the output (at most nine bytes per input byte, plus the base)
// must stay addressable by the 32-bit offsets.
constexpr std::size_t kMaxInput = std::size_t{1} << 28;

}  // namespace

namespace detail {

// The basic URL parser of the URL Standard (without state override), writing the
// serialization straight into the Url's buffer. States that read runs of code points
// (authority, host, path, query, ...) scan ahead instead of looping code point by code point.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url)
      : in_(input), n_(input.size()), base_(base), url_(url), buf_(url.buffer_) {}

  // The whole parse into a default-constructed `url`: cleans the input up, then runs.
  // Inlined into both callers: a call here measurably slows the short URLs.
  [[gnu::always_inline]] static inline bool parse(std::string_view input, const Url* base, Url& url);

  bool run();

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };
  using SchemeType = Url::SchemeType;

  int at(std::size_t i) const noexcept {
    return i < n_ ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  bool special() const noexcept { return url_.scheme_type_ != SchemeType::not_special; }
  bool is_file() const noexcept { return url_.scheme_type_ == SchemeType::file; }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(buf_.size()); }
  // End of a host, port or path segment: '/', '?', '#', and '\' for special schemes.
  bool ends_segment(int c) const noexcept {
    return c == '/' || c == '?' || c == '#' || (c == '\\' && special());
  }

  void set_scheme_from_buffer();
  void copy_base_scheme();
  void copy_base_authority();
  void copy_base_path();
  void copy_base_query();
  void begin_authority();
  void mark_path_start() {
    if (url_.path_start_ == Url::npos) url_.path_start_ = size();
  }
  void start_query() {
    url_.query_start_ = size();
    buf_.push_back('?');
  }
  void start_fragment() {
    url_.fragment_start_ = size();
    buf_.push_back('#');
  }
  void shorten_path();
  bool finish();

  std::string_view in_;
  std::size_t n_;
  const Url* base_;
  Url& url_;
  std::string& buf_;
};

void Parser::set_scheme_from_buffer() {
  const std::string_view s(buf_);
  url_.scheme_end_ = size();
  SchemeType type = SchemeType::not_special;
  switch (s.size()) {
    case 2:
      if (s == "ws") type = SchemeType::ws;
      break;
    case 3:
      if (s == "wss") type = SchemeType::wss;
      if (s == "ftp") type = SchemeType::ftp;
      break;
    case 4:
      if (s == "http") type = SchemeType::http;
      if (s == "file") type = SchemeType::file;
      break;
    case 5:
      if (s == "https") type = SchemeType::https;
      break;
    default:
      break;
  }
  url_.scheme_type_ = type;
  buf_.push_back(':');
}

void Parser::copy_base_scheme() {
  buf_.append(base_->buffer_, 0, base_->scheme_end_ + 1);
  url_.scheme_end_ = base_->scheme_end_;
  url_.scheme_type_ = base_->scheme_type_;
}

// Username, password, host and port of the base (nothing when its host is null).
void Parser::copy_base_authority() {
  const Url& base = *base_;
  url_.has_host_ = base.has_host_;
  if (!base.has_host_) return;
  const std::uint32_t from = base.scheme_end_ + 1;
  const std::uint32_t offset = size();
  buf_.append(base.buffer_, from, base.authority_end() - from);
  url_.username_end_ = offset + (base.username_end_ - from);
  url_.host_start_ = offset + (base.host_start_ - from);
  url_.host_end_ = offset + (base.host_end_ - from);
  url_.port_ = base.port_;
}

void Parser::copy_base_path() {
  url_.path_start_ = size();
  buf_.append(base_->path());
}

void Parser::copy_base_query() {
  if (base_->query_start_ == Url::npos) return;
  url_.query_start_ = size();
  buf_.append(base_->buffer_, base_->query_start_,
              base_->path_or_query_end() - base_->query_start_);
}

// "//" and an empty userinfo; the host follows.
void Parser::begin_authority() {
  buf_.append("//");
  url_.has_host_ = true;
  url_.username_end_ = url_.host_start_ = url_.host_end_ = size();
}

void Parser::shorten_path() {
  const std::size_t start = url_.path_start_;
  if (buf_.size() == start) return;
  // A lone normalized drive letter ("/C:") of a file URL stays.
  if (is_file() && buf_.size() - start == 3 &&
      ascii::is_alpha(static_cast<unsigned char>(buf_[start + 1])) && buf_[start + 2] == ':') {
    return;
  }
  buf_.resize(buf_.rfind('/'));
}

bool Parser::finish() {
  mark_path_start();
  if (!url_.has_host_) {
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.scheme_end_ + 1;
    // Without a host, a path starting with an empty segment would read back as a host:
    // "/." keeps "sc:/.//p" from becoming "sc://p".
    const std::uint32_t start = url_.path_start_;
    if (!url_.has_opaque_path_ && url_.path_end() - start >= 2 && buf_[start] == '/' &&
        buf_[start + 1] == '/') {
      buf_.insert(start, "/.");
      url_.path_start_ += 2;
      if (url_.query_start_ != Url::npos) url_.query_start_ += 2;
      if (url_.fragment_start_ != Url::npos) url_.fragment_start_ += 2;
    }
  }
  return buf_.size() < Url::npos;
}

bool Parser::run() {
  State state = State::scheme_start;
  std::size_t p = 0;
  while (true) {
    switch (state) {
      case State::scheme_start:
        state = p < n_ && ascii::is_alpha(static_cast<unsigned char>(in_[p])) ? State::scheme
                                                                              : State::no_scheme;
        break;

      case State::scheme: {
        std::size_t i = p + 1;
        while (i < n_ && is_scheme_code_point(static_cast<unsigned char>(in_[i]))) ++i;
        if (i >= n_ || in_[i] != ':') {
          p = 0;  // not a scheme: start over as a relative reference
          state = State::no_scheme;
          break;
        }
        for (std::size_t k = p; k < i; ++k) buf_.push_back(ascii::to_lower(in_[k]));
        set_scheme_from_buffer();
        p = i + 1;
        if (is_file()) {
          state = State::file;
        } else if (special() && base_ != nullptr && base_->scheme_type_ == url_.scheme_type_) {
          state = State::special_relative_or_authority;
        } else if (special()) {
          state = State::special_authority_slashes;
        } else if (at(p) == '/') {
          state = State::path_or_authority;
          ++p;
        } else {
          url_.has_opaque_path_ = true;
          mark_path_start();
          state = State::opaque_path;
        }
        break;
      }

      case State::no_scheme: {
        const int c = at(p);
        if (base_ == nullptr || (base_->has_opaque_path_ && c != '#')) return false;
        if (base_->has_opaque_path_) {
          // Only a fragment can be added to a URL with an opaque path.
          buf_.append(base_->buffer_, 0, base_->path_or_query_end());
          url_.scheme_end_ = base_->scheme_end_;
          url_.scheme_type_ = base_->scheme_type_;
          url_.has_opaque_path_ = true;
          url_.path_start_ = base_->path_start_;
          url_.query_start_ = base_->query_start_;
          start_fragment();
          ++p;
          state = State::fragment;
        } else if (base_->scheme_type_ != SchemeType::file) {
          state = State::relative;
        } else {
          state = State::file;
        }
        break;
      }

      case State::special_relative_or_authority:
        if (at(p) == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          p += 2;
        } else {
          state = State::relative;
        }
        break;

      case State::path_or_authority:
        if (at(p) == '/') {
          state = State::authority;
          ++p;
        } else {
          state = State::path;
        }
        break;

      case State::relative: {
        if (buf_.empty()) copy_base_scheme();
        const int c = at(p);
        if (c == '/' || (c == '\\' && special())) {
          state = State::relative_slash;
          ++p;
          break;
        }
        copy_base_authority();
        copy_base_path();
        if (c == '?') {
          start_query();
          ++p;
          state = State::query;
        } else if (c == '#') {
          copy_base_query();
          start_fragment();
          ++p;
          state = State::fragment;
        } else if (c != kEof) {
          shorten_path();
          state = State::path;
        } else {
          copy_base_query();
          return finish();
        }
        break;
      }

      case State::relative_slash: {
        const int c = at(p);
        if (special() && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else if (c == '/') {
          state = State::authority;
          ++p;
        } else {
          copy_base_authority();
          state = State::path;
        }
        break;
      }

      case State::special_authority_slashes:
        if (at(p) == '/' && at(p + 1) == '/') p += 2;
        state = State::special_authority_ignore_slashes;
        break;

      case State::special_authority_ignore_slashes:
        while (at(p) == '/' || at(p) == '\\') ++p;
        state = State::authority;
        break;

      case State::authority: {
        begin_authority();
        // The userinfo ends at the last '@' before the end of the authority.
        std::size_t end = p;
        std::size_t last_at = std::string_view::npos;
        while (end < n_ && !ends_segment(static_cast<unsigned char>(in_[end]))) {
          if (in_[end] == '@') last_at = end;
          ++end;
        }
        if (last_at != std::string_view::npos) {
          if (last_at + 1 == end) return false;  // credentials without a host
          const std::string_view userinfo = in_.substr(p, last_at - p);
          const std::size_t colon = userinfo.find(':');
          const std::string_view username = userinfo.substr(0, colon);
          const std::string_view password =
              colon == std::string_view::npos ? std::string_view{} : userinfo.substr(colon + 1);
          append_percent_encoded(buf_, username, EncodeSet::userinfo);
          url_.username_end_ = size();
          if (!password.empty()) {
            buf_.push_back(':');
            append_percent_encoded(buf_, password, EncodeSet::userinfo);
          }
          if (!username.empty() || !password.empty()) buf_.push_back('@');
          url_.host_start_ = size();
          p = last_at + 1;
        }
        state = State::host;
        break;
      }

      case State::host: {
        std::size_t i = p;
        bool inside_brackets = false;
        while (i < n_) {
          const auto c = static_cast<unsigned char>(in_[i]);
          if ((c == ':' && !inside_brackets) || ends_segment(c)) break;
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          ++i;
        }
        const std::string_view raw = in_.substr(p, i - p);
        const bool has_port = at(i) == ':';
        if (raw.empty() && (has_port || special())) return false;
        if (!append_parsed_host(buf_, raw, !special())) return false;
        url_.host_end_ = size();
        if (has_port) {
          state = State::port;
          p = i + 1;
        } else {
          state = State::path_start;
          p = i;
        }
        break;
      }

      case State::port: {
        std::size_t i = p;
        std::uint32_t value = 0;
        while (i < n_ && ascii::is_digit(static_cast<unsigned char>(in_[i]))) {
          value = value * 10 + static_cast<std::uint32_t>(in_[i] - '0');
          if (value > 65535) return false;
          ++i;
        }
        if (i < n_ && !ends_segment(static_cast<unsigned char>(in_[i]))) return false;
        if (i > p) {
          std::uint32_t default_port = Url::no_port;
          switch (url_.scheme_type_) {
            case SchemeType::http:
            case SchemeType::ws:
              default_port = 80;
              break;
            case SchemeType::https:
            case SchemeType::wss:
              default_port = 443;
              break;
            case SchemeType::ftp:
              default_port = 21;
              break;
            default:
              break;
          }
          if (value != default_port) {
            url_.port_ = value;
            buf_.push_back(':');
            ascii::append_decimal(buf_, value);
          }
        }
        state = State::path_start;
        p = i;
        break;
      }

      case State::file: {
        if (buf_.empty()) {
          buf_.append("file");
          set_scheme_from_buffer();
        }
        const int c = at(p);
        if (c == '/' || c == '\\') {
          state = State::file_slash;
          ++p;
          break;
        }
        if (base_ == nullptr || base_->scheme_type_ != SchemeType::file) {
          begin_authority();  // empty host
          state = State::path;
          break;
        }
        copy_base_authority();
        copy_base_path();
        if (c == '?') {
          start_query();
          ++p;
          state = State::query;
        } else if (c == '#') {
          copy_base_query();
          start_fragment();
          ++p;
          state = State::fragment;
        } else if (c != kEof) {
          if (starts_with_windows_drive_letter(in_.substr(p))) {
            buf_.resize(url_.path_start_);
          } else {
            shorten_path();
          }
          state = State::path;
        } else {
          copy_base_query();
          return finish();
        }
        break;
      }

      case State::file_slash: {
        const int c = at(p);
        if (c == '/' || c == '\\') {
          state = State::file_host;
          ++p;
          break;
        }
        if (base_ != nullptr && base_->scheme_type_ == SchemeType::file) {
          copy_base_authority();
          mark_path_start();
          // Keep the base's drive letter ("/C:") unless the input brings its own.
          const std::string_view base_path = base_->path();
          if (!starts_with_windows_drive_letter(in_.substr(p)) && base_path.size() >= 3 &&
              ascii::is_alpha(static_cast<unsigned char>(base_path[1])) && base_path[2] == ':' &&
              (base_path.size() == 3 || base_path[3] == '/')) {
            buf_.append(base_path.substr(0, 3));
          }
        } else {
          begin_authority();
        }
        state = State::path;
        break;
      }

      case State::file_host: {
        std::size_t i = p;
        while (i < n_ && in_[i] != '/' && in_[i] != '\\' && in_[i] != '?' && in_[i] != '#') ++i;
        const std::string_view raw = in_.substr(p, i - p);
        begin_authority();
        if (is_windows_drive_letter(raw)) {
          // "file://C:/" has no host: the drive letter starts the path, read again there.
          state = State::path;
          break;
        }
        if (!raw.empty()) {
          const std::uint32_t host_start = size();
          if (!append_parsed_host(buf_, raw, false)) return false;
          if (std::string_view(buf_).substr(host_start) == "localhost") buf_.resize(host_start);
          url_.host_end_ = size();
        }
        state = State::path_start;
        p = i;
        break;
      }

      case State::path_start: {
        mark_path_start();
        const int c = at(p);
        if (special()) {
          state = State::path;
          if (c == '/' || c == '\\') ++p;
        } else if (c == '?') {
          start_query();
          ++p;
          state = State::query;
        } else if (c == '#') {
          start_fragment();
          ++p;
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c == '/') ++p;
        } else {
          return finish();
        }
        break;
      }

      case State::path: {
        mark_path_start();
        while (true) {
          std::size_t i = p;
          while (i < n_ && !ends_segment(static_cast<unsigned char>(in_[i]))) ++i;
          const std::string_view segment = in_.substr(p, i - p);
          const int c = at(i);
          const bool slash = c == '/' || (c == '\\' && special());
          if (is_double_dot_segment(segment)) {
            shorten_path();
            if (!slash) buf_.push_back('/');
          } else if (is_single_dot_segment(segment)) {
            if (!slash) buf_.push_back('/');
          } else {
            const bool path_empty = buf_.size() == url_.path_start_;
            buf_.push_back('/');
            if (is_file() && path_empty && is_windows_drive_letter(segment)) {
              buf_.push_back(segment[0]);
              buf_.push_back(':');
            } else {
              append_percent_encoded(buf_, segment, EncodeSet::path);
            }
          }
          p = i + 1;
          if (slash) continue;
          if (c == '?') {
            start_query();
            state = State::query;
          } else if (c == '#') {
            start_fragment();
            state = State::fragment;
          } else {
            return finish();
          }
          break;
        }
        break;
      }

      case State::opaque_path: {
        std::size_t i = p;
        while (i < n_ && in_[i] != '?' && in_[i] != '#') ++i;
        std::string_view text = in_.substr(p, i - p);
        // A space right before '?' or '#' is encoded so that it survives a round trip.
        const bool encode_last_space = i < n_ && !text.empty() && text.back() == ' ';
        if (encode_last_space) text.remove_suffix(1);
        append_percent_encoded(buf_, text, EncodeSet::c0_control);
        if (encode_last_space) buf_.append("%20");
        if (i == n_) return finish();
        if (in_[i] == '?') {
          start_query();
          state = State::query;
        } else {
          start_fragment();
          state = State::fragment;
        }
        p = i + 1;
        break;
      }

      case State::query: {
        std::size_t i = in_.find('#', p);
        if (i == std::string_view::npos) i = n_;
        append_percent_encoded(buf_, in_.substr(p, i - p),
                               special() ? EncodeSet::special_query : EncodeSet::query);
        if (i == n_) return finish();
        start_fragment();
        p = i + 1;
        state = State::fragment;
        break;
      }

      case State::fragment:
        append_percent_encoded(buf_, in_.substr(p), EncodeSet::fragment);
        return finish();
    }
  }
}

}  // namespace detail

std::expected<Url, ParseError> Url::parse(std::string_view input) { return parse(input, nullptr); }

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url& base) {
  return parse(input, &base);
}

namespace detail {

inline bool Parser::parse(std::string_view input, const Url* base, Url& url) {
  // Leading and trailing C0 controls and spaces go; so do all tabs and newlines.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);

  std::string without_tabs;  // only filled in the rare case that needs it
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    // One comparison for the common byte; the three exact ones only below '\r'.
    if (static_cast<unsigned char>(c) <= '\r' && (c == '\t' || c == '\n' || c == '\r')) {
      without_tabs.reserve(input.size());
      without_tabs.append(input.substr(0, i));
      for (std::size_t k = i + 1; k < input.size(); ++k) {
        if (input[k] != '\t' && input[k] != '\n' && input[k] != '\r')
          without_tabs.push_back(input[k]);
      }
      input = without_tabs;
      break;
    }
  }

  const std::size_t base_size = base != nullptr ? base->buffer_.size() : 0;
  if (input.size() > kMaxInput || base_size > kMaxInput) return false;
  url.buffer_.reserve(input.size() + base_size + 8);
  Parser parser(input, base, url);
  return parser.run();
}

}  // namespace detail

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  // Filled in place, so that the result is never moved.
  std::expected<Url, ParseError> url;
  // The shortcut takes http(s), ws(s) and ftp only: one look at the first byte spares
  // relative references, mailto: and the like even the call.
  const char first = input.empty() ? '\0' : static_cast<char>(input[0] | 0x20);
  const bool maybe_simple = first == 'h' || first == 'w' || first == 'f';
  if (!(maybe_simple && detail::parse_simple_absolute(input, *url)) &&
      !detail::Parser::parse(input, base, *url)) {
    url = std::unexpected(ParseError::invalid_url);
  }
  return url;
}

std::expected<Url, ParseError> detail::parse_with_state_machine(std::string_view input,
                                                                const Url* base) {
  std::expected<Url, ParseError> url;
  if (!Parser::parse(input, base, *url)) url = std::unexpected(ParseError::invalid_url);
  return url;
}

std::uint32_t Url::authority_end() const noexcept {
  if (!has_host_) return scheme_end_ + 1;
  return port_ == no_port ? host_end_ : path_start_;
}

std::string_view Url::username() const noexcept {
  if (!has_host_) return {};
  return slice(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const noexcept {
  if (username_end_ >= host_start_ || buffer_[username_end_] != ':') return {};
  return slice(username_end_ + 1, host_start_ - 1);
}

std::optional<std::string_view> Url::host() const noexcept {
  if (!has_host_) return std::nullopt;
  return slice(host_start_, host_end_);
}

std::optional<std::uint16_t> Url::port() const noexcept {
  if (port_ == no_port) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (query_start_ == npos) return std::nullopt;
  return slice(query_start_ + 1, path_or_query_end());
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (fragment_start_ == npos) return std::nullopt;
  return slice(fragment_start_ + 1, size());
}

std::string Url::host_with_port() const { return std::string(slice(host_start_, authority_end())); }

std::string Url::port_string() const {
  std::string out;
  if (port_ != no_port) ascii::append_decimal(out, port_);
  return out;
}

std::string_view Url::search() const noexcept {
  if (query_start_ == npos || query_start_ + 1 == path_or_query_end()) return {};
  return slice(query_start_, path_or_query_end());
}

std::string_view Url::hash() const noexcept {
  if (fragment_start_ == npos || fragment_start_ + 1 == size()) return {};
  return slice(fragment_start_, size());
}

std::string Url::origin() const {
  switch (scheme_type_) {
    case SchemeType::http:
    case SchemeType::https:
    case SchemeType::ws:
    case SchemeType::wss:
    case SchemeType::ftp: {
      std::string out(scheme());
      out.append("://");
      out.append(slice(host_start_, authority_end()));
      return out;
    }
    case SchemeType::file:
      return "null";
    case SchemeType::not_special:
      break;
  }
  if (scheme() == "blob") {
    // A blob URL's origin is the one of the URL in its path, for http(s) only.
    const auto inner = parse(path());
    if (inner &&
        (inner->scheme_type_ == SchemeType::http || inner->scheme_type_ == SchemeType::https)) {
      return inner->origin();
    }
  }
  return "null";
}

}  // namespace tesk::url
