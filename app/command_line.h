// What the program says to its command line, before any display is opened
// so that it works where there is none: --help and --version are answered on
// stdout, and every other argument is refused on stderr, except Qt's own
// options (-platform, -style, ...), which the application object then takes.
#pragma once

#include <optional>

// The exit status when the command line asks for help or the version, which
// are then printed, or holds an argument the program does not know, which is
// said; nothing when the program is to start its window.
std::optional<int> answerWithoutDisplay(int argc, char **argv);
