// Downloads of the window's web view. The shell's download hook decides each one from what
// the window knows about how it started; an accepted one is saved in the user's download
// folder under a name that was free, created exclusively so that nothing is ever overwritten.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/diagnostic_line.hpp"
#include "core/download_files.hpp"
#include "core/report_barrier.hpp"
#include "download_notices.hpp"
#include "gtk_application.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr const char* PATH_KEY = "tesk-download-path";
constexpr const char* FAILED_KEY = "tesk-download-failed";
constexpr const char* HELD_KEY = "tesk-download-held";           // its decision waits for the page's reports
constexpr const char* WANTED_KEY = "tesk-download-destination";  // the engine asked for a destination meanwhile
constexpr unsigned MAX_NUMBER = 9999;

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// XDG's download folder, else ~/Downloads.
std::string download_folder() {
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg != nullptr && *xdg != '\0')
    return xdg;
  GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

// Creates the first free "name", "name (1)", … in the folder; O_EXCL guarantees the file
// is new, so an existing file (or a link planted in its place) is never written through.
Result<std::string> create_free_file(const std::string& folder, const std::string& name) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
    return fail("cannot create the folder " + folder + ": " + std::strerror(errno));
  for (unsigned n = 0; n <= MAX_NUMBER; ++n) {
    GCharPtr path(g_build_filename(folder.c_str(), numbered_file_name(name, n).c_str(), nullptr));
    UniqueFd fd(::open(path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() >= 0) return std::string(path.get());
    if (errno != EEXIST) return fail(std::string("cannot create ") + path.get() + ": " + std::strerror(errno));
  }
  return fail("no free name for " + name + " in " + folder);
}

DesktopNotifier& notifier_of(gpointer data) { return *static_cast<DesktopNotifier*>(data); }

void decide_destination(WebKitDownload* download, const gchar* suggested, gpointer notifier) noexcept {
  try {
    const std::string name = safe_file_name(suggested != nullptr ? suggested : "");
    auto path = create_free_file(download_folder(), name);
    if (!path) {
      write_line("[tesk] could not save a download: " + path.error().message);
      notify_not_saved(notifier_of(notifier), name, path.error().message);
      webkit_download_cancel(download);
      return;
    }
    GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    g_object_set_data_full(G_OBJECT(download), PATH_KEY, g_strdup(path->c_str()), g_free);
    // The file is the empty one just created for this download.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
  } catch (...) {
    webkit_download_cancel(download);
  }
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer notifier) noexcept {
  // Held: the engine waits (since 2.40) until the destination is set or the download cancelled.
  if (g_object_get_data(G_OBJECT(download), HELD_KEY) != nullptr) {
    g_object_set_data_full(G_OBJECT(download), WANTED_KEY, g_strdup(suggested != nullptr ? suggested : ""), g_free);
    return TRUE;
  }
  decide_destination(download, suggested, notifier);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer notifier) noexcept {
  g_object_set_data(G_OBJECT(download), FAILED_KEY, GINT_TO_POINTER(1));
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), PATH_KEY));
  if (path == nullptr) return;
  ::unlink(path);  // ours: created for this download, and incomplete
  try {
    const std::string reason = error != nullptr ? error->message : "unknown error";
    write_line(std::string("[tesk] could not save a download to ") + path + ": " + reason);
    GCharPtr name(g_path_get_basename(path));
    notify_not_saved(notifier_of(notifier), name.get(), reason);
  } catch (...) {
  }
}

void on_finished(WebKitDownload* download, gpointer notifier) noexcept {
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), PATH_KEY));
  if (path == nullptr || g_object_get_data(G_OBJECT(download), FAILED_KEY) != nullptr) return;
  try {
    write_line(std::string("[tesk] saved a download to ") + path);
    notify_saved(notifier_of(notifier), path);
  } catch (...) {
  }
}

}  // namespace

void WebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  if (webkit_download_get_web_view(download) != window->view_.get()) return;
  try {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && window->guard_.download_awaits_report(uri)) return window->hold_download(download, uri);
    const bool save = uri != nullptr && window->guard_.download_started(uri, window->current_page());
    if (!save) {
      webkit_download_cancel(download);
      return;
    }
    start_saving(download, window->app_.notifier());
  } catch (...) {
    webkit_download_cancel(download);
  }
}

// The notifier belongs to the application, which outlives every download.
void WebWindow::start_saving(WebKitDownload* download, DesktopNotifier& notifier) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &notifier);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &notifier);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &notifier);
}

// Only the top document's report of the click can let it through, and the report may come
// after the download started: it waits, and so does its destination.
void WebWindow::hold_download(WebKitDownload* download, std::string uri) {
  auto held = GObjectPtr<WebKitDownload>::retain(download);
  g_object_set_data(G_OBJECT(download), HELD_KEY, GINT_TO_POINTER(1));
  DesktopNotifier* notifier = &app_.notifier();
  start_saving(download, *notifier);
  after_reports([this, held, uri = std::move(uri), notifier](bool reports_in) {
    WebKitDownload* d = held.get();
    g_object_set_data(G_OBJECT(d), HELD_KEY, nullptr);
    if (!reports_in || !guard_.download_started(uri, current_page())) {
      if (!reports_in) report_unconfirmed(uri);
      webkit_download_cancel(d);
      return;
    }
    if (const auto* wanted = static_cast<const char*>(g_object_get_data(G_OBJECT(d), WANTED_KEY)))
      decide_destination(d, wanted, notifier);
  });
}

}  // namespace tesk::platform::gtk
