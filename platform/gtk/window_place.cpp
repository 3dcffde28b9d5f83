/*
 * Restores a window's size, position and maximized state at start and writes them back at the end.
 * The constructor reads the saved file, lets decide_start_place fit it to the present monitors and
 * applies the result before the window's signals are connected. From then on the handlers keep
 * place_ current, so save() needs nothing from the window itself. It writes at most once, from an
 * explicit call or from the destructor, whichever comes first.
 */
#include "window_place.hpp"

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/diagnostic_line.hpp"

namespace tesk::platform::gtk {
namespace {

constexpr std::size_t MAX_FILE_SIZE = 4096;

// Rectangles share one desktop coordinate space: a second monitor to the right of a 1920 wide one
// starts at x 1920.
std::vector<ScreenRect> monitors(GdkDisplay* display) {
  std::vector<ScreenRect> rects;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    rects.push_back({r.x, r.y, r.width, r.height});
  }
  return rects;
}

// The saved place, if there is one that can be read; a damaged one is reported and ignored.
std::optional<WindowPlace> read_place(const std::filesystem::path& file) {
  // With an error code, exists() does not throw; a path that cannot be checked counts as no saved
  // place and goes unreported.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  auto text = read_small_file(file, MAX_FILE_SIZE);
  // A read error is carried into the parse result, so both kinds of failure reach the one report
  // below.
  auto place = text ? parse_window_place(*text) : std::unexpected(text.error());
  if (place) return *place;
  write_line("[tesk] ignored the saved window place in " + file.string() + ": " + place.error().message);
  return std::nullopt;
}

}  // namespace

WindowPlaceKeeper::WindowPlaceKeeper(GtkWindow* window, const WindowDefinition& definition, std::filesystem::path file)
    : window_(GObjectPtr<GtkWidget>::retain(GTK_WIDGET(window))), file_(std::move(file)) {
  const StartPlace start = decide_start_place(read_place(file_), monitors(gtk_widget_get_display(window_.get())),
                                              definition.inner_size, definition.min_inner_size);
  gtk_window_set_default_size(window, start.width, start.height);
  if (start.position) {
    gtk_window_move(window, start.position->x, start.position->y);
  } else if (definition.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (start.maximized) gtk_window_maximize(window);
  // Seeds the record for a window maximized from the start, which may never report a normal size.
  // Without a position, 0, 0 merely fills the gap.
  place_.normal = {start.position ? start.position->x : 0, start.position ? start.position->y : 0, start.width,
                   start.height};
  place_.maximized = start.maximized;
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_state), this);
}

// The retained reference keeps the widget valid for disconnecting, which must happen because the
// handlers hold a raw pointer to this keeper.
WindowPlaceKeeper::~WindowPlaceKeeper() {
  save();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
}

gboolean WindowPlaceKeeper::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) noexcept {
  auto* keeper = static_cast<WindowPlaceKeeper*>(self);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return FALSE;
  const auto state = gdk_window_get_state(gdk_window);
  // Keeps the size to return to: a 1000 by 700 window maximized to 1920 by 1080 stays recorded as
  // 1000 by 700, with only the maximized flag changed by on_state.
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  GtkWindow* window = GTK_WINDOW(widget);
  ScreenRect& normal = keeper->place_.normal;
  // Asked of GTK rather than taken from the event, since these values match what gtk_window_move
  // and the default size expect, whatever the frame adds.
  gtk_window_get_position(window, &normal.x, &normal.y);
  gtk_window_get_size(window, &normal.width, &normal.height);
  GdkRectangle r{};
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window), &r);
  keeper->place_.monitor = {r.x, r.y, r.width, r.height};
  keeper->moved_ = true;
  return FALSE;
}

gboolean WindowPlaceKeeper::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept {
  static_cast<WindowPlaceKeeper*>(self)->place_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

void WindowPlaceKeeper::save() noexcept {
  // A window never placed on screen has no place of its own to remember.
  if (saved_ || !moved_) return;
  // Set before writing, so a failed save is reported once and not tried again by the destructor.
  saved_ = true;
  try {
    if (auto written = write_file_atomically(file_, serialize_window_place(place_)); !written)
      write_line("[tesk] could not save the window's place: " + written.error().message);
  } catch (...) {
  }
}

}  // namespace tesk::platform::gtk
