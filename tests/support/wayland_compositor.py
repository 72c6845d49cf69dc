"""A headless Wayland compositor of its own for one command: the shared part of
run_on_sway.py and run_on_weston.py.

The compositor runs as an unprivileged user (nobody, when started as root: sway refuses
to run as root) with a runtime folder of its own; the command runs as the caller, with
WAYLAND_DISPLAY naming the compositor's socket by its full path, a runtime folder of its
own and no DISPLAY (a Wayland session without X11; nest run_on_xvfb.py inside for one
with both). The compositor ends with the command, and with the runner however it ends.
"""

import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

START_TIMEOUT_S = 30
PR_SET_PDEATHSIG = 1
NOBODY = 65534
SKIP_STATUS = 125  # the compositor did not start


def end_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def server_folder():
    """A runtime folder that the compositor's user owns, mode 0700."""
    folder = tempfile.mkdtemp(prefix="tolvanne-wayland-")
    if os.geteuid() == 0:
        os.chown(folder, NOBODY, NOBODY)
    return folder


def as_server_user(command):
    """The command as the compositor's user: nobody when this runs as root."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
            "--pdeathsig", "TERM", "--"] + command


def write_server_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    if os.geteuid() == 0:
        os.chown(path, NOBODY, NOBODY)
    return path


def wait_for_socket(folder, server):
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline and server.poll() is None:
        sockets = [path for path in glob.glob(os.path.join(folder, "wayland-*"))
                   if not path.endswith(".lock")]
        if sockets:
            return sockets[0]
        time.sleep(0.05)
    return None


def end_group(process):
    """Ends a process and everything in its process group."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if process.poll() is None:
        process.wait()


def run(name, compositor, server_command, server_environment, command,
        extra_environment=None):
    """Starts the compositor (the program `compositor`, run as server_command gives it
    for its runtime folder), runs the command against it and returns the command's
    status (128 + N when signal N ended it), or SKIP_STATUS with the reason on standard
    error when the compositor is not installed or does not start. extra_environment,
    given the runtime folder, adds to the command's environment."""
    # A terminated runner still ends its command and its compositor.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    tools = [compositor] + (["setpriv"] if os.geteuid() == 0 else [])
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print("%s: %s is not installed" % (name, " and ".join(missing)), file=sys.stderr)
        return SKIP_STATUS
    folder = server_folder()
    client_folder = tempfile.mkdtemp(prefix="tolvanne-wayland-client-")
    server = None
    child = None
    try:
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
                       "XDG_RUNTIME_DIR": folder}
        environment.update(server_environment)
        with tempfile.TemporaryFile() as server_log:
            server = subprocess.Popen(as_server_user(server_command(folder)), env=environment,
                                      stdin=subprocess.DEVNULL, stdout=server_log,
                                      stderr=server_log, start_new_session=True,
                                      preexec_fn=end_with_parent)
            socket = wait_for_socket(folder, server)
            if socket is None:
                server_log.seek(0)
                sys.stderr.write(server_log.read().decode(errors="replace")[-2000:])
                print("%s: the compositor did not start" % name, file=sys.stderr)
                return SKIP_STATUS
            env = dict(os.environ, WAYLAND_DISPLAY=socket, XDG_RUNTIME_DIR=client_folder)
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_SOCKET", None)
            env.update(extra_environment(folder) if extra_environment else {})
            child = subprocess.Popen(command, env=env)
            status = child.wait()
            return 128 - status if status < 0 else status
    finally:
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()
        if server is not None:
            end_group(server)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(client_folder, ignore_errors=True)
