"""Saved window places that must give the default place, the same on every backend: the file's
contents, and whether the shell reports it as unreadable."""

DEFAULT_PLACE_FILES = [
    ("version=1\nnormal=30000,30000,1200,760\nmaximized=0\nmonitor=30000,0,1920,1080\n", False),
    ("version=1\nnormal=150,90,12", True),
    ("\x00\x01garbage\xff" * 50, True),
]
