#include "integration/deep_link_destination.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tesk/url/ascii.hpp"

namespace tesk {
namespace {

constexpr std::string_view SCHEME = "tesk";
constexpr std::string_view OPEN_HOST = "open";
constexpr std::string_view CALLBACK_HOST = "auth-callback";
constexpr std::string_view PATH_NAME = "path";
constexpr std::string_view CALLBACK_PATH = "/auth/callback";
constexpr std::array<std::string_view, 3> TOKEN_NAMES = {"code", "error", "error_code"};
constexpr std::string_view TEXT_NAME = "error_description";
constexpr std::size_t MAX_VALUE_BYTES = 512;

bool is_token_char(char c) {
  return url::ascii::is_alnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Printable ASCII; every byte of a multi-byte UTF-8 sequence falls outside it.
bool is_text_char(char c) { return c >= 0x20 && c <= 0x7E; }

bool is_forwarded(const url::NameValue& pair) {
  const auto& [name, value] = pair;
  if (value.empty() || value.size() > MAX_VALUE_BYTES) return false;
  if (std::ranges::find(TOKEN_NAMES, name) != TOKEN_NAMES.end()) return std::ranges::all_of(value, is_token_char);
  if (name == TEXT_NAME) return std::ranges::all_of(value, is_text_char);
  return false;
}

std::optional<url::Url> open_destination(const std::vector<url::NameValue>& pairs, const url::Url& service_origin) {
  // Only the first "path" counts, even when a later one would do.
  const auto path = std::ranges::find(pairs, PATH_NAME, &url::NameValue::first);
  if (path == pairs.end() || !path->second.starts_with('/')) return std::nullopt;
  auto destination = url::Url::parse(path->second, service_origin);
  if (!destination) return std::nullopt;
  return std::move(*destination);
}

std::optional<url::Url> callback_destination(const std::vector<url::NameValue>& pairs, const url::Url& service_origin) {
  std::vector<url::NameValue> forwarded;
  std::ranges::copy_if(pairs, std::back_inserter(forwarded), is_forwarded);
  if (forwarded.empty()) return std::nullopt;
  // The serialized pairs hold only characters the query keeps as they are.
  const std::string reference = std::string(CALLBACK_PATH) + "?" + url::serialize_form_urlencoded(forwarded);
  auto destination = url::Url::parse(reference, service_origin);
  if (!destination) return std::nullopt;
  return std::move(*destination);
}

}  // namespace

std::optional<url::Url> deep_link_destination(std::string_view link, const url::Url& service_origin) {
  const auto parsed = url::Url::parse(link);
  if (!parsed) return std::nullopt;
  if (!url::ascii::equals_lowered(parsed->scheme(), SCHEME)) return std::nullopt;

  // The host of a non-special URL stays as written, so escapes or non-ASCII letters match
  // neither form. Port, credentials, path and fragment of the link play no part.
  const auto host = parsed->host();
  if (!host || host->empty()) return std::nullopt;
  const bool open = url::ascii::equals_lowered(*host, OPEN_HOST);
  if (!open && !url::ascii::equals_lowered(*host, CALLBACK_HOST)) return std::nullopt;

  const auto pairs = url::parse_form_urlencoded(parsed->query().value_or(std::string_view{}));
  if (open) return open_destination(pairs, service_origin);
  return callback_destination(pairs, service_origin);
}

}  // namespace tesk
