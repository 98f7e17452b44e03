// pkgsetup.exe: the one setup object. Built before the entry runs, it makes
// itself the application (frame_app); the toolkit's wWinMain then runs it:
// single-instance check, OnInit, the message loop, OnExit. Exit codes: 0 the
// normal end (also when the window is closed), 1 a corrupted package or a
// second start, -1 a first instance that did not answer, 2 no package.
#include "setup_window.h"

static SetupWindow setup_window;
