#!/usr/bin/env python3
"""Runs a command on a Wayland compositor of its own: a headless sway (wlroots), with
one output of the given size, no input devices, software rendering and no Xwayland.

  run_on_sway.py OUTPUT COMMAND [ARG...]     OUTPUT as WIDTHxHEIGHT: 1920x1080

The command gets WAYLAND_DISPLAY (the socket's full path), SWAYSOCK (sway's IPC socket,
for swaymsg) and no DISPLAY. Exits with the command's status (128 + N when signal N
ended it), or 125 with the reason on standard error when sway does not start (it
refuses to run as root: as root it runs as nobody). Sway ends with the command, and
with this script however it ends.
"""

import glob
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland_compositor  # noqa: E402


def main():
    if len(sys.argv) < 3 or not re.fullmatch(r"\d+x\d+", sys.argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    output, command = sys.argv[1], sys.argv[2:]

    def server(folder):
        config = wayland_compositor.write_server_file(
            folder, "config", "xwayland disable\noutput HEADLESS-1 mode %s\n" % output)
        return ["sway", "--config", config]

    def ipc(folder):
        deadline = time.monotonic() + wayland_compositor.START_TIMEOUT_S
        while time.monotonic() < deadline:
            sockets = glob.glob(os.path.join(folder, "sway-ipc.*.sock"))
            if sockets:
                return {"SWAYSOCK": sockets[0]}
            time.sleep(0.05)
        return {}

    return wayland_compositor.run(
        "run_on_sway", "sway", server,
        {"WLR_BACKENDS": "headless", "WLR_HEADLESS_OUTPUTS": "1", "WLR_LIBINPUT_NO_DEVICES": "1",
         "WLR_RENDERER": "pixman"},
        command, ipc)


if __name__ == "__main__":
    sys.exit(main())
