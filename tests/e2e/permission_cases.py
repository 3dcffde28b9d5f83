"""What pages are answered when they ask for a permission, the same on every backend."""

# A frame asks for each of these, of the service's origin or another, and is denied each.
FRAME_DENIED = ("notifications", "geolocation", "camera")
