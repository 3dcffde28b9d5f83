"""The keys the window answers itself, the same on every backend, in xdotool's names."""

RELOAD_KEYS = ("F5", "ctrl+r")
HISTORY_KEYS = {"alt+Left": "back", "alt+Right": "forward"}
