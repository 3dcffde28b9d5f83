/*
 * Assembles the shell's whole configuration from compiled-in constants and the assets passed in.
 * The start URL, the version and the page access policy are checked first, and the first that
 * fails ends the build with its error, so a partly filled configuration is never returned. The
 * version parser works on views into the text and cuts it from the back: build part, pre-release
 * part, then the three numbers.
 */
#include "config/shell_config.hpp"

#include <charconv>
#include <string>

#include "config/default_window_icon.hpp"
#include "config/page_access_policy.hpp"
#include "config/service.hpp"

namespace tesk {
namespace {

using platform::fail;
using platform::Result;

// Checks dot-separated parts, each a non-empty run of ASCII letters, digits and hyphens: "rc.1"
// passes, while "rc..1" and "rc." fail on an empty part.
bool is_identifier_text(std::string_view s) {
  if (s.empty()) return false;
  for (std::string_view part = s;;) {
    const auto dot = part.find('.');
    const auto id = part.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
        return false;
    if (dot == std::string_view::npos) return true;
    part.remove_prefix(dot + 1);
  }
}

// The whole text is passed along only for the error message. "0" is accepted but "01" is not, and
// a number too large for 64 bits is refused, not wrapped.
Result<std::uint64_t> parse_version_number(std::string_view digits, std::string_view whole) {
  std::uint64_t value = 0;
  const bool leading_zero = digits.size() > 1 && digits.front() == '0';
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check catches trailing characters: from_chars reads "3x" as 3 without an error and
  // stops at the x.
  if (digits.empty() || leading_zero || ec != std::errc() || end != digits.data() + digits.size())
    return fail("invalid version '" + std::string(whole) + "': '" + std::string(digits) +
                "' is not a version number");
  return value;
}

// Sizes are logical, and the window code scales them to the monitor's DPI.
WindowDefinition main_window_definition(url::Url start_url) {
  WindowDefinition w;
  w.label = std::string(MAIN_WINDOW_LABEL);
  w.create_at_startup = false;  // setup_shell creates it
  w.start_url = std::move(start_url);
  w.title = std::string(PRODUCT_NAME);
  w.inner_size = {1440, 900};
  w.min_inner_size = LogicalSize{1024, 700};
  w.centered = true;
  w.theme = Theme::dark;
  w.background_color = Rgba{8, 9, 11, 255};
  w.drag_drop_enabled = true;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.incognito = false;
  w.autofill = true;
  w.unresponsive_page.ask_again_after = UNRESPONSIVE_PAGE_ASK_AGAIN;
  w.connecting.give_up_after = CONNECTING_LIMIT;
  w.connecting.label = "Connecting to Tesk\u2026";
  return w;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view rest = text;
  // The build part goes first because it may itself hold a hyphen: in "1.2.3+a-b" the hyphen must
  // not start a pre-release part.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    if (!is_identifier_text(v.build)) return fail("invalid version '" + std::string(text) + "': bad build part");
  }
  // Only the first hyphen splits, so "1.2.3-rc-1" has the pre-release part "rc-1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (!is_identifier_text(v.pre_release))
      return fail("invalid version '" + std::string(text) + "': bad pre-release part");
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return fail("invalid version '" + std::string(text) + "': expected MAJOR.MINOR.PATCH");
    auto number = parse_version_number(rest.substr(0, dot), text);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    // After the last number no dot is left, and npos + 1 would wrap to 0 and keep the same text,
    // hence the separate case.
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

// Takes the assets by value and moves them into the result, so a caller that moves its table in
// avoids a copy.
Result<ShellConfig> build_shell_config(AssetTable assets) {
  const std::string start_text = std::string(SERVICE_ORIGIN) + "/auth";
  auto start_url = url::Url::parse(start_text);
  if (!start_url) return fail("invalid start URL '" + start_text + "'");

  auto version = parse_semantic_version(PRODUCT_VERSION);
  if (!version) return std::unexpected(version.error());

  auto policy = build_page_access_policy();
  if (!policy) return std::unexpected(policy.error());

  ShellConfig config;
  // The version is kept twice, as the original text and as parsed numbers, both from
  // PRODUCT_VERSION.
  config.identity = Identity{
      .product_name = std::string(PRODUCT_NAME),
      .version = std::string(PRODUCT_VERSION),
      .package_version = std::move(*version),
      .identifier = std::string(APPLICATION_IDENTIFIER),
      .package_name = "tesk-desktop",
      .package_description = "Native desktop shell for Tesk",
      .main_executable_name = std::nullopt,
  };
  config.windows.push_back(main_window_definition(std::move(*start_url)));
  config.local_content.frontend_dist = "../dist";
  config.local_content.assets = std::move(assets);
  // The scheme appears both in this JSON and in the typed settings below; a change to one must be
  // made to the other.
  config.facilities.json["deep-link"] = R"({"desktop":{"schemes":["tesk"]}})";
  config.facilities.deep_link = DeepLinkSettings{{"tesk"}, {}};
  config.security.capabilities = {"default"};
  config.page_access = std::move(*policy);
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.bundle.webview_install_mode = "download-bootstrapper";
  config.default_window_icon =
      Image{DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_RGBA};
  return config;
}

}  // namespace tesk
