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

#include "tesk/platform/download_files.hpp"
#include "web_window.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr const char* PATH_KEY = "tesk-download-path";
constexpr const char* FAILED_KEY = "tesk-download-failed";
constexpr unsigned MAX_NUMBER = 9999;

void write_line(const std::string& line) noexcept {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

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

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) noexcept {
  try {
    auto path = create_free_file(download_folder(), safe_file_name(suggested != nullptr ? suggested : ""));
    if (!path) {
      write_line("[tesk] could not save a download: " + path.error().message + "\n");
      webkit_download_cancel(download);
      return TRUE;
    }
    GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    g_object_set_data_full(G_OBJECT(download), PATH_KEY, g_strdup(path->c_str()), g_free);
    // The file is the empty one just created for this download.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
  } catch (...) {
    webkit_download_cancel(download);
  }
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) noexcept {
  g_object_set_data(G_OBJECT(download), FAILED_KEY, GINT_TO_POINTER(1));
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), PATH_KEY));
  if (path == nullptr) return;
  ::unlink(path);  // ours: created for this download, and incomplete
  try {
    write_line(std::string("[tesk] could not save a download to ") + path + ": " +
               (error != nullptr ? error->message : "unknown error") + "\n");
  } catch (...) {
  }
}

void on_finished(WebKitDownload* download, gpointer) noexcept {
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), PATH_KEY));
  if (path == nullptr || g_object_get_data(G_OBJECT(download), FAILED_KEY) != nullptr) return;
  try {
    write_line(std::string("[tesk] saved a download to ") + path + "\n");
  } catch (...) {
  }
}

std::optional<url::Url> parse(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

void WebWindow::watch_downloads(WebKitWebContext* context) {
  context_ = GObjectPtr<WebKitWebContext>::retain(context);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
}

std::optional<url::Url> WebWindow::current_page() const {
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get()));
  return parse(item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr);
}

bool WebWindow::ask_download_hook(DownloadRequest request) {
  if (!builder_.on_download) return false;
  return builder_.on_download(request) == DownloadResponse::save;
}

bool WebWindow::decide_download_response(WebKitResponsePolicyDecision* decision, const url::Url& target,
                                         bool main_frame) {
  DownloadRequest request{target, current_page(), false, !main_frame};
  request.top_document_gesture = main_frame && !top_gesture_href_.empty() && target.href() == top_gesture_href_;
  if (!ask_download_hook(std::move(request))) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
  }
  accepted_downloads_.emplace_back(target.href());
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return true;
}

void WebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  if (webkit_download_get_web_view(download) != window->view_.get()) return;
  try {
    WebKitURIRequest* request = webkit_download_get_request(download);
    auto source = parse(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
    bool save = false;
    if (source) {
      const std::string href(source->href());
      if (const auto accepted = std::ranges::find(window->accepted_downloads_, href);
          accepted != window->accepted_downloads_.end()) {
        // Decided at its response.
        window->accepted_downloads_.erase(accepted);
        save = true;
      } else {
        // Started without a response to judge (a link with a download attribute): only the
        // top document's own link, just allowed, is known not to be a frame's.
        const bool top = !window->top_gesture_href_.empty() && href == window->top_gesture_href_;
        if (top) window->top_gesture_href_.clear();
        save = window->ask_download_hook(DownloadRequest{*source, window->current_page(), top, !top});
      }
    }
    if (!save) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  } catch (...) {
    webkit_download_cancel(download);
  }
}

}  // namespace tesk::platform::gtk
