#pragma once

// The application's configuration as the platform reads it. Every value is fixed when the
// program is built; the shell assembles one ShellConfig at start-up and never changes it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/platform/glob.hpp"
#include "tesk/url/url.hpp"

namespace tesk {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct Identity {
  std::string product_name;
  std::string version;
  SemanticVersion package_version;  // the version text, parsed
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::optional<std::string> main_executable_name;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct LogicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

enum class Theme { light, dark };

// How long a page that stops answering is given: before the user is first asked, again after
// "Wait", and after "Reload" before the web view is made anew where the engine cannot end the
// page's process itself.
struct UnresponsivePageDelays {
  std::chrono::milliseconds ask_after{10'000};
  std::chrono::milliseconds ask_again_after{30'000};
  std::chrono::milliseconds reload_answer{5'000};
  friend bool operator==(const UnresponsivePageDelays&, const UnresponsivePageDelays&) = default;
};

// A page load that has not committed (no answer from the server yet): when the window shows
// that it is connecting, what it says where no page shows yet, and when it stops the load as
// not answering.
struct ConnectingSettings {
  std::chrono::milliseconds show_after{1'000};
  std::chrono::milliseconds give_up_after{30'000};
  std::string label;
  friend bool operator==(const ConnectingSettings&, const ConnectingSettings&) = default;
};

struct WindowDefinition {
  std::string label;
  bool create_at_startup = true;
  url::Url start_url;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool centered = false;
  std::optional<Theme> theme;
  std::optional<Rgba> background_color;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  std::optional<std::string> user_agent;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> proxy_url;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> data_directory;
  bool javascript_disabled = false;
  bool autofill = true;
  UnresponsivePageDelays unresponsive_page;
  ConnectingSettings connecting;
};

// One page compiled into the program, Brotli-compressed.
struct EmbeddedAsset {
  std::string_view key;  // path inside the local-content folder, with a leading '/'
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // decompressed length
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::vector<EmbeddedAsset> assets) : assets_(std::move(assets)) {}
  const EmbeddedAsset* find(std::string_view key) const {
    for (const auto& asset : assets_)
      if (asset.key == key) return &asset;
    return nullptr;
  }
  std::span<const EmbeddedAsset> all() const { return assets_; }

 private:
  std::vector<EmbeddedAsset> assets_;
};

struct LocalContent {
  std::string frontend_dist;  // relative to the configuration's folder at build time
  std::optional<std::string> dev_url;
  AssetTable assets;
  std::vector<std::string> script_hashes;                         // for every page
  std::map<std::string, std::vector<std::string>> page_hashes;  // per page
};

struct DeepLinkSettings {
  std::vector<std::string> desktop_schemes;
  std::vector<std::string> mobile_schemes;
};

// Settings of the facilities, by facility name, kept as JSON text the facility interprets.
struct FacilitySettings {
  std::map<std::string, std::string> json;
  std::optional<DeepLinkSettings> deep_link;  // the deep-link facility's reading of its entry
};

enum class BridgePattern { plain, isolation };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  BridgePattern pattern = BridgePattern::plain;
  bool asset_protocol = false;
  bool global_page_api = false;
  std::vector<std::string> capabilities;
};

// Which native commands pages may call through the page bridge.
struct CommandGrant {
  bool local_only = true;                  // granted to the shell's own content only
  std::vector<std::string> remote_urls;    // URL patterns, when not local only
  std::vector<platform::Glob> windows;             // window label patterns
  std::vector<platform::Glob> webviews;             // web-view label patterns
  std::optional<std::string> scope;
};

struct UrlScope {
  std::vector<std::string> allow;  // URL patterns, '*' matching any run
  std::vector<std::string> deny;
};

struct PageAccessPolicy {
  std::map<std::string, std::vector<CommandGrant>> grants;  // by command key
  std::map<std::string, UrlScope> facility_scopes;          // by facility name
};

struct Image {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows top to bottom
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::string webview_install_mode;
};

struct ShellConfig {
  Identity identity;
  std::vector<WindowDefinition> windows;
  LocalContent local_content;
  FacilitySettings facilities;
  SecuritySettings security;
  PageAccessPolicy page_access;
  BundleSettings bundle;
  std::optional<Image> default_window_icon;
};

}  // namespace tesk
