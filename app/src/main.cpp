// The desktop program: start-up, then the window's event loop on the main thread.
#include "window/window_host.hpp"

int main(int argc, char** argv) { return calivorn_self_teaching_lib::window::run(argc, argv); }
