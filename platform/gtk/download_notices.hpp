#pragma once

// What the user is told about a download on the desktop: a saved file, with "Open" and
// "Show in folder"; or why it could not be saved.

#include <string>

#include "desktop_notifications.hpp"

namespace tesk::platform::gtk {

void notify_saved(DesktopNotifier& notifier, const std::string& path);
void notify_not_saved(DesktopNotifier& notifier, const std::string& name, const std::string& reason);

}  // namespace tesk::platform::gtk
