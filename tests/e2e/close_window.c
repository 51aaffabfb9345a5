/*
 * close_window <window id>: asks an X11 window to close the way a window
 * manager's close button does, with a WM_DELETE_WINDOW message. The tests run
 * under a bare X server with no window manager, so nobody else can send it.
 * The id may be decimal or 0x-prefixed hexadecimal (xdotool prints decimal).
 * Exit status 0 once the message is sent; 1 on a bad argument or, through
 * Xlib's default error handler, a window that does not exist; 2 when the
 * display cannot be opened.
 */
#include <X11/Xlib.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 1;
    }
    char *end = NULL;
    errno = 0;
    const unsigned long window = strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || window == 0) {
        fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[1]);
        return 1;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "%s: cannot open display %s\n", argv[0], XDisplayName(NULL));
        return 2;
    }

    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    /* XSync, not XFlush: a bad window id is reported before we exit. */
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
