#!/usr/bin/python3
# A window manager's close button, for the end-to-end tests: asks the window
# to close with the message a window manager sends (WM_PROTOCOLS carrying
# WM_DELETE_WINDOW), which GTK turns into the window's delete-event. Xvfb
# runs no window manager, and xdotool only destroys or kills a window,
# which no user's close does.
#
# Usage: chiudi_finestra.py <window id>
import ctypes
import sys

CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0
CURRENT_TIME = 0


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def main():
    finestra = int(sys.argv[1], 0)
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    schermo = x.XOpenDisplay(None)
    if not schermo:
        sys.exit("cannot open the display")
    ev = XEvent()
    ev.xclient.type = CLIENT_MESSAGE
    ev.xclient.window = finestra
    ev.xclient.message_type = x.XInternAtom(schermo, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.l[0] = x.XInternAtom(schermo, b"WM_DELETE_WINDOW", 0)
    ev.xclient.l[1] = CURRENT_TIME
    if not x.XSendEvent(schermo, finestra, 0, NO_EVENT_MASK, ctypes.byref(ev)):
        sys.exit("the message could not be sent")
    x.XFlush(schermo)
    x.XCloseDisplay(schermo)


if __name__ == "__main__":
    main()
