#include "gtk_application.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "browser_opener.hpp"
#include "core/diagnostic_line.hpp"
#include "dark_theme.hpp"
#include "handoff_application.hpp"
#include "local_content_scheme.hpp"
#include "network_watch.hpp"
#include "single_instance.hpp"
#include "spelling.hpp"
#include "status_notifier_item.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

std::string folder_in(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

// The application the launcher registered as the running copy, if this process has one.
GApplication* launched_application(const std::string& identifier) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !g_application_get_is_registered(app) || g_application_get_is_remote(app)) return nullptr;
  const char* id = g_application_get_application_id(app);
  return id != nullptr && identifier == id ? app : nullptr;
}

}  // namespace

GtkShellApplication::GtkShellApplication(ApplicationPlan plan, ShellConfig config)
    : ApplicationCore(std::move(plan), std::move(config), [] { return std::make_unique<GioSystemOpener>(); }) {
  // The program name is the window class on X11 and the key to the .desktop file.
  g_set_prgname(this->config().identity.identifier.c_str());
  g_set_application_name(this->config().identity.product_name.c_str());

  if (GApplication* launched = launched_application(this->config().identity.identifier)) {
    // The launcher registered this copy as the running one before loading the toolkit; its
    // application is the one later launches hand their command lines to.
    app_ = GObjectPtr<GApplication>::retain(launched);
    started_by_launcher_ = true;
  } else {
    const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                      (single_instance() ? 0 : G_APPLICATION_NON_UNIQUE));
    // A plain GApplication rather than GtkApplication: GtkApplication opens the display in its
    // own start-up and exits the process when it cannot, where we want to report the failure.
    app_ = GObjectPtr<GApplication>::adopt(handoff_application_new(this->config().identity.identifier.c_str(), flags));
  }
  g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);
}

GtkShellApplication::~GtkShellApplication() {
  g_signal_handlers_disconnect_by_data(app_.get(), this);
  take_windows().clear();
}

std::optional<RunFailure> GtkShellApplication::run(int argc, char** argv) {
  // Registering on the session bus is where a second copy finds the first. Without a bus,
  // GLib runs this copy on its own, as a cold start.
  RunningCopyDeadline deadline(RUNNING_COPY_ANSWER_LIMIT);
  if (auto registered = register_single_instance(app_.get(), deadline); !registered)
    return RunFailure{RunFailure::Stage::build, registered.error()};
  const bool second_copy = g_application_get_is_remote(app_.get());
  if (second_copy) {
    deadline.watch_handoff(g_application_get_dbus_connection(app_.get()));
    quiet_glib_after_abandoned_handoff();
  } else {
    deadline.disarm();
  }
  // A launcher registered the application before this backend was loaded, so its start-up
  // signal has gone by: the start-up work is done here instead.
  if (started_by_launcher_) on_startup(app_.get(), this);
  if (failure_) return failure_;
  // In a second copy this forwards argv and the working directory to the first copy and
  // waits until it has handled them; it never opens the display.
  const int status = g_application_run(app_.get(), argc, argv);
  // The tray icon's objects leave the bus before anything else goes; panels drop the icon once
  // the process's connection closes.
  tray_.reset();
  if (second_copy && deadline.expired()) return RunFailure{RunFailure::Stage::build, running_copy_did_not_answer()};
  if (failure_) return failure_;
  if (exit_status_ == 0) exit_status_ = status;
  return std::nullopt;
}

void GtkShellApplication::on_startup(GApplication*, gpointer self) noexcept {
  auto* app = static_cast<GtkShellApplication*>(self);
  if (!gtk_init_check(nullptr, nullptr)) {
    app->failure_ = RunFailure{RunFailure::Stage::build, Error{"cannot open the display"}};
    return;
  }
  // Before the web context, whose creation loads GTK's theme: the main window's dark theme
  // is then the one loaded, rather than a second load replacing the light one.
  const auto& windows = app->config().windows;
  if (!windows.empty() && windows.front().theme == Theme::dark) default_to_dark_theme();
  app->context_ = GObjectPtr<WebKitWebContext>::adopt(app->web_context());
}

WebKitWebContext* GtkShellApplication::web_context() {
  // Browsing data lives in folders named by the application, so a sign-in survives restarts.
  const std::string& id = config().identity.identifier;
  const std::string data_dir = folder_in(g_get_user_data_dir(), id);
  const std::string cache_dir = folder_in(g_get_user_cache_dir(), id);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  // A certificate that fails its checks fails the load; no exception is ever added for one.
  webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  const std::string cookies = folder_in(data_dir.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_local_content_scheme(context, config().local_content.assets);
  enable_spell_checking(context);
  return context;
}

int GtkShellApplication::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self) noexcept {
  auto* app = static_cast<GtkShellApplication*>(self);
  try {
    app->handle_command_line(cmdline);
  } catch (const std::exception& e) {
    write_line(std::string("[tesk] platform: command line not handled: ") + e.what());
  } catch (...) {
  }
  // The second copy exits with this status once the hand-off has been handled.
  return 0;
}

void GtkShellApplication::handle_command_line(GApplicationCommandLine* cmdline) {
  if (failure_) return;
  std::vector<std::string> argv;
  {
    int argc = 0;
    gchar** raw = g_application_command_line_get_arguments(cmdline, &argc);
    for (int i = 0; i < argc; ++i) argv.emplace_back(raw[i]);
    g_strfreev(raw);
  }
  const char* cwd = g_application_command_line_get_cwd(cmdline);
  // The launching program's token lets the window this launch brings forward (or the first
  // window, on a cold start) come to the front as the user's own action.
  const auto scope = activation_.hold(command_line_activation_token(app_.get(), cmdline));

  if (set_up()) {
    second_launch(argv, cwd != nullptr ? cwd : "");
    return;
  }
  take_command_line(argv);
  if (auto status = run_setup(); !status) {
    failure_ = RunFailure{RunFailure::Stage::setup, status.error()};
    g_application_quit(app_.get());
  }
}

Result<std::shared_ptr<Window>> GtkShellApplication::build_window(WindowBuilder builder) {
  if (!context_) return fail("the application is not running");
  if (has_window(builder.definition.label))
    return fail("a window labelled '" + builder.definition.label + "' already exists");
  auto window = WebWindow::create(*this, context_.get(), std::move(builder));
  if (!window) return std::unexpected(window.error());
  if (auto added = add_window(*window); !added) return std::unexpected(added.error());
  g_application_hold(app_.get());  // released when the window goes
  return std::shared_ptr<Window>(*window);
}

Status GtkShellApplication::build_tray(TrayIconDefinition tray) {
  if (tray_) return fail("the tray icon is already built");
  // The item holds no reference on the application: closing the window still ends the loop.
  auto handler = std::move(tray.on_menu_event);
  auto item = StatusNotifierItem::create(
      g_application_get_dbus_connection(app_.get()), std::move(tray),
      [this, handler](const MenuEvent& event, std::optional<std::string> token) {
        // The panel's token for this click, if it gave one, brings the window forward.
        const auto scope = activation_.hold(std::move(token));
        if (handler) handler(AppHandle(*this), event);
      });
  if (!item) return std::unexpected(item.error());
  tray_ = std::move(*item);
  return {};
}

void GtkShellApplication::exit(int status) {
  exit_status_ = status;
  g_application_quit(app_.get());
}

void GtkShellApplication::window_destroyed(const std::string& label) {
  // Out of the registry at once, so lookups no longer find it; freed once the signal that
  // reported the destruction has returned.
  auto window = remove_window(label);
  if (!window) return;
  auto* keep = new std::shared_ptr<Window>(std::move(window));
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) noexcept -> gboolean { return G_SOURCE_REMOVE; }, keep,
      [](gpointer data) noexcept { delete static_cast<std::shared_ptr<Window>*>(data); });
  g_application_release(app_.get());
}

}  // namespace tesk::platform::gtk

namespace tesk::platform {

RunFailure run_application(ApplicationPlan plan, ShellConfig config, int argc, char** argv) {
  int status = 0;
  {
    gtk::GtkShellApplication app(std::move(plan), std::move(config));
    if (auto failure = app.run(argc, argv)) return *failure;
    status = app.exit_status();
  }
  std::exit(status);
}

}  // namespace tesk::platform
