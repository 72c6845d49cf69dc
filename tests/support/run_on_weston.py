#!/usr/bin/env python3
"""Runs a command on a Wayland compositor of its own: a headless weston, which offers no
input seat.

  run_on_weston.py OUTPUT COMMAND [ARG...]     OUTPUT as WIDTHxHEIGHT: 1024x768

The command gets WAYLAND_DISPLAY (the socket's full path) and no DISPLAY; nest
run_on_xvfb.py inside for a session with an X server too. Exits with the command's
status (128 + N when signal N ended it), or 125 with the reason on standard error when
weston does not start. Weston ends with the command, and with this script however it
ends.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland_compositor  # noqa: E402


def main():
    if len(sys.argv) < 3 or not re.fullmatch(r"\d+x\d+", sys.argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    width, height = sys.argv[1].split("x")
    command = sys.argv[2:]

    def server(_folder):
        return ["weston", "--backend=headless-backend.so", "--socket=wayland-1", "--no-config",
                "--idle-time=0", "--width=" + width, "--height=" + height]

    return wayland_compositor.run("run_on_weston", "weston", server, {}, command)


if __name__ == "__main__":
    sys.exit(main())
