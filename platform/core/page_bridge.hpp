#pragma once

// The page bridge, apart from its transport. A backend carries one message from the bridge's
// own script in a top-level document to answer_page_message() together with what it knows
// natively about the sender, and carries the reply text back. Everything decided about a
// call (who is calling, whether the policy grants it, whether its arguments make sense, what
// it returns) is decided here, without a toolkit.
//
// The page's side: window.__TESK_BRIDGE__.invoke(command, args) returns a promise, which
// settles with the command's value or is rejected with the error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/platform/config.hpp"
#include "tesk/platform/json.hpp"
#include "tesk/platform/result.hpp"

namespace tesk::platform {

// The bridge's script refuses a call whose JSON text is longer than this, in UTF-16 code
// units, before it leaves the page's process; the native side refuses larger messages unread.
inline constexpr std::size_t PAGE_CALL_MAX_LENGTH = 64 * 1024;
inline constexpr std::size_t PAGE_MESSAGE_MAX_BYTES = 3 * PAGE_CALL_MAX_LENGTH + 16 * 1024;
inline constexpr std::size_t PAGE_COMMAND_MAX_LENGTH = 64;

// The platform's own version, which pages may read ("app:platform-version").
inline constexpr std::string_view PLATFORM_VERSION = TESK_PLATFORM_VERSION;  // the project's, from the build

// What the backend knows natively about the web view a message came from. Nothing in it
// comes from the page.
struct PageSender {
  std::string_view committed_url;  // the web view's top-level URL as of its last committed load
  std::string_view window_label;
};

// One call, as the bridge's script in the sending document reported it.
struct PageCall {
  std::string command;       // the command key, "facility:command"
  JsonValue args;            // an object
  std::string document_url;  // the URL of the document that made the call
};

// Reads a message of the bridge's script: {"page": URL, "call": "<JSON of {command, args}>"}.
Result<PageCall> parse_page_message(std::string_view message);

// The shell's own local content: the local-content scheme and host, nothing else.
bool is_local_content_url(std::string_view href);

struct PixelPosition {
  int x = 0;
  int y = 0;
};
struct PixelSize {
  int width = 0;
  int height = 0;
};

struct MonitorFacts {
  std::optional<std::string> name;
  PixelPosition position;  // physical pixels, on the virtual screen
  PixelSize size;
  double scale_factor = 1;
};

// A window's state at the moment of a query. Positions and sizes in physical pixels.
struct WindowFacts {
  std::string title;
  PixelPosition inner_position, outer_position;
  PixelSize inner_size, outer_size;
  double scale_factor = 1;
  bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = true, resizable = true,
       maximizable = true, minimizable = true, closable = true, visible = true, enabled = true, always_on_top = false;
  Theme theme = Theme::light;
};

// Facts about the platform itself.
struct PlatformFacts {
  std::string version{PLATFORM_VERSION};
  std::optional<std::string> bundle_type;  // how the program was packaged, when known
  bool supports_multiple_windows = true;
};

// What commands need from the running application; a backend implements it over its toolkit.
class PageCommandHost {
 public:
  virtual ~PageCommandHost() = default;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<WindowFacts> window(std::string_view label) = 0;
  virtual std::optional<MonitorFacts> current_monitor(std::string_view label) = 0;
  virtual std::optional<MonitorFacts> primary_monitor() = 0;
  virtual std::vector<MonitorFacts> monitors() = 0;
  virtual std::optional<PixelPosition> cursor_position() = 0;
  // Hands a URL (already checked against the opener's scope) to the system's default handler.
  virtual Status open_url(const std::string& url) = 0;
};

struct PageBridgeContext {
  const ShellConfig& config;
  const PlatformFacts& platform;
  PageCommandHost& host;
};

// Judges and runs one call. A call is the shell's own only when both the committed top-level
// URL and the document that made it are local content, so a call that crosses a navigation
// is judged by the page that made it or refused.
Result<JsonValue> run_page_call(const PageCall& call, const PageSender& sender, const PageBridgeContext& context);

// The whole round: reads the message, runs the call and writes the reply for the page,
// {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
std::string answer_page_message(std::string_view message, const PageSender& sender, const PageBridgeContext& context);

}  // namespace tesk::platform
