#include "web_window.hpp"

#include <algorithm>
#include <cstdio>

#include "compat.hpp"
#include "dark_theme.hpp"
#include "gtk_application.hpp"
#include "tesk/platform/download_files.hpp"
#include "tesk/platform/local_content.hpp"
#include "tesk/platform/navigation_policy.hpp"

namespace tesk::platform::gtk {
namespace {

// The top document reports its trusted activations (clicks, key presses, form submissions)
// from a script world of our own that pages cannot reach, injected into the top frame only.
// A gesture navigation that none of them accounts for came from a frame. Frames need nothing
// of ours, so a frame whose scripts are disabled is covered too, and events a page dispatches
// itself are untrusted and ignored.
constexpr const char* TOP_ACTIVATION_WORLD = "tesk-platform";
constexpr const char* TOP_ACTIVATION_HANDLER = "teskTopActivation";
constexpr const char* TOP_ACTIVATION_SCRIPT = R"js((function () {
  var post = function (kind, url, top) {
    try { window.webkit.messageHandlers.teskTopActivation.postMessage({kind: kind, url: url, top: top}); } catch (e) {}
  };
  var leadsToTop = function (target) {
    if (!target) { var base = document.querySelector('base[target]'); target = base ? base.getAttribute('target') : ''; }
    target = (target || '').toLowerCase();
    return target === '' || target === '_self' || target === '_top' || target === '_parent';
  };
  var linkIn = function (nodes) {
    for (var i = 0; i < nodes.length; i++) {
      var n = nodes[i];
      if (n && n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')) return n;
    }
    return null;
  };
  var hrefOf = function (link) {
    var href = link.href;
    if (typeof href !== 'string') {
      try { href = new URL(href.baseVal, document.baseURI).href; } catch (e) { href = ''; }
    }
    return href;
  };
  var report = function (link) {
    if (link) post('link', hrefOf(link), leadsToTop(link.getAttribute('target')));
    else post('other', '', false);
  };
  window.addEventListener('click', function (e) {
    if (e.isTrusted) report(linkIn(e.composedPath ? e.composedPath() : [e.target]));
  }, true);
  window.addEventListener('keydown', function (e) {
    if (e.isTrusted) report(linkIn([document.activeElement]));
  }, true);
  window.addEventListener('submit', function (e) {
    if (!e.isTrusted) return;
    var form = e.target, by = e.submitter;
    var action = by && by.hasAttribute('formaction') ? by.formAction : form.action;
    var target = by && by.hasAttribute('formtarget') ? by.getAttribute('formtarget') : form.getAttribute('target');
    post('form', action, leadsToTop(target));
  }, true);
})();)js";

GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

void apply_background(GtkWidget* window, const Rgba& c) {
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", unsigned{c.r},
                unsigned{c.g}, unsigned{c.b}, c.a / 255.0);
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::optional<url::Url> parse_request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  auto parsed = url::Url::parse(uri != nullptr && *uri != '\0' ? uri : "about:blank");
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_http_family(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Schemes WebKit loads by itself, without a network response to judge.
bool is_engine_scheme(std::string_view scheme) {
  return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript" ||
         scheme == "file" || scheme == LOCAL_CONTENT_SCHEME;
}

}  // namespace

WebWindow::WebWindow(GtkShellApplication& app, WindowBuilder builder)
    : app_(app), label_(builder.definition.label), builder_(std::move(builder)) {}

Result<std::shared_ptr<WebWindow>> WebWindow::create(GtkShellApplication& app, WebKitWebContext* context,
                                                     WindowBuilder builder) {
  std::shared_ptr<WebWindow> window(new WebWindow(app, std::move(builder)));
  window->build(context);
  return window;
}

void WebWindow::build(WebKitWebContext* context) {
  const WindowDefinition& def = builder_.definition;

  if (def.theme == Theme::dark) use_dark_theme();

  window_ = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* w = GTK_WINDOW(window_.get());
  gtk_window_set_title(w, def.title.c_str());
  gtk_window_set_default_size(w, def.inner_size.width, def.inner_size.height);
  if (def.min_inner_size || def.max_inner_size) {
    GdkGeometry geometry{};
    int hints = 0;
    if (def.min_inner_size) {
      geometry.min_width = def.min_inner_size->width;
      geometry.min_height = def.min_inner_size->height;
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (def.max_inner_size) {
      geometry.max_width = def.max_inner_size->width;
      geometry.max_height = def.max_inner_size->height;
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (def.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, def.resizable);
  gtk_window_set_decorated(w, def.decorations);
  gtk_window_set_deletable(w, def.closable);
  gtk_window_set_keep_above(w, def.always_on_top);
  gtk_window_set_keep_below(w, def.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, def.skip_taskbar);
  gtk_window_set_accept_focus(w, def.focusable);
  gtk_window_set_focus_on_map(w, def.focus);
  if (def.background_color) apply_background(window_.get(), *def.background_color);

  content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const InitScript& script : builder_.init_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == ScriptFrames::main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                       : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  WebKitUserScript* activation_script = webkit_user_script_new_for_world(
      TOP_ACTIVATION_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      TOP_ACTIVATION_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_.get(), activation_script);
  webkit_user_script_unref(activation_script);
  webkit_user_content_manager_register_script_message_handler_in_world(
      content_manager_.get(), TOP_ACTIVATION_HANDLER, TOP_ACTIVATION_WORLD);
  g_signal_connect(content_manager_.get(), "script-message-received::teskTopActivation",
                   G_CALLBACK(on_top_activation), this);
  bridge_ = std::make_unique<PageBridge>(app_, label_, content_manager_.get());

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !def.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings.get(), def.devtools.value_or(false));
  if (def.user_agent) webkit_settings_set_user_agent(settings.get(), def.user_agent->c_str());

  view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager_.get(), "settings",
      settings.get(), nullptr))));
  if (def.background_color) {
    const GdkRGBA rgba = to_gdk(*def.background_color);
    webkit_web_view_set_background_color(view_.get(), &rgba);
  }
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
  bridge_->attach(view_.get());

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  connect_failure_signals();
  // Every real input passes through here before the page sees it.
  g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_.get(), "key-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_.get(), "touch-event", G_CALLBACK(on_input), this);
  g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);

  watch_downloads(context);

  // The request goes out first: mapping and painting the window then overlap the network.
  start_loading(std::string(def.start_url.href()));
  if (def.maximized) gtk_window_maximize(w);
  if (def.fullscreen) gtk_window_fullscreen(w);
  gtk_widget_show(GTK_WIDGET(view_.get()));
  if (def.visible) {
    gtk_widget_show(window_.get());
    if (def.focus) gtk_window_present_with_time(w, presentation_time(window_.get()));
  }
}

WebWindow::~WebWindow() {
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!destroyed_) gtk_widget_destroy(window_.get());
  }
}

AppHandle WebWindow::app() const { return AppHandle(app_); }

void WebWindow::close() {
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

Status WebWindow::show() {
  if (destroyed_) return fail("the window is closed");
  gtk_widget_show(window_.get());
  return {};
}

Status WebWindow::unminimize() {
  if (destroyed_) return fail("the window is closed");
  gtk_window_deiconify(GTK_WINDOW(window_.get()));
  return {};
}

Status WebWindow::set_focus() {
  if (destroyed_) return fail("the window is closed");
  gtk_window_present_with_time(GTK_WINDOW(window_.get()), presentation_time(window_.get()));
  return {};
}

void WebWindow::start_loading(const std::string& href) {
  shell_requested_.push_back(href);
  webkit_web_view_load_uri(view_.get(), href.c_str());
}

Status WebWindow::load_url(const url::Url& target) {
  if (destroyed_) return fail("the window is closed");
  // Queued, not run here: the request may come from inside an engine callback.
  struct Request {
    std::weak_ptr<WebWindow> window;
    std::string href;
  };
  auto* request = new Request{weak_from_this(), std::string(target.href())};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto* r = static_cast<Request*>(data);
        if (auto window = r->window.lock(); window && !window->destroyed_) {
          try {
            window->start_loading(r->href);
          } catch (...) {
          }
        }
        return G_SOURCE_REMOVE;
      },
      request, [](gpointer data) noexcept { delete static_cast<Request*>(data); });
  return {};
}

Status WebWindow::evaluate_script(std::string_view script) {
  if (destroyed_) return fail("the window is closed");
  // Before the first load commits, the top-level document is the engine's initial empty one,
  // which that load replaces together with its window object: no page could see the script,
  // and running it there would hold up the start page's request in the web process.
  if (!document_committed_) return {};
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

bool WebWindow::ask_navigation_hook(const url::Url& target) {
  if (!builder_.on_navigation) return true;
  return builder_.on_navigation(target);
}

void WebWindow::request_new_window(WebKitNavigationAction* action) {
  auto target = parse_request_uri(webkit_navigation_action_get_request(action));
  if (!target || !builder_.on_new_window) return;
  // As a browser's pop-up blocker does: one new window per user input, whatever a page's
  // script asks for in a loop.
  switch (new_window_gate_.admit(input_count_)) {
    case NewWindowGate::Verdict::pass:
      break;
    case NewWindowGate::Verdict::drop_and_report:
      std::fputs("[tesk] blocked pop-ups: a page asked for more than one new window for one user action\n", stderr);
      std::fflush(stderr);
      return;
    case NewWindowGate::Verdict::drop:
      return;
  }
  // Only "deny" is supported: this platform never opens a second window for a page.
  (void)builder_.on_new_window(std::move(*target), WindowFeatures{});
}

bool WebWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  const auto modifiers = webkit_navigation_action_get_modifiers(action);
  if (gesture && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      is_new_window_gesture(modifiers & GDK_CONTROL_MASK, modifiers & GDK_SHIFT_MASK,
                            webkit_navigation_action_get_mouse_button(action))) {
    request_new_window(action);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }

  auto target = parse_request_uri(webkit_navigation_action_get_request(action));
  NavigationFacts facts;
  facts.stage = PolicyStage::navigation;
  facts.parsed = target.has_value();
  facts.http_family = target && is_http_family(target->scheme());
  facts.engine_scheme = target && is_engine_scheme(target->scheme());
  facts.user_gesture = gesture;
  if (target) {
    facts.top_activation = match_top_activation(webkit_navigation_action_get_navigation_type(action), *target);
    // What the user's gesture in the top document led to, should it turn out to be a download.
    if (gesture && facts.top_activation != TopActivation::none) top_gesture_href_ = std::string(target->href());
    const auto requested = std::ranges::find(shell_requested_, target->href());
    facts.requested_by_shell = requested != shell_requested_.end();
    if (facts.requested_by_shell) shell_requested_.erase(requested);
  }
  const PolicyAction decision_action = decide_navigation_policy(facts);
  if (decision_action == PolicyAction::proceed) return false;
  if (decision_action == PolicyAction::ask_hook && ask_navigation_hook(*target)) {
    allowed_href_ = std::string(target->href());
    return false;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

bool WebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  auto target = url::Url::parse(uri != nullptr ? uri : "");
  NavigationFacts facts;
  facts.stage = PolicyStage::response;
  facts.parsed = target.has_value();
  facts.main_frame_main_resource = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  facts.already_allowed = target && facts.main_frame_main_resource && target->href() == allowed_href_;
  if (facts.main_frame_main_resource) allowed_href_.clear();
  // A response to be saved rather than shown, the top document's or a frame's.
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (target && disposition != nullptr && is_attachment(disposition)) {
    const bool decided = decide_download_response(decision, *target, facts.main_frame_main_resource);
    top_gesture_href_.clear();
    return decided;
  }
  if (decide_navigation_policy(facts) == PolicyAction::proceed) return false;
  if (ask_navigation_hook(*target)) return false;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return true;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return window->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        window->request_new_window(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return window->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
  } catch (...) {
    // A failing hook must not let an unjudged navigation through.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept {
  try {
    static_cast<WebWindow*>(self)->request_new_window(action);
  } catch (...) {
  }
  return nullptr;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    window->app_.window_event(*window, FocusChanged{true});
  } catch (...) {
  }
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    window->app_.window_event(*window, FocusChanged{false});
  } catch (...) {
  }
  return FALSE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    window->app_.window_event(*window, CloseRequested{});
  } catch (...) {
  }
  return FALSE;  // nothing vetoes a close
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(self)->document_committed_ = true;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  window->destroyed_ = true;
  try {
    window->app_.window_event(*window, Destroyed{});
    window->app_.window_destroyed(window->label_);
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
