// Pondrel: the GUI program. It lives beside pondrel-core in the bundle's
// program folder, where it looks for the core it keeps running.
#include "gui_qt/gui_main.hpp"

int main(int argc, char** argv) { return pondrel::gui_qt::gui_main(argc, argv); }
