// What the program says to its command line: --help and --version are
// answered on stdout before any display is opened, so that both work where
// there is none; every other argument is refused, except Qt's own options
// (-platform, -style, ...), which the application object takes first.
#pragma once

#include <optional>

// The exit status when the command line asks for help or the version, which
// are then printed; nothing when the program is to start its window.
std::optional<int> answerWithoutDisplay(int argc, char **argv);

// Called once the application object has taken Qt's options: the exit status
// when an argument is left that the program does not know, said on stderr.
std::optional<int> refuseLeftoverArguments();
