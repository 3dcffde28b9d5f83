"""What a screen reader finds in the shell, through AT-SPI on the test's session bus."""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The page's own tree comes from the web process: a hung page must not hold up the search.
SKIPPED_ROLES = {"document web", "document frame"}


def _shown(accessible, role, name, depth):
    try:
        if accessible.get_role_name() == role and accessible.get_name() == name:
            return accessible.get_state_set().contains(Atspi.StateType.SHOWING)
        if depth == 0 or accessible.get_role_name() in SKIPPED_ROLES:
            return False
        return any(_shown(accessible.get_child_at_index(i), role, name, depth - 1)
                   for i in range(accessible.get_child_count()))
    except gi.repository.GLib.Error:
        return False  # gone while we looked


def shows(pid, role, name):
    """Whether the program with that process id shows an accessible of that role and name."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return _shown(app, role, name, 12)
    return False

