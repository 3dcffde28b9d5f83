#pragma once

namespace tesk::platform::gtk {

// Makes the dark variant the default of GTK's "prefer dark theme" setting. GTK loads its
// theme once, when its settings object is made (creating the web context does that); called
// before, this makes that one load the dark one instead of light now and dark later.
void default_to_dark_theme() noexcept;

// Switches to the dark variant of the theme unless it is already in use (a switch parses
// the whole theme again).
void use_dark_theme() noexcept;

}  // namespace tesk::platform::gtk
