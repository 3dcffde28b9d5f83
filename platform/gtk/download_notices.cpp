/*
 * Shows the outcome of a download as a desktop notification and carries out the action the user
 * picks on it. For a saved file the URIs are built up front and kept in the notification's
 * handler, which later opens the file or asks the file manager to show it. A download that failed
 * is reported with its reason and offers no actions.
 */
#include "download_notices.hpp"

#include "core/diagnostic_line.hpp"
#include "core/download_notices.hpp"

namespace tesk::platform::gtk {
namespace {

// Files go to their handlers as file: URIs built by GLib, never through a shell.
void open_uri(const std::string& uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    write_line("[tesk] could not open " + uri + ": " + (error ? error->message : "unknown error"));
  }
}

void show_in_folder(const std::string& file_uri, const std::string& folder_uri) {
  GBusType bus = G_BUS_TYPE_SESSION;
  GDBusConnection* connection = g_bus_get_sync(bus, nullptr, nullptr);
  if (connection == nullptr) return open_uri(folder_uri);
  auto owned = GObjectPtr<GDBusConnection>::adopt(connection);
  // The ^as format reads strings up to a null entry, so the list must end with one.
  const char* items[] = {file_uri.c_str(), nullptr};
  // No file manager on the bus (or one that fails): the folder opens in the default handler.
  g_dbus_connection_call(
      connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        // Takes over the string duplicated for this call, so it is freed whether the call succeeds
        // or the fallback runs.
        GCharPtr folder(static_cast<char*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply != nullptr) return g_variant_unref(reply);
        try {
          open_uri(folder.get());
        } catch (...) {
        }
      },
      g_strdup(folder_uri.c_str()));
}

}  // namespace

void notify_saved(DesktopNotifier& notifier, const std::string& path) {
  GCharPtr name(g_path_get_basename(path.c_str()));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr file_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  // A path that is not absolute has no file: URI, and then no notice is shown.
  if (!file_uri || !folder_uri) return;
  const DownloadNotice notice = saved_notice(name.get(), folder.get());
  // The keys must match those the handler compares. The handler holds its own string copies,
  // because a click can come long after this function has freed its URIs.
  notifier.notify({notice.title, notice.body, {{"open", DOWNLOAD_OPEN_LABEL}, {"show", DOWNLOAD_SHOW_LABEL}}},
                  [file = std::string(file_uri.get()), dir = std::string(folder_uri.get())](const std::string& action) {
                    if (action == "open") open_uri(file);
                    if (action == "show") show_in_folder(file, dir);
                  });
}

void notify_not_saved(DesktopNotifier& notifier, const std::string& name, const std::string& reason) {
  const DownloadNotice notice = not_saved_notice(name, reason);
  notifier.notify({notice.title, notice.body, {}}, {});
}

}  // namespace tesk::platform::gtk
