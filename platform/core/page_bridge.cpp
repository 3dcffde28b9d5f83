/*
 * Answers the calls a page sends to the shell as JSON text: queries about the application, its
 * windows, the monitors and the cursor, and requests to open a URL. A message is unpacked into a
 * command, its arguments and the URL of the calling document, then checked against the page
 * grants, and only then dispatched to a table of readers or a query function. Handlers take live
 * facts from the host in the context and keep nothing between calls. A failure at any stage
 * travels back as an error value, and the last step turns either outcome into one JSON reply.
 */
#include "core/page_bridge.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "tesk/platform/local_content.hpp"
#include "tesk/platform/page_access.hpp"
#include "tesk/url/url.hpp"

namespace tesk::platform {
namespace {

using Kind = JsonValue::Kind;

// Gives every parsing failure the same prefix, so a page can tell a badly built call from a
// command that was refused or failed.
std::unexpected<Error> malformed(std::string what) { return fail("malformed page call: " + std::move(what)); }

bool is_command_key(std::string_view key) {
  // The length is tested first, so the character scan is bounded. "window:get-all" passes;
  // "Window:Title" fails on its capitals.
  if (key.empty() || key.size() > PAGE_COMMAND_MAX_LENGTH) return false;
  return std::ranges::all_of(
      key, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_'; });
}

// The arguments of one call: an object whose members must all be known to the command.
class Arguments {
 public:
  // Holds a view and a reference, not copies: the command text and the argument object must
  // outlive this.
  Arguments(std::string_view command, const JsonValue& args) : command_(command), args_(args) {}

  // An empty list means the command takes no arguments at all, so any member is an error, even one
  // whose value is null. Handlers call this before they act, so that a misspelt optional name is
  // reported instead of silently ignored.
  Status only(std::initializer_list<std::string_view> known) const {
    for (const auto& [name, value] : args_.object)
      if (std::ranges::find(known, name) == known.end())
        return fail(std::string(command_) + ": unexpected argument '" + name + "'");
    return {};
  }

  // The member `name` of the expected kind; nullptr when an optional one is absent or null.
  Result<const JsonValue*> get(std::string_view name, Kind kind, bool required) const {
    const JsonValue* value = args_.find(name);
    // Null counts as absent only for optional members: {"label": null} means the caller's window,
    // while {"x": null} for a required number goes on to the kind check and fails there.
    if (value == nullptr || (!required && value->is(Kind::null))) {
      if (required) return fail(std::string(command_) + ": missing argument '" + std::string(name) + "'");
      return nullptr;
    }
    if (!value->is(kind))
      return fail(std::string(command_) + ": argument '" + std::string(name) + "' must be " +
                  std::string(describe(kind)) + ", not " + std::string(describe(value->kind)));
    // Points into the call's own arguments, so it is valid only as long as they are.
    return value;
  }

 private:
  std::string_view command_;
  const JsonValue& args_;
};

// One granted call as the handlers see it. It borrows everything from run_page_call's parameters
// and locals, so a handler must not keep it past its return.
struct Invocation {
  std::string_view command;
  const Arguments& args;
  const PageSender& sender;
  const PageBridgeContext& context;

  std::unexpected<Error> error(std::string_view what) const {
    return fail(std::string(command) + ": " + std::string(what));
  }
};

JsonValue position_json(PixelPosition p) {
  return JsonValue::record({{"x", JsonValue::of(p.x)}, {"y", JsonValue::of(p.y)}});
}

JsonValue size_json(PixelSize s) {
  return JsonValue::record({{"width", JsonValue::of(s.width)}, {"height", JsonValue::of(s.height)}});
}

// A missing monitor is an answer, not an error: it becomes a default JsonValue, as does the name
// of a monitor that has none.
JsonValue monitor_json(const std::optional<MonitorFacts>& m) {
  if (!m) return JsonValue{};
  return JsonValue::record({{"name", m->name ? JsonValue::of(*m->name) : JsonValue{}},
                            {"position", position_json(m->position)},
                            {"size", size_json(m->size)},
                            {"scaleFactor", JsonValue::of(m->scale_factor)}});
}

using AppReader = JsonValue (*)(const PageBridgeContext&);
// Commands answered from the context alone, without a window or arguments. An entry here makes a
// command answerable but does not permit it: the grant check has run before the lookup. The
// lambdas capture nothing, which lets them convert to plain function pointers.
const std::map<std::string_view, AppReader, std::less<>> APP_INFO = {
    {"app:name", [](const PageBridgeContext& c) { return JsonValue::of(c.config.identity.product_name); }},
    {"app:version", [](const PageBridgeContext& c) { return JsonValue::of(c.config.identity.version); }},
    {"app:identifier", [](const PageBridgeContext& c) { return JsonValue::of(c.config.identity.identifier); }},
    {"app:platform-version", [](const PageBridgeContext& c) { return JsonValue::of(c.platform.version); }},
    {"app:bundle-type",
     [](const PageBridgeContext& c) {
       return c.platform.bundle_type ? JsonValue::of(*c.platform.bundle_type) : JsonValue{};
     }},
    {"app:supports-multiple-windows",
     [](const PageBridgeContext& c) { return JsonValue::of(c.platform.supports_multiple_windows); }},
};

using WindowReader = JsonValue (*)(const WindowFacts&);
// Each reader picks its answer from the one WindowFacts that query_window fetched, so a new query
// about a window needs just an entry here and a grant. For the theme, whatever is not dark is
// reported as "light".
const std::map<std::string_view, WindowReader, std::less<>> WINDOW_FACTS = {
    {"window:inner-position", [](const WindowFacts& w) { return position_json(w.inner_position); }},
    {"window:outer-position", [](const WindowFacts& w) { return position_json(w.outer_position); }},
    {"window:inner-size", [](const WindowFacts& w) { return size_json(w.inner_size); }},
    {"window:outer-size", [](const WindowFacts& w) { return size_json(w.outer_size); }},
    {"window:scale-factor", [](const WindowFacts& w) { return JsonValue::of(w.scale_factor); }},
    {"window:is-fullscreen", [](const WindowFacts& w) { return JsonValue::of(w.fullscreen); }},
    {"window:is-minimized", [](const WindowFacts& w) { return JsonValue::of(w.minimized); }},
    {"window:is-maximized", [](const WindowFacts& w) { return JsonValue::of(w.maximized); }},
    {"window:is-focused", [](const WindowFacts& w) { return JsonValue::of(w.focused); }},
    {"window:is-decorated", [](const WindowFacts& w) { return JsonValue::of(w.decorated); }},
    {"window:is-resizable", [](const WindowFacts& w) { return JsonValue::of(w.resizable); }},
    {"window:is-maximizable", [](const WindowFacts& w) { return JsonValue::of(w.maximizable); }},
    {"window:is-minimizable", [](const WindowFacts& w) { return JsonValue::of(w.minimizable); }},
    {"window:is-closable", [](const WindowFacts& w) { return JsonValue::of(w.closable); }},
    {"window:is-visible", [](const WindowFacts& w) { return JsonValue::of(w.visible); }},
    {"window:is-enabled", [](const WindowFacts& w) { return JsonValue::of(w.enabled); }},
    {"window:is-always-on-top", [](const WindowFacts& w) { return JsonValue::of(w.always_on_top); }},
    {"window:title", [](const WindowFacts& w) { return JsonValue::of(w.title); }},
    {"window:theme", [](const WindowFacts& w) { return JsonValue::of(w.theme == Theme::dark ? "dark" : "light"); }},
};

// Granted, but they name features of other operating systems.
constexpr std::string_view OTHER_SYSTEMS_ONLY[] = {"window:activity-name", "window:scene-identifier"};

// The window a query is about: the argument "label", else the caller's own window.
Result<std::string> target_label(const Invocation& call) {
  // A label of the wrong kind is an error and does not fall back to the caller's window. The
  // returned label is not yet known to exist; callers look it up in the host.
  auto label = call.args.get("label", Kind::string, false);
  if (!label) return std::unexpected(label.error());
  return *label != nullptr ? (*label)->string : std::string(call.sender.window_label);
}

Result<JsonValue> query_window(const Invocation& call, WindowReader read) {
  if (auto ok = call.args.only({"label"}); !ok) return std::unexpected(ok.error());
  auto label = target_label(call);
  if (!label) return std::unexpected(label.error());
  // The facts are fetched anew for each call, and a label that the host does not know ends here,
  // before the reader runs.
  auto facts = call.context.host.window(*label);
  if (!facts) return call.error("no window is labelled '" + *label + "'");
  return read(*facts);
}

// The left and top edges belong to the monitor, the right and bottom ones do not, so a point on a
// shared edge has one owner: with monitors 1920 wide at x 0 and x 1920, x = 1919.5 is on the first
// and x = 1920 on the second. The sums are made in double, so a large position plus a size cannot
// overflow an integer.
bool contains(const MonitorFacts& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
         y < double(m.position.y) + m.size.height;
}

// Serves five commands, told apart by name. The last one has no test of its own: whatever reaches
// the end is answered with the cursor position, so run_page_call must send only the keys handled
// here.
Result<JsonValue> query_monitors(const Invocation& call) {
  PageCommandHost& host = call.context.host;
  if (call.command == "window:current-monitor") {
    if (auto ok = call.args.only({"label"}); !ok) return std::unexpected(ok.error());
    auto label = target_label(call);
    if (!label) return std::unexpected(label.error());
    // Tells an unknown window, which is an error, from a known window for which the host names no
    // monitor, which is answered by monitor_json's default value.
    if (!host.window(*label)) return call.error("no window is labelled '" + *label + "'");
    return monitor_json(host.current_monitor(*label));
  }
  if (call.command == "window:monitor-from-point") {
    if (auto ok = call.args.only({"label", "x", "y"}); !ok) return std::unexpected(ok.error());
    auto x = call.args.get("x", Kind::number, true);
    if (!x) return std::unexpected(x.error());
    auto y = call.args.get("y", Kind::number, true);
    if (!y) return std::unexpected(y.error());
    // The label is checked for its kind only; the point alone selects the monitor.
    if (auto label = call.args.get("label", Kind::string, false); !label) return std::unexpected(label.error());
    const auto all = host.monitors();
    // Where monitors overlap, as mirrored ones may, the first in the host's order wins.
    const auto hit =
        std::ranges::find_if(all, [&](const MonitorFacts& m) { return contains(m, (*x)->number, (*y)->number); });
    // A point outside every monitor yields the same default value as an absent monitor, not an
    // error.
    return monitor_json(hit == all.end() ? std::nullopt : std::optional(*hit));
  }
  if (auto ok = call.args.only({"label"}); !ok) return std::unexpected(ok.error());
  if (auto label = call.args.get("label", Kind::string, false); !label) return std::unexpected(label.error());
  if (call.command == "window:primary-monitor") return monitor_json(host.primary_monitor());
  if (call.command == "window:available-monitors") {
    // With no monitors the page gets an empty list.
    JsonValue list = JsonValue::list({});
    for (const MonitorFacts& m : host.monitors()) list.array.push_back(monitor_json(m));
    return list;
  }
  // Only "window:cursor-position" is left by now.
  const auto cursor = host.cursor_position();
  if (!cursor) return call.error("the cursor position is not available");
  return position_json(*cursor);
}

Result<JsonValue> list_windows(const Invocation& call) {
  if (auto ok = call.args.only({}); !ok) return std::unexpected(ok.error());
  JsonValue list = JsonValue::list({});
  for (std::string& label : call.context.host.window_labels()) list.array.push_back(JsonValue::of(std::move(label)));
  return list;
}

// Opens a URL with the system's default handler, within the opener's scope. The scope is
// matched against the URL as the standard parser writes it, which is also what is opened:
// " FILE:///x" cannot pass as anything but a file URL.
Result<JsonValue> open_url(const Invocation& call) {
  if (auto ok = call.args.only({"url"}); !ok) return std::unexpected(ok.error());
  auto text = call.args.get("url", Kind::string, true);
  if (!text) return std::unexpected(text.error());
  auto parsed = url::Url::parse((*text)->string);
  if (!parsed) return call.error("'" + (*text)->string + "' is not a valid URL");
  const std::string href(parsed->href());
  const auto& scopes = call.context.config.page_access.facility_scopes;
  // Without a scope named "opener" in the configuration no URL may be opened. With one, the URL
  // must match an allow pattern and no deny pattern, so a deny wins over any allow.
  const auto scope = scopes.find("opener");
  if (scope == scopes.end() || !url_in_scope(scope->second, href))
    return call.error("not allowed to open " + href + ": only mailto, tel, http and https URLs may be opened");
  // Only a failure the host returns at once reaches the page; success carries no value.
  if (auto opened = call.context.host.open_url(href); !opened) return call.error(opened.error().message);
  return JsonValue{};
}

}  // namespace

// Text that does not parse is not local content, so such a document URL fails the grant check.
bool is_local_content_url(std::string_view href) {
  auto parsed = url::Url::parse(href);
  return parsed && is_local_content(*parsed);
}

// Unpacks two layers of JSON. The outer object names the calling document in "page" and carries
// the call in "call" as text, for example {"command":"app:name"}, which is parsed a second time.
// Nothing is checked here against grants or known commands; the result is only well formed.
Result<PageCall> parse_page_message(std::string_view message) {
  // Tested before parsing, so an oversized message costs no parser work; one of exactly the limit
  // still passes.
  if (message.size() > PAGE_MESSAGE_MAX_BYTES) return malformed("the call is too large");
  auto envelope = parse_json(message);
  if (!envelope) return malformed(envelope.error().message);
  const JsonValue* page = envelope->find("page");
  const JsonValue* text = envelope->find("call");
  // Other members of the outer object are ignored, unlike those of the call itself, where an
  // unexpected name is an error.
  if (!envelope->is(Kind::object) || page == nullptr || !page->is(Kind::string) || text == nullptr ||
      !text->is(Kind::string))
    return malformed("not a message of the page bridge");

  auto body = parse_json(text->string);
  if (!body) return malformed(body.error().message);
  if (!body->is(Kind::object))
    return malformed("expected an object with a command, not " + std::string(describe(body->kind)));
  for (const auto& [name, value] : body->object)
    if (name != "command" && name != "args") return malformed("unexpected member '" + name + "'");
  const JsonValue* command = body->find("command");
  if (command == nullptr) return malformed("no command");
  if (!command->is(Kind::string))
    return malformed("the command must be a string, not " + std::string(describe(command->kind)));
  // Past this point the command is short and made of plain characters, so later errors quote it
  // whole. The error here quotes no more than the maximum length of a key.
  if (!is_command_key(command->string))
    return malformed("'" + command->string.substr(0, PAGE_COMMAND_MAX_LENGTH) + "' is not a command key");

  // The arguments start as an empty object, so a call with no "args", with null or with {} looks
  // the same to every command.
  PageCall call{.command = command->string, .args = JsonValue::record({}), .document_url = page->string};
  if (const JsonValue* args = body->find("args"); args != nullptr && !args->is(Kind::null)) {
    if (!args->is(Kind::object))
      return malformed("the arguments of " + call.command + " must be an object, not " +
                       std::string(describe(args->kind)));
    // A copy, because the parsed body ends with this function.
    call.args = *args;
  }
  return call;
}

// Checks the grant first, then looks for a handler. A command that is not granted gets the same
// refusal whether or not the shell implements it.
Result<JsonValue> run_page_call(const PageCall& call, const PageSender& sender, const PageBridgeContext& context) {
  // Both must be the shell's own: the page now committed in the web view, and the document
  // that made the call, which may have been replaced while its message was on the way.
  const PageCaller caller{
      .local_content = is_local_content_url(sender.committed_url) && is_local_content_url(call.document_url),
      .window_label = sender.window_label,
  };
  if (auto allowed = check_page_command(context.config.page_access, call.command, caller); !allowed)
    return std::unexpected(allowed.error());

  // Both objects borrow from the call and live on this stack; that holds because every handler
  // returns its result before this function does.
  const Arguments args(call.command, call.args);
  const Invocation invocation{call.command, args, sender, context};
  const std::string_view key = call.command;
  if (const auto app = APP_INFO.find(key); app != APP_INFO.end()) {
    if (auto ok = args.only({}); !ok) return std::unexpected(ok.error());
    return app->second(context);
  }
  if (const auto window = WINDOW_FACTS.find(key); window != WINDOW_FACTS.end())
    return query_window(invocation, window->second);
  if (key == "window:get-all") return list_windows(invocation);
  // Keep this list in step with the branches of query_monitors: a key added only here would be
  // answered with the cursor position.
  if (key == "window:current-monitor" || key == "window:primary-monitor" || key == "window:available-monitors" ||
      key == "window:monitor-from-point" || key == "window:cursor-position")
    return query_monitors(invocation);
  if (key == "opener:open-url") return open_url(invocation);
  if (std::ranges::find(OTHER_SYSTEMS_ONLY, key) != std::end(OTHER_SYSTEMS_ONLY))
    return fail("Command " + call.command + " is not available on this platform");
  // Reached by a command that the configuration grants but no branch above handles.
  return fail("Command " + call.command + " is not implemented by this shell");
}

// The reply is always a JSON object with "ok": true comes with "value", false with "error" as
// text. Parsing and running share one error path, so a malformed message is answered in the same
// form as a refused command.
std::string answer_page_message(std::string_view message, const PageSender& sender, const PageBridgeContext& context) {
  auto outcome = [&]() -> Result<JsonValue> {
    auto call = parse_page_message(message);
    if (!call) return std::unexpected(call.error());
    return run_page_call(*call, sender, context);
  }();
  if (!outcome)
    return to_json(
        JsonValue::record({{"ok", JsonValue::of(false)}, {"error", JsonValue::of(outcome.error().message)}}));
  return to_json(JsonValue::record({{"ok", JsonValue::of(true)}, {"value", std::move(*outcome)}}));
}

}  // namespace tesk::platform
