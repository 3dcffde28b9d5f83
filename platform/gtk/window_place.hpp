#pragma once

#include <gtk/gtk.h>

#include <filesystem>

#include "core/window_place.hpp"
#include "gobject_ptr.hpp"

namespace tesk::platform::gtk {

// Gives a window the place it had when it last closed, follows where the user puts it, and
// writes that down when it closes.
class WindowPlaceKeeper {
 public:
  // Sizes and places the window (not yet shown) from the file, or as its definition says.
  WindowPlaceKeeper(GtkWindow* window, const WindowDefinition& definition, std::filesystem::path file);
  ~WindowPlaceKeeper();
  WindowPlaceKeeper(const WindowPlaceKeeper&) = delete;
  WindowPlaceKeeper& operator=(const WindowPlaceKeeper&) = delete;

  // Writes the place down, once; later calls do nothing.
  void save() noexcept;

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept;

  GObjectPtr<GtkWidget> window_;
  std::filesystem::path file_;
  WindowPlace place_;
  bool moved_ = false;  // the window has been placed on screen since it was built
  bool saved_ = false;
};

}  // namespace tesk::platform::gtk
