// What assistive technology is told of the window beyond what Qt's own
// interfaces tell it: the window as a window, its panels as panels, the
// mode buttons as a group of radio buttons with the current mode checked
// (mode_group.h), each counter label as a value named by its caption, the
// scope as a picture, the window's announcer as a notification
// (announcer.h), and its edit boxes with their text in one run
// (line_edit_interface.h).
#pragma once

// Installs the interfaces' factory; once per process.
void installAccessibleInterfaces();
