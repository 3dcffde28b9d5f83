// libFuzzer target for the URL library. Properties checked for any input bytes:
// - parsing never crashes, leaks or hits undefined behaviour (the sanitizers watch);
// - a parsed URL's href is printable ASCII and parses back to the same URL, with and without
//   a base, and when the input's first line is used as the base for the rest;
// - parse() gives exactly what the state machine alone gives (it may take a shortcut for
//   simple absolute URLs), for the input as it is and behind "https://", where the
//   shortcut is most likely to take it;
// - form-urlencoded parse -> serialize -> parse gives the same pairs;
// - domain-to-ASCII of its own output is that output.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tesk/url/url.hpp"

namespace {

using tesk::url::Url;

[[noreturn]] void fail(const char* what, std::string_view first, std::string_view second = {}) {
  std::fprintf(stderr, "url_fuzz: %s\n  first:  <%.*s>\n  second: <%.*s>\n", what,
               static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()),
               second.data());
  std::abort();
}

void check_url(const Url& url) {
  for (char c : url.href()) {
    if (c < 0x20 || c > 0x7E) fail("href holds a byte that is not printable ASCII", url.href());
  }
  const auto again = Url::parse(url.href());
  if (!again) fail("href does not parse", url.href());
  if (again->href() != url.href())
    fail("href changes when parsed again", url.href(), again->href());
  if (again->scheme() != url.scheme() || again->username() != url.username() ||
      again->password() != url.password() || again->host() != url.host() ||
      again->port() != url.port() || again->path() != url.path() || again->query() != url.query() ||
      again->fragment() != url.fragment() || again->has_opaque_path() != url.has_opaque_path()) {
    fail("components change when parsed again", url.href(), again->href());
  }
  (void)url.origin();
}

void check_same_as_state_machine(std::string_view input) {
  const auto parsed = Url::parse(input);
  const auto full = tesk::url::detail::parse_with_state_machine(input, nullptr);
  if (parsed.has_value() != full.has_value()) {
    fail(parsed ? "parse() accepts what the state machine rejects"
                : "parse() rejects what the state machine accepts",
         input, parsed ? parsed->href() : full->href());
  }
  if (!parsed) return;
  const Url& a = *parsed;
  const Url& b = *full;
  if (a.href() != b.href())
    fail("parse() and the state machine serialize differently", a.href(), b.href());
  if (a.scheme() != b.scheme() || a.username() != b.username() || a.password() != b.password() ||
      a.host() != b.host() || a.port() != b.port() || a.path() != b.path() ||
      a.query() != b.query() || a.fragment() != b.fragment() ||
      a.has_opaque_path() != b.has_opaque_path() || a.is_special() != b.is_special()) {
    fail("parse() and the state machine split the URL differently", a.href(), b.href());
  }
}

const Url& service_base() {
  static const Url base = *Url::parse("https://www.tesk.app");
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  check_same_as_state_machine(input);
  check_same_as_state_machine("https://" + std::string(input));

  if (const auto url = Url::parse(input)) check_url(*url);
  if (const auto url = Url::parse(input, service_base())) check_url(*url);

  // The first line as a base for the rest reaches file, opaque and non-special bases.
  if (const std::size_t newline = input.find('\n'); newline != std::string_view::npos) {
    if (const auto base = Url::parse(input.substr(0, newline))) {
      if (const auto url = Url::parse(input.substr(newline + 1), *base)) check_url(*url);
    }
  }

  const auto pairs = tesk::url::parse_form_urlencoded(input);
  const std::string serialized = tesk::url::serialize_form_urlencoded(pairs);
  if (tesk::url::parse_form_urlencoded(serialized) != pairs) {
    fail("form pairs change after serializing", input, serialized);
  }

  if (const auto ascii = tesk::url::domain_to_ascii(input)) {
    const auto again = tesk::url::domain_to_ascii(*ascii);
    if (!again || *again != *ascii)
      fail("domain_to_ascii is not stable", *ascii, again.value_or("<failure>"));
  }
  return 0;
}
