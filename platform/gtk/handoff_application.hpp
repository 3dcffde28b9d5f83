#pragma once

// The application as both launches of the program see it. The program's command line, whether
// handed to the running copy or handled where it started, carries the launching program's
// activation token in its platform data, under both names GLib and GTK use for it
// ("activation-token", "desktop-startup-id"), so the running copy can bring its window to the
// front as the launch that asked for it.

#include <gio/gio.h>

#include <optional>
#include <string>

namespace tesk::platform::gtk {

// A GApplication (transfer full) that takes the token from the environment (see
// launch_activation_token) and unsets both of its variables, so that no program started later
// inherits a token that was not given for it. Made before anything else starts a thread: the
// environment is not safe to change beside other threads.
GApplication* handoff_application_new(const char* application_id, GApplicationFlags flags);

// The usable token of a command line: for one handed over by another launch, what its platform
// data carries ("activation-token" first); for this process's own, which GLib hands over with no
// platform data, the token `app` took from the environment.
std::optional<std::string> command_line_activation_token(GApplication* app, GApplicationCommandLine* cmdline);

}  // namespace tesk::platform::gtk
