// Loads the libraries the shell links (GTK, WebKitGTK, GLib/GIO, ICU, Brotli, libstdc++) and
// exits: the floor that a second launch's hand-off is measured against.
int main() { return 0; }
