/*
 * Starts the shell with the embedded assets and returns its status.
 */
#include "config/embedded_assets.hpp"
#include "startup.hpp"

int main(int argc, char** argv) { return tesk::start_shell(argc, argv, tesk::embedded_assets()); }
