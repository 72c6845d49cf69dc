#!/usr/bin/env python3
"""Runs a command on an X server of its own: a bare Xvfb (no window manager, no
authorisation, local connections only) on the first free display, which the server
picks and reports itself, so runs side by side never collide.

  run_on_xvfb.py SCREEN COMMAND [ARG...]     SCREEN as Xvfb takes it: 800x600x24

Exits with the command's status (128 + N when signal N ended it), or 125 with the
reason on standard error when the server does not start. The server ends with the
command, and with this script however it ends.
"""

import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile

START_TIMEOUT_S = 60
PR_SET_PDEATHSIG = 1


def end_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def read_display(pipe, server):
    """The display number Xvfb writes to its -displayfd, or None when it never comes."""
    text = b""
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([pipe], [], [], START_TIMEOUT_S)
        chunk = os.read(pipe, 64) if ready else b""
        if not chunk:
            return None
        text += chunk
    return text.decode().strip() if server.poll() is None else None


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    screen, command = sys.argv[1], sys.argv[2:]
    # A terminated script still ends its command and its server.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    read_end, write_end = os.pipe()
    with tempfile.TemporaryFile() as server_log:
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset"],
            stdin=subprocess.DEVNULL, stdout=server_log, stderr=server_log,
            pass_fds=(write_end,), preexec_fn=end_with_parent)
        os.close(write_end)
        child = None
        try:
            display = read_display(read_end, server)
            if display is None:
                server_log.seek(0)
                sys.stderr.write(server_log.read().decode(errors="replace")[-2000:])
                print("run_on_xvfb: Xvfb did not start", file=sys.stderr)
                return 125
            env = dict(os.environ, DISPLAY=":" + display)
            env.pop("XAUTHORITY", None)
            child = subprocess.Popen(command, env=env)
            status = child.wait()
            return 128 - status if status < 0 else status
        finally:
            if child is not None and child.poll() is None:
                child.kill()
                child.wait()
            os.close(read_end)
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


if __name__ == "__main__":
    sys.exit(main())
