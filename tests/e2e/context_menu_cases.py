"""What the window's context menu shows for each kind of target on a page of the service, the
same on every backend, in the labels the shell gives its items."""

LINK_ITEMS = ["Open Link in Browser", "Copy Link Address"]
MENUS = {
    "link": LINK_ITEMS + ["-", "Reload"],
    "image": ["Copy Image", "Save Image As\u2026", "-", "Reload"],
    "selection": ["Copy", "-", "Reload"],
    "page": ["Reload"],
}
