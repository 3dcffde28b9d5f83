/*
 * Builds a GTK window around one web view, carries out the application's requests on it and passes
 * window and load signals back as events. The constructor only stores the builder. create then
 * runs build, which makes the content manager before the view, connects the signals and starts the
 * first load. Later loads and reloads go through the main loop and hold the window weakly, while
 * on_load_changed follows their progress and settles a reload held back for a local page. The
 * native window can end before this object does, so destroyed_ is what the requests check first.
 */
#include "web_window.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "compat.hpp"
#include "dark_theme.hpp"
#include "gtk_application.hpp"
#include "tesk/platform/local_content.hpp"
#include "window_place.hpp"

namespace tesk::platform::gtk {
namespace {

// Scales each channel by 255 into the 0 to 1 range GDK expects: 255 becomes 1.0 and 51 becomes
// 0.2.
GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

void apply_background(GtkWidget* window, const Rgba& c) {
  // With three-digit channels and the alpha at 1.000 the rule is 53 characters, so the buffer has
  // room to spare.
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", unsigned{c.r},
                unsigned{c.g}, unsigned{c.b}, c.a / 255.0);
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  // The style context keeps its own reference, so the local one may go at the end of the function.
  // The rule is added to this widget's context alone and leaves other windows unchanged.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// label_ is declared before builder_ in the class, so the label is copied before the builder is
// moved from. The guard and the hang state come later in that order and read the filled builder_.
WebWindow::WebWindow(GtkShellApplication& app, WindowBuilder builder)
    : app_(app), label_(builder.definition.label), builder_(std::move(builder)) {}

// Building needs a shared_ptr that already owns the window, because the loading code takes
// weak_from_this(), which is empty inside a constructor. The constructor is private, hence the
// plain new here. An exception from build passes to the caller and the shared_ptr deletes the
// window.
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
  if (def.min_inner_size || def.max_inner_size) {
    // GTK reads just the fields whose hint bit is set. With a minimum of 400 by 300 and no
    // maximum, hints holds GDK_HINT_MIN_SIZE and the zero maximum is ignored.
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
  // on_destroy calls save on this object without a null check, so it has to exist before the
  // destroy signal is connected below.
  place_ = std::make_unique<WindowPlaceKeeper>(
      w, def, std::filesystem::path(g_get_user_config_dir()) / app_.config().identity.identifier /
                  window_place_file_name(label_));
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
    // The two null lists at the end put no limit on addresses: the script runs in every page, in
    // the frames chosen here, before the page's own scripts.
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == ScriptFrames::main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                       : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), user_script);
    // The manager holds its own reference to the script; this drops the one from its creation.
    webkit_user_script_unref(user_script);
  }
  // Needs only the content manager, so it can be made before the view, which attach hands over
  // further down.
  bridge_ = std::make_unique<PageBridge>(app_, label_, content_manager_.get());

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), !def.javascript_disabled);
  // A devtools value left unset counts as off.
  webkit_settings_set_enable_developer_extras(settings.get(), def.devtools.value_or(false));
  if (def.user_agent) webkit_settings_set_user_agent(settings.get(), def.user_agent->c_str());

  // g_object_new returns a floating reference; sinking it makes it ours and adopt takes it over
  // without adding another. The context and the content manager can be set only during
  // construction, so both must be ready by now.
  view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager_.get(), "settings",
      settings.get(), nullptr))));
  // The view paints its own background over the window's, so the colour has to be set on both.
  if (def.background_color) {
    const GdkRGBA rgba = to_gdk(*def.background_color);
    webkit_web_view_set_background_color(view_.get(), &rgba);
  }
  // The web view under what the window shows while a page has not answered yet.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_.get()));
  build_connecting_signs(GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(window_.get()), overlay);
  gtk_widget_show(overlay);
  bridge_->attach(view_.get());

  connect_policy_signals(context);
  permissions_ = std::make_unique<PagePermissions>(context, view_.get(), content_manager_.get(), builder_);
  notifications_ = PageNotifications::attach(view_.get(), app_.notifier(), builder_,
                                             [this] { app_.window_event(*this, NotificationActivated{}); });
  // Handlers are connected before start_loading so that the first load's signals reach them. They
  // carry this as their data, which is how the destructor finds them again.
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  connect_failure_signals();
  connect_probe_signals();
  connect_context_menu();
  connect_keys();
  g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);

  // The request goes out first: mapping and painting the window then overlap the network.
  start_loading(std::string(def.start_url.href()));
  if (def.maximized) gtk_window_maximize(w);
  if (def.fullscreen) gtk_window_fullscreen(w);
  gtk_widget_show(GTK_WIDGET(view_.get()));
  // A window defined as hidden has still started its load by now; show() reveals it later.
  if (def.visible) {
    gtk_widget_show(window_.get());
    if (def.focus) present_window(window_.get(), app_.activation().take());
  }
}

// Handlers are disconnected before the widget is destroyed, so on_destroy is not called on an
// object being torn down. Matching by this leaves other windows' handlers on the shared context
// alone.
WebWindow::~WebWindow() {
  close_question();
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!destroyed_) gtk_widget_destroy(window_.get());
  }
}

AppHandle WebWindow::app() const { return AppHandle(app_); }

// Destroying the widget directly skips delete-event, so the application gets Destroyed without
// CloseRequested. on_destroy sets destroyed_, which makes a second call do nothing.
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
  present_window(window_.get(), app_.activation().take());
  return {};
}

void WebWindow::start_loading(const std::string& href) {
  // A new load replaces a local page still on its way, along with the reload that was waiting for
  // it.
  local_page_pending_ = reload_when_shown_ = false;
  if (hang_.hung()) load_after_hang_ = href;  // a hung process may never start it
  // The guard hears of the address before the engine does, so it already knows it when the
  // navigation comes up for a decision.
  guard_.shell_requested(href);
  webkit_web_view_load_uri(view_.get(), href.c_str());
}

// Success means the load was queued. Whether the page arrives shows later, through the load
// signals.
Status WebWindow::load_url(const url::Url& target) {
  if (destroyed_) return fail("the window is closed");
  queue_load(std::string(target.href()));
  return {};
}

// Queued, not run here: the request may come from inside an engine callback.
void WebWindow::queue_load(std::string href) {
  struct Request {
    std::weak_ptr<WebWindow> window;
    std::string href;
  };
  // The source owns the request: GLib runs the last function passed below when the source is
  // removed, which deletes it whether or not the window was still there.
  auto* request = new Request{weak_from_this(), std::move(href)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto* r = static_cast<Request*>(data);
        // Two separate ends are checked: lock() fails once the object is gone, while destroyed_
        // covers an object still held after its native window closed.
        if (auto window = r->window.lock(); window && !window->destroyed_) {
          try {
            window->start_loading(r->href);
          } catch (...) {
          }
        }
        return G_SOURCE_REMOVE;
      },
      request, [](gpointer data) noexcept { delete static_cast<Request*>(data); });
}

// Returns success for a script dropped before the first commit as well as for one handed to the
// engine, so a caller cannot tell from the status that it ran.
Status WebWindow::evaluate_script(std::string_view script) {
  if (destroyed_) return fail("the window is closed");
  // Before the first load commits, the top-level document is the engine's initial empty one,
  // which that load replaces together with its window object: no page could see the script,
  // and running it there would hold up the start page's request in the web process.
  if (!document_committed_) return {};
  // The length is passed because a string_view need not end in a null byte. No callback is given,
  // so the script's result and its errors are not reported.
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status WebWindow::reload() {
  if (destroyed_) return fail("the window is closed");
  // A reload before the local page has committed would reload that page's own load; once it
  // shows, its history entry is the failed URL's, which a reload then loads again.
  if (local_page_pending_) {
    // on_load_changed picks this up when the local page commits.
    reload_when_shown_ = true;
    return {};
  }
  // Queued like load_url: the request may come from inside an engine callback.
  auto* window = new std::weak_ptr<WebWindow>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        // Reloads whatever the view holds when the main loop gets here, which may differ from the
        // page at the time of the call.
        if (auto w = static_cast<std::weak_ptr<WebWindow>*>(data)->lock(); w && !w->destroyed_)
          webkit_web_view_reload(w->view_.get());
        return G_SOURCE_REMOVE;
      },
      window, [](gpointer data) noexcept { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
  return {};
}

Status WebWindow::show_local_page(const url::Url& page) {
  if (destroyed_) return fail("the window is closed");
  if (!is_local_content(page))
    return fail("not a page of the local content: " + std::string(page.href()));
  // The page is looked up before any state changes, so a missing one leaves the current page and
  // the pending flags as they were.
  LocalContentReply reply = serve_local_content(app_.config().local_content.assets, page.path());
  if (reply.status != 200) return fail("no embedded page at " + std::string(page.href()));
  // Shown for the failed URI, the page takes that load's place in the back-forward list;
  // its document still belongs to the local-content origin.
  const std::string href(page.href());
  // Set before the load begins, because on_load_started reads it to keep the connecting signs away
  // and on_load_committed to tell this page from one of the web.
  local_page_pending_ = true;
  webkit_web_view_load_alternate_html(view_.get(), reply.body.c_str(),
                                      failing_uri_.empty() ? href.c_str() : failing_uri_.c_str(), href.c_str());
  return {};
}

// An exception leaving a noexcept callback would end the program, so it stops here. FALSE lets GTK
// go on with its own focus handling.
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

// After FALSE GTK destroys the window, so on_destroy follows and the application sees
// CloseRequested first, then Destroyed.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    window->app_.window_event(*window, CloseRequested{});
  } catch (...) {
  }
  return FALSE;  // nothing vetoes a close
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  try {
    if (event == WEBKIT_LOAD_STARTED) return window->on_load_started();
    if (event == WEBKIT_LOAD_REDIRECTED) {
      // Keeps the address current while the server is still awaited, so that give_up_waiting
      // reports where a redirect led and not where the load began.
      if (const char* uri = webkit_web_view_get_uri(view); uri != nullptr && window->pending_.pending())
        window->pending_uri_ = uri;
      return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      // Has to run before local_page_pending_ is cleared below: it reads the flag to decide
      // whether a web page now shows.
      window->on_load_committed();
      window->probe_.forget();
    }
  } catch (...) {
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Stands outside the try blocks, so an exception above cannot leave evaluate_script dropping
  // scripts for good.
  window->document_committed_ = true;
  window->reports_.committed();
  try {
    window->apply(window->hang_.answered(PageHang::Clock::now()));  // a committed document answers
  } catch (...) {
  }
  // Clears the flag as it tests it. After show_local_page and then reload(), both flags are set;
  // this commit clears both and reloads once, and the commit of that reload returns here.
  if (!std::exchange(window->local_page_pending_, false)) return;
  if (std::exchange(window->reload_when_shown_, false)) webkit_web_view_reload(view);
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  // Set first, so that requests the application makes while handling the events below already fail
  // as closed.
  window->destroyed_ = true;
  // The pulse timer holds a bare pointer to the progress line, which goes with the window, so it
  // must not fire again. Zero means no timer is running.
  if (window->pulse_source_ != 0) g_source_remove(std::exchange(window->pulse_source_, 0));
  if (window->probe_source_ != 0) g_source_remove(std::exchange(window->probe_source_, 0));
  window->place_->save();
  try {
    window->app_.window_event(*window, Destroyed{});
    window->app_.window_destroyed(window->label_);
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
