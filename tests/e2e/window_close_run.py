#!/usr/bin/env python3
"""Closes the running benchmark's window the way a window manager's close box does: a
WM_DELETE_WINDOW message to the window, once frames are being drawn.

Run on a bare X server (no window manager):
  tests/support/run_on_xvfb.py 800x600x24 window_close_run.py BENCH WORKDIR CAPTUREDIR

Prints "closed after frames were drawn; exit N" when the program ended by itself after
the request, and exits non-zero (with the reason) otherwise. The program's standard
error is passed on.
"""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import time

WAIT_S = 120  # any single wait; a healthy run needs a fraction of it
CLIENT_MESSAGE = 33


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_close(window):
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def program_window(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                            capture_output=True, text=True, timeout=WAIT_S)
    windows = result.stdout.split() if result.returncode == 0 else []
    return int(windows[0]) if windows else None


def main():
    program, workdir, capture = sys.argv[1:4]
    env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy", TOLVANNE_DIALOG="ok",
               TOLVANNE_CLOCK_STEP_MS="8375", TOLVANNE_CAPTURE=capture,
               TOLVANNE_CAPTURE_FRAMES="2")
    bench = subprocess.Popen([program], cwd=workdir, env=env, stderr=subprocess.PIPE, text=True)
    try:
        drawn = os.path.join(capture, "frame-000002.png")
        deadline = time.monotonic() + WAIT_S
        window = None
        while time.monotonic() < deadline and bench.poll() is None:
            window = window or program_window(bench.pid)
            if window and os.path.exists(drawn):
                break
            time.sleep(0.1)
        if bench.poll() is not None:
            print("the program ended before it was closed; exit %d" % bench.returncode)
            return 1
        if not window or not os.path.exists(drawn):
            print("no window with frames drawn in %d s" % WAIT_S)
            return 1
        send_close(window)
        try:
            code = bench.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            print("the program did not end after the close request")
            return 1
        print("closed after frames were drawn; exit %d" % code)
        return 0
    finally:
        if bench.poll() is None:
            bench.kill()
            bench.wait()
        sys.stderr.write(bench.stderr.read())


if __name__ == "__main__":
    sys.exit(main())
