"""The service's notifications as every backend's tests show them: (title, body, tag)."""

# An alert as the service words it: markup and an ampersand are plain text to the desktop.
ALERT = ("AAPL up 5%", "Crossed <b>200</b> & more", "aapl")
# Two notifications of one tag: the second replaces the first, which leaves the desktop.
SAME_TAG = (("one", "", "aapl"), ("two", "", "aapl"))
