#include "gtk_application.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "browser_opener.hpp"
#include "dark_theme.hpp"
#include "local_content_scheme.hpp"
#include "network_watch.hpp"
#include "single_instance.hpp"
#include "status_notifier_item.hpp"
#include "web_window.hpp"
#include "tesk/platform/deep_link_facility.hpp"

namespace tesk::platform::gtk {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string folder_in(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

void write_line(const std::string& line) noexcept {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

GtkShellApplication::GtkShellApplication(ApplicationPlan plan, ShellConfig config)
    : plan_(std::move(plan)), config_(std::move(config)) {
  bool unique = false;
  for (const Facility& facility : plan_.facilities) {
    std::visit(Overloaded{
                   [&](const SingleInstanceFacility& f) {
                     unique = true;
                     on_second_launch_ = f.on_second_launch;
                   },
                   [&](const DeepLinkFacility&) {
                     std::vector<std::string> schemes;
                     if (config_.facilities.deep_link) schemes = config_.facilities.deep_link->desktop_schemes;
                     deep_links_ = std::make_unique<CommandLineDeepLinks>(std::move(schemes));
                   },
                   [&](const BrowserOpenerFacility&) { opener_ = std::make_unique<GioBrowserOpener>(); },
               },
               facility);
  }
  // The program name is the window class on X11 and the key to the .desktop file.
  g_set_prgname(config_.identity.identifier.c_str());
  g_set_application_name(config_.identity.product_name.c_str());

  const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                    (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  // A plain GApplication rather than GtkApplication: GtkApplication opens the display in its
  // own start-up and exits the process when it cannot, where we want to report the failure.
  app_ = GObjectPtr<GApplication>::adopt(g_application_new(config_.identity.identifier.c_str(), flags));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);
}

GtkShellApplication::~GtkShellApplication() {
  g_signal_handlers_disconnect_by_data(app_.get(), this);
  auto windows = std::move(windows_);
  windows.clear();
}

std::optional<Error> GtkShellApplication::run(int argc, char** argv) {
  // Registering on the session bus is where a second copy finds the first. Without a bus,
  // GLib runs this copy on its own, as a cold start.
  RunningCopyDeadline deadline(RUNNING_COPY_ANSWER_LIMIT);
  if (auto registered = register_single_instance(app_.get(), deadline); !registered) return registered.error();
  const bool second_copy = g_application_get_is_remote(app_.get());
  if (second_copy) {
    deadline.watch_handoff(g_application_get_dbus_connection(app_.get()));
    quiet_glib_after_abandoned_handoff();
  } else {
    deadline.disarm();
  }
  if (build_error_) return build_error_;
  // In a second copy this forwards argv and the working directory to the first copy and
  // waits until it has handled them; it never opens the display.
  const int status = g_application_run(app_.get(), argc, argv);
  // The tray icon leaves the bus before anything else goes, so no panel keeps a dead icon.
  tray_.reset();
  if (second_copy && deadline.expired()) return running_copy_did_not_answer();
  if (build_error_) return build_error_;
  if (exit_status_ == 0) exit_status_ = status;
  return std::nullopt;
}

void GtkShellApplication::on_startup(GApplication*, gpointer self) noexcept {
  auto* app = static_cast<GtkShellApplication*>(self);
  if (!gtk_init_check(nullptr, nullptr)) {
    app->build_error_ = Error{"cannot open the display"};
    return;
  }
  // Before the web context, whose creation loads GTK's theme: the main window's dark theme
  // is then the one loaded, rather than a second load replacing the light one.
  const auto& windows = app->config_.windows;
  if (!windows.empty() && windows.front().theme == Theme::dark) default_to_dark_theme();
  app->context_ = GObjectPtr<WebKitWebContext>::adopt(app->web_context());
}

WebKitWebContext* GtkShellApplication::web_context() {
  // Browsing data lives in folders named by the application, so a sign-in survives restarts.
  const std::string& id = config_.identity.identifier;
  const std::string data_dir = folder_in(g_get_user_data_dir(), id);
  const std::string cache_dir = folder_in(g_get_user_cache_dir(), id);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  const std::string cookies = folder_in(data_dir.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_local_content_scheme(context, config_.local_content.assets);
  return context;
}

int GtkShellApplication::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self) noexcept {
  auto* app = static_cast<GtkShellApplication*>(self);
  try {
    app->handle_command_line(cmdline);
  } catch (const std::exception& e) {
    write_line(std::string("[tesk] platform: command line not handled: ") + e.what() + "\n");
  } catch (...) {
  }
  // The second copy exits with this status once the hand-off has been handled.
  return 0;
}

void GtkShellApplication::handle_command_line(GApplicationCommandLine* cmdline) {
  if (build_error_) return;
  std::vector<std::string> argv;
  {
    int argc = 0;
    gchar** raw = g_application_command_line_get_arguments(cmdline, &argc);
    for (int i = 0; i < argc; ++i) argv.emplace_back(raw[i]);
    g_strfreev(raw);
  }
  const char* cwd = g_application_command_line_get_cwd(cmdline);

  if (setup_done_) {
    // A second launch: its link first, then the single-instance callback.
    if (deep_links_) deep_links_->handle_arguments(argv);
    if (on_second_launch_) on_second_launch_(AppHandle(*this), argv, cwd != nullptr ? cwd : "");
    return;
  }

  if (deep_links_) deep_links_->handle_arguments(argv);
  setup_done_ = true;
  if (plan_.setup) {
    auto status = plan_.setup(AppHandle(*this));
    if (!status) {
      write_line("failed to set up the Tesk desktop shell: " + status.error().message + "\n");
      exit(101);
    }
  }
}


Result<std::shared_ptr<Window>> GtkShellApplication::build_window(WindowBuilder builder) {
  if (!context_) return fail("the application is not running");
  const std::string label = builder.definition.label;
  if (windows_.contains(label)) return fail("a window labelled '" + label + "' already exists");
  auto window = WebWindow::create(*this, context_.get(), std::move(builder));
  if (!window) return std::unexpected(window.error());
  windows_.emplace(label, *window);
  g_application_hold(app_.get());  // released when the window goes
  return std::shared_ptr<Window>(*window);
}

std::shared_ptr<Window> GtkShellApplication::get_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> GtkShellApplication::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

DeepLinks* GtkShellApplication::deep_links() { return deep_links_.get(); }

BrowserOpener* GtkShellApplication::browser_opener() { return opener_.get(); }

Status GtkShellApplication::build_tray(TrayIconDefinition tray) {
  if (tray_) return fail("the tray icon is already built");
  // The item holds no reference on the application: closing the window still ends the loop.
  auto handler = std::move(tray.on_menu_event);
  auto item = StatusNotifierItem::create(
      g_application_get_dbus_connection(app_.get()), std::move(tray), [this, handler](const MenuEvent& event) {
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

void GtkShellApplication::window_event(WebWindow& window, const WindowEvent& event) {
  if (plan_.on_window_event) plan_.on_window_event(window, event);
}

void GtkShellApplication::window_destroyed(const std::string& label) {
  // Dropped from the table at once, so lookups no longer find it; freed once the signal
  // that reported the destruction has returned.
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto* keep = new std::shared_ptr<WebWindow>(std::move(it->second));
  windows_.erase(it);
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) noexcept -> gboolean { return G_SOURCE_REMOVE; }, keep,
      [](gpointer data) noexcept { delete static_cast<std::shared_ptr<WebWindow>*>(data); });
  g_application_release(app_.get());
}

Error run_application(ApplicationPlan plan, ShellConfig config, int argc, char** argv) {
  int status = 0;
  {
    GtkShellApplication app(std::move(plan), std::move(config));
    if (auto error = app.run(argc, argv)) return *error;
    status = app.exit_status();
  }
  std::exit(status);
}

}  // namespace tesk::platform::gtk

namespace tesk::platform {

Error run_application(ApplicationPlan plan, ShellConfig config, int argc, char** argv) {
  return gtk::run_application(std::move(plan), std::move(config), argc, argv);
}

}  // namespace tesk::platform
