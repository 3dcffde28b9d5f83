// Loads the libraries the shell links (GTK, WebKitGTK, GLib/GIO, ICU, Brotli, libstdc++) and
// exits: what a second launch cost when it loaded the whole shell.
int main() { return 0; }
