/*
 * Carries a page's calls to answer_page_message() and the answers back, and supplies the window,
 * monitor and pointer facts that such calls ask for. The constructor installs both scripts and the
 * message handler; on_message() turns each message into text, and answer() pairs it with the
 * window's label and the committed URL that on_load_changed() keeps. GDK's logical sizes and
 * positions are turned into physical pixels by physical() before they leave. The object is built
 * before the web view exists and attach() follows once it does; until then no commit is seen and
 * the URL stays empty.
 */
#include "page_bridge.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "core/opener_check.hpp"
#include "core/page_bridge_script.hpp"
#include "gobject_ptr.hpp"
#include "gtk_application.hpp"
#include "script_world.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

// The same name is spelled out in BRIDGE_SCRIPT's messageHandlers lookup and in the signal detail
// the constructor connects to. All three must change together, or calls no longer arrive.
constexpr const char* BRIDGE_HANDLER = "teskBridge";

// The page's entry point, in the top document's main world. A call travels as the event
// "tesk-bridge-call" whose detail is "<id>\n<JSON of {command, args}>"; the answer comes back
// as "tesk-bridge-reply" with "<id>\n<JSON of the reply>". The page may rewrite all of this:
// it only ever speaks for itself.
constexpr std::string_view PAGE_SEND = R"JS(function (id, call) {
  document.dispatchEvent(new CustomEvent('tesk-bridge-call', {detail: id + '\n' + call}));
})JS";
// Only the first newline separates, so an id must not contain one while the JSON may. The detail
// "7\n{"ok":true}" settles call "7" with {ok: true}; text that does not parse settles it with
// null.
constexpr std::string_view PAGE_LISTEN = R"JS(function (settle) {
  document.addEventListener('tesk-bridge-reply', function (event) {
    if (typeof event.detail !== 'string') return;
    var cut = event.detail.indexOf('\n');
    if (cut < 0) return;
    var reply;
    try { reply = JSON.parse(event.detail.slice(cut + 1)); } catch (e) { reply = null; }
    settle(event.detail.slice(0, cut), reply);
  });
})JS";

// Ours alone, in an isolated world of the top document: the page's scripts cannot read or
// change it, nor reach the message handler. It notes the URL of the document it belongs to,
// so that a call still on its way when a navigation commits is judged by its own page.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((function () {
  var page = location.href;
  var limit = MAX_CALL_LENGTH;
  function reply(id, text) {
    document.dispatchEvent(new CustomEvent('tesk-bridge-reply', {detail: id + '\n' + text}));
  }
  document.addEventListener('tesk-bridge-call', function (event) {
    if (typeof event.detail !== 'string') return;
    var cut = event.detail.indexOf('\n');
    if (cut < 0) return;
    var id = event.detail.slice(0, cut);
    var call = event.detail.slice(cut + 1);
    if (call.length > limit) {
      reply(id, JSON.stringify({ok: false, error: 'malformed page call: the call is too large'}));
      return;
    }
    window.webkit.messageHandlers.teskBridge.postMessage(JSON.stringify({page: page, call: call})).then(
        function (text) { reply(id, String(text)); },
        function (e) { reply(id, JSON.stringify({ok: false, error: String(e && e.message || e)})); });
  });
})();)JS";

// Puts the native length limit into the script, so both sides share one constant. Only the first
// occurrence is replaced, which must remain the one assigned to `limit`; if the placeholder were
// gone, replace() would throw. The script compares JavaScript string length, which counts UTF-16
// units, not bytes.
std::string bridge_script() {
  std::string script(BRIDGE_SCRIPT);
  constexpr std::string_view placeholder = "MAX_CALL_LENGTH";
  script.replace(script.find(placeholder), placeholder.size(), std::to_string(PAGE_CALL_MAX_LENGTH));
  return script;
}

// A null world means the page's own main world. Injection at document start puts the script in
// place before any of the page's scripts run.
void add_top_frame_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference, so ours is dropped here.
  webkit_user_script_unref(script);
}

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// Rounds to the nearest pixel: 801 logical at scale 2 gives 1602.
int physical(int logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// Position and size are both multiplied by this monitor's own scale: one at x 1920 with scale 2 is
// reported at 3840. A missing or empty model leaves the name at its default.
MonitorFacts monitor_facts(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  MonitorFacts facts;
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') facts.name = model;
  facts.position = {physical(area.x, scale), physical(area.y, scale)};
  facts.size = {physical(area.width, scale), physical(area.height, scale)};
  facts.scale_factor = scale;
  return facts;
}

}  // namespace

PageBridge::PageBridge(GtkShellApplication& app, std::string label, WebKitUserContentManager* manager)
    : app_(app), label_(std::move(label)), manager_(manager) {
  add_top_frame_script(manager_, page_bridge_script(PAGE_SEND, PAGE_LISTEN).c_str(), nullptr);
  add_top_frame_script(manager_, bridge_script().c_str(), SHELL_SCRIPT_WORLD);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, BRIDGE_HANDLER, SHELL_SCRIPT_WORLD);
  g_signal_connect(manager_, "script-message-with-reply-received::teskBridge", G_CALLBACK(on_message), this);
}

// Both objects hold a plain pointer to this one and outlive it, so every handler must go now. The
// view is still null if attach() never ran.
PageBridge::~PageBridge() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

void PageBridge::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept {
  // The commit is when the new document replaces the old. Taking the URL any earlier would credit
  // calls from the old page to the page still loading.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  try {
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<PageBridge*>(self)->committed_url_ = uri != nullptr ? uri : "";
  } catch (...) {
    static_cast<PageBridge*>(self)->committed_url_.clear();  // judged as nobody's until the next commit
  }
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) noexcept {
  try {
    std::string text;
    // A message that is not a string goes on as empty text, so it still gets an answer.
    if (jsc_value_is_string(message)) {
      // Read as bytes with a length, so a NUL inside the text does not cut it short.
      BytesPtr bytes(jsc_value_to_string_as_bytes(message));
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      text.assign(data != nullptr ? data : "", size);
    }
    const std::string answer = static_cast<PageBridge*>(self)->answer(text);
    BytesPtr bytes(g_bytes_new(answer.data(), answer.size()));
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes.get()));
    webkit_script_message_reply_return_value(reply, value.get());
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "the call failed in the shell");
  }
  // Tells WebKit that the message is dealt with here; both paths above have already replied.
  return TRUE;
}

// The sender is built from what the native side knows, not from the message. The URL is the one
// committed when the message is handled, which may be later than when the page sent it.
std::string PageBridge::answer(std::string_view message) {
  static const PlatformFacts platform{};  // not packaged as a bundle on this platform
  const PageSender sender{committed_url_, label_};
  return answer_page_message(message, sender, PageBridgeContext{app_.config(), platform, *this});
}

std::vector<std::string> PageBridge::window_labels() { return app_.window_labels(); }

std::optional<WindowFacts> PageBridge::window(std::string_view label) {
  auto window = std::dynamic_pointer_cast<WebWindow>(app_.get_window(label));
  // An unknown label and a window of another type both give a null pointer from the cast, and a
  // window already closed counts as absent too.
  if (!window || window->closed()) return std::nullopt;
  GtkWindow* w = window->native_window();
  GtkWidget* widget = GTK_WIDGET(w);
  const WindowDefinition& def = window->definition();

  WindowFacts facts;
  const char* title = gtk_window_get_title(w);
  facts.title = title != nullptr ? title : "";
  facts.scale_factor = gtk_widget_get_scale_factor(widget);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  facts.inner_size = {physical(width, facts.scale_factor), physical(height, facts.scale_factor)};
  // Stands in until the widget has a native window. Without one, the positions and the state flags
  // below also keep their defaults.
  facts.outer_size = facts.inner_size;
  if (GdkWindow* native = gtk_widget_get_window(widget)) {
    int x = 0, y = 0;
    gdk_window_get_origin(native, &x, &y);
    facts.inner_position = {physical(x, facts.scale_factor), physical(y, facts.scale_factor)};
    GdkRectangle frame{};
    // The extents include the window manager's frame, so the outer position and size can differ
    // from the inner ones.
    gdk_window_get_frame_extents(native, &frame);
    facts.outer_position = {physical(frame.x, facts.scale_factor), physical(frame.y, facts.scale_factor)};
    facts.outer_size = {physical(frame.width, facts.scale_factor), physical(frame.height, facts.scale_factor)};
    const GdkWindowState state = gdk_window_get_state(native);
    facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    facts.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  facts.focused = gtk_window_is_active(w);
  facts.decorated = gtk_window_get_decorated(w);
  facts.resizable = gtk_window_get_resizable(w);
  // A window that cannot be resized is reported as not maximizable, whatever its definition says.
  facts.maximizable = facts.resizable && def.maximizable;
  facts.minimizable = def.minimizable;
  facts.closable = gtk_window_get_deletable(w);
  facts.visible = gtk_widget_is_visible(widget);
  facts.enabled = gtk_widget_is_sensitive(widget);
  // This is GTK's application-wide preference for a dark variant, not the name of the theme in
  // use.
  gboolean dark = FALSE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &dark, nullptr);
  facts.theme = dark ? Theme::dark : Theme::light;
  return facts;
}

// A window not yet realized has no native window and so no monitor. For one that spans several,
// GDK picks the monitor holding its largest part.
std::optional<MonitorFacts> PageBridge::current_monitor(std::string_view label) {
  auto window = std::dynamic_pointer_cast<WebWindow>(app_.get_window(label));
  GdkDisplay* display = gdk_display_get_default();
  if (!window || window->closed() || display == nullptr) return std::nullopt;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->native_window()));
  if (native == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
  return monitor != nullptr ? std::optional(monitor_facts(monitor)) : std::nullopt;
}

// GDK may name no primary monitor even when some are connected, as on Wayland; the result is then
// empty.
std::optional<MonitorFacts> PageBridge::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  return monitor != nullptr ? std::optional(monitor_facts(monitor)) : std::nullopt;
}

std::vector<MonitorFacts> PageBridge::monitors() {
  std::vector<MonitorFacts> all;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the count is 0 and the list comes back empty.
  const int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) all.push_back(monitor_facts(monitor));
  return all;
}

// The position is scaled by the monitor under the pointer: (700, 300) on a monitor of scale 2
// becomes (1400, 600). If GDK finds no monitor there, scale 1 leaves it unchanged.
std::optional<PixelPosition> PageBridge::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const double scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PixelPosition{physical(x, scale), physical(y, scale)};
}

// The URL is not judged here: open_for_page() gets it unchanged with the application's opener, and
// its status is the result.
Status PageBridge::open_url(const std::string& url) { return open_for_page(app_.browser_opener(), url); }

}  // namespace tesk::platform::gtk
