#pragma once

// The desktop web-view platform the shell is written against. A backend (GTK/WebKitGTK
// today, Win32/WebView2 later) implements Application and Window and provides
// run_application(); the shell never sees the toolkit behind them.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tesk/platform/config.hpp"
#include "tesk/platform/result.hpp"
#include "tesk/url/url.hpp"

namespace tesk::platform {

class Application;

// A cheap, copyable reference to the running application. The platform owns the
// application for the life of the process, so the handle never dangles in a handler.
class AppHandle {
 public:
  explicit AppHandle(Application& app) : app_(&app) {}
  Application& operator*() const { return *app_; }
  Application* operator->() const { return app_; }

 private:
  Application* app_;
};

enum class NewWindowResponse { allow, create, deny };

// What a page asked of a new window (size, position, features). The shell does not read it.
struct WindowFeatures {
  std::optional<int> width;
  std::optional<int> height;
};

using NavigationHook = std::function<bool(const url::Url& target)>;
using NewWindowHook = std::function<NewWindowResponse(url::Url target, WindowFeatures features)>;

// A page started a download. The platform saves an accepted one in the user's download
// folder under a name that overwrites nothing, and writes one "[tesk] " line with its path.
struct DownloadRequest {
  url::Url source;                    // what would be saved
  std::optional<url::Url> page;       // the top document that was showing when it started
  bool top_document_gesture = false;  // the user's gesture in the top document started it
  bool from_frame = true;             // a frame's load, or not known to be the top document's
};
enum class DownloadResponse { save, cancel };
using DownloadHook = std::function<DownloadResponse(const DownloadRequest& request)>;

enum class ScriptFrames { main_frame_only, all_frames };

struct InitScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::main_frame_only;
};

// Why a load failed, in the terms the shell decides on.
enum class LoadError {
  network,      // no connection, a name that does not resolve, refused or reset, timeout
  certificate,  // the secure connection failed: its certificate, or its handshake; never allowed past
  cancelled,  // stopped by the user or the page, or replaced by another load
  policy,     // the navigation hook (or the platform's policy) cancelled it
  other,      // anything else: a URL the engine cannot show, an unknown scheme, …
  not_answering,  // the window stopped it: no answer within its ConnectingSettings::give_up_after
};

// What the engine found wrong with a server's certificate, for LoadError::certificate.
enum class CertificateProblem {
  expired,
  not_yet_valid,
  unknown_issuer,  // no trusted authority signed it
  name_mismatch,   // issued for another host
  other,           // revoked, an insecure algorithm, a client certificate, …
  handshake,       // not the certificate: no protocol or cipher both ends accept, a broken handshake
};

struct LoadFailure {
  std::string uri;                 // the failing URI as the engine reported it; it may not parse
  bool main_frame = true;          // the top-level document, not a frame inside it
  LoadError error = LoadError::other;
  std::optional<int> http_status;  // set when the response had arrived before the failure
  CertificateProblem certificate = CertificateProblem::other;  // for LoadError::certificate
  std::string engine_reason;       // the engine's own words for a certificate failure, one line
};

enum class WebProcessEnd {
  crashed,
  exceeded_memory,   // the engine ended it for using too much memory
  ended_on_request,  // the application asked for it
  unresponsive,      // it stopped answering and the user chose to reload: not a crash
};

struct WebProcessTermination {
  WebProcessEnd reason = WebProcessEnd::crashed;
  std::string uri;  // what the window showed when it happened
};

// After the engine has given up on a top-level load (or a frame's); the engine shows no
// error page of its own when this hook is set.
using LoadFailedHook = std::function<void(const LoadFailure& failure)>;
// The process that renders the window's pages has ended; the window is blank until told more.
using WebProcessTerminatedHook = std::function<void(const WebProcessTermination& termination)>;

// A page asked for a powerful feature. Engines name some kinds we do not; those are `other`.
enum class PermissionKind {
  notifications,
  geolocation,
  camera,
  microphone,
  screen_capture,
  clipboard_read,
  pointer_lock,
  midi,
  protected_media,  // encrypted media (a key system)
  storage_access,   // a frame asks for its cookies and storage as a third party
  other,
};

struct PermissionRequest {
  PermissionKind kind = PermissionKind::other;
  std::optional<url::Url> requester;  // the asking page or frame, when the engine says
  bool top_document = false;          // known to come from the top-level document
};
enum class PermissionResponse { grant, deny };
// Answered at once: the engine shows no prompt of its own, whatever the answer.
using PermissionHook = std::function<PermissionResponse(const PermissionRequest& request)>;
// What a right-click in the window landed on.
struct ContextMenuTarget {
  std::optional<url::Url> link;   // the link under the pointer
  std::optional<url::Url> image;  // the image under the pointer
  bool selection = false;         // text is selected there
  bool editable = false;          // an editable field
  bool in_frame = false;          // inside a frame rather than the top document, when known
  std::optional<url::Url> page;   // the top document
};

// What a window's context menu may offer. The platform names each item the same way on
// every backend (context_menu_label) and carries it out itself.
enum class ContextMenuItem {
  open_link,   // handed to the new-window hook, as a link that asks for a window of its own
  copy_link,
  copy_image,
  save_image,  // a download the user asked for in the top document
  copy,        // the selection
  editing,     // the engine's own editing items and spelling suggestions
  reload,
};
// The items to show, in order; none shows no menu.
using ContextMenuHook = std::function<std::vector<ContextMenuItem>(const ContextMenuTarget& target)>;

// How a window is made: a definition plus what the shell adds to it.
struct WindowBuilder {
  WindowDefinition definition;
  std::vector<InitScript> init_scripts;
  NavigationHook on_navigation;  // absent: every navigation proceeds
  NewWindowHook on_new_window;   // absent: new windows are denied
  DownloadHook on_download;      // absent: every download is cancelled
  LoadFailedHook on_load_failed;                      // absent: the engine's error page shows
  WebProcessTerminatedHook on_web_process_terminated;  // absent: the window stays blank
  PermissionHook on_permission;                       // absent: every request is denied
  // Origins ("scheme://host[:port]") whose pages may show notifications: where the engine
  // allows, a new page process learns them before any script runs.
  std::vector<std::string> notification_origins;
  ContextMenuHook on_context_menu;                     // absent: no context menu
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual AppHandle app() const = 0;  // the application that owns this window
  virtual Status show() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // Queues a top-level navigation, which the navigation hook judges like any other; reports
  // only whether it could be queued. Called while a failed load is reported, it replaces
  // whatever the window would have shown for that failure.
  virtual Status load_url(const url::Url& target) = 0;
  // Queues a script for the top-level document without waiting for its outcome. Until the
  // window's first load commits the script is dropped: that load replaces the engine's
  // initial empty document, and with it everything a script could have done there.
  virtual Status evaluate_script(std::string_view script) = 0;
  // Queues a reload of the page that is showing (also after its process has ended). While a
  // local page stands in for a failed load, it loads the URL that failed, in that same
  // history entry: the window returns to the page the user was trying to reach.
  virtual Status reload() = 0;
  // Shows an embedded page of the local-content origin in place of the document. Called while
  // a failed load is reported, it takes that load's place in the history, adding no entry,
  // and stands in for the failed URL until the next navigation. Fails for a URL outside the
  // local-content origin or one that serves no page.
  virtual Status show_local_page(const url::Url& page) = 0;
};

struct FocusChanged {
  bool focused = false;
};
struct CloseRequested {};
struct Destroyed {};
struct Resized {
  int width = 0;
  int height = 0;
};
// The user clicked one of the window's notifications on the desktop.
struct NotificationActivated {};
using WindowEvent = std::variant<FocusChanged, CloseRequested, Destroyed, Resized, NotificationActivated>;

struct MenuEvent {
  std::string id;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct TrayIconDefinition {
  std::string id;
  Image icon;
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(AppHandle, const MenuEvent&)> on_menu_event;
};

// The facilities a shell can register, in the order the platform initialises them.
using SecondLaunchCallback =
    std::function<void(AppHandle, const std::vector<std::string>& argv, const std::string& cwd)>;

struct SingleInstanceFacility {
  SecondLaunchCallback on_second_launch;
};
struct DeepLinkFacility {};
struct BrowserOpenerFacility {};
using Facility = std::variant<SingleInstanceFacility, DeepLinkFacility, BrowserOpenerFacility>;

using OpenUrlHandler = std::function<void(const std::vector<url::Url>& urls)>;

class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The links found on the command line at start-up (or by a later hand-off).
  virtual Result<std::optional<std::vector<url::Url>>> current() = 0;
  virtual void on_open_url(OpenUrlHandler handler) = 0;
};

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  // Called at most once, on the main thread, when the URL could not be opened. It may come
  // after open_url has returned: the window never waits on another program.
  using Failed = std::function<void(const Error& error)>;
  // Opens the URL with the system's default handler for its kind. The web's own schemes, mail
  // and phone go on; any other program only once the user has said yes in a dialog; a few
  // schemes, and requests from where they may not come, never (each said in a line of its own).
  virtual void open_url(std::string url, Failed failed) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual const ShellConfig& config() const = 0;
  virtual Result<std::shared_ptr<Window>> build_window(WindowBuilder builder) = 0;
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual DeepLinks* deep_links() = 0;
  virtual BrowserOpener* browser_opener() = 0;
  virtual Status build_tray(TrayIconDefinition tray) = 0;
  // Runs the task once on the main thread after the delay.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Calls the handler on the main thread whenever the system reports the network as available.
  virtual void on_network_available(std::function<void()> handler) = 0;
  // Ends the event loop; the process then exits with this status.
  virtual void exit(int status) = 0;
};

using WindowEventHandler = std::function<void(Window& window, const WindowEvent& event)>;
using SetupStep = std::function<Status(AppHandle app)>;

// What the shell assembles before handing the main thread to the platform.
struct ApplicationPlan {
  std::vector<Facility> facilities;  // initialised in this order
  WindowEventHandler on_window_event;
  SetupStep setup;
};

// Why the application could not run: it could not be built (a facility, the display, the
// engine), or the shell's setup step returned an error. The shell reports either.
struct RunFailure {
  enum class Stage { build, setup } stage = Stage::build;
  Error error;
};

// Builds the application and runs its event loop on the calling thread. Returns only when
// building or the setup step fails, with everything the application made already gone; once
// set up, the process ends inside the platform with the status requested through
// Application::exit (0 when the last window closes).
RunFailure run_application(ApplicationPlan plan, ShellConfig config, int argc, char** argv);

}  // namespace tesk::platform
