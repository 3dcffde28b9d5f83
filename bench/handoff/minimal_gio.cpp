// Loads the libraries the launcher links (GLib, GIO, libstdc++) and exits: the floor of a
// second launch that never loads the toolkit.
int main() { return 0; }
