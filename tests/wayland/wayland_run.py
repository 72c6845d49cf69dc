#!/usr/bin/env python3
"""The real program and the batch runner on Wayland: under a headless sway (dialog,
window, full screen, the compositor's close request) and under a headless weston, which
offers no input seat (the fallback to X11, or one clear line).

One case per run, inside the compositor the case names:
  tests/support/run_on_sway.py 1024x768 wayland_run.py --case NAME --bench BENCH \\
      --batch BATCH --data DATA --content-writer WRITER --out DIR
  tests/support/run_on_weston.py 1024x768 [tests/support/run_on_xvfb.py 800x600x24] \\
      wayland_run.py --case NAME ...

The windows are read from sway's tree (swaymsg), the screen with grim, and the GTK
dialog is answered from a virtual keyboard (wtype); the dialog's state comes from its
trace (TOLVANNE_DIALOG_TRACE=1). Exits 0 when the case passes, 125 (skipped) when a
tool it needs is missing, 1 otherwise.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "べんちまーく"
WAIT_S = 60  # any single wait; a healthy run needs a fraction of it
SKIP = 125


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Program:
    """A run of the benchmark or the batch runner with its standard error in a file."""

    def __init__(self, command, workdir, out_dir, name, environment):
        self.stderr_path = os.path.join(out_dir, name + ".stderr.txt")
        self.stdout_path = os.path.join(out_dir, name + ".stdout.txt")
        env = dict(os.environ)
        for variable in ("SDL_VIDEODRIVER", "TOLVANNE_DIALOG", "TOLVANNE_DIALOG_CHOOSE",
                         "TOLVANNE_ESCAPE_AFTER_FRAMES", "TOLVANNE_CAPTURE",
                         "TOLVANNE_CAPTURE_FRAMES", "TOLVANNE_CLOCK_STEP_MS"):
            env.pop(variable, None)
        env.update({"SDL_AUDIODRIVER": "dummy", "NO_AT_BRIDGE": "1"})
        # The compositor's GL driver is unloaded with the display, at times before
        # LeakSanitizer looks; the headless runs check leaks.
        asan = env.get("ASAN_OPTIONS")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        env.update(environment)
        self.stdout_file = open(self.stdout_path, "w")
        self.stderr_file = open(self.stderr_path, "w")
        self.process = subprocess.Popen(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.stdout_file, stderr=self.stderr_file)

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, what, predicate):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            result = predicate()
            if result:
                return result
            if self.process.poll() is not None:
                result = predicate()
                if result:
                    return result
                raise Failure("the program ended (exit %s) while waiting for %s\n%s"
                              % (self.process.returncode, what, self.stderr()))
            time.sleep(0.05)
        raise Failure("timed out waiting for %s\n%s" % (what, self.stderr()))

    def wait_exit(self):
        try:
            return self.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end\n%s" % self.stderr())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        self.stdout_file.close()
        self.stderr_file.close()


def sway_views():
    """Every window in sway's tree that belongs to a client."""
    result = subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True,
                            timeout=WAIT_S)
    check(result.returncode == 0, "swaymsg failed: %s" % result.stderr)
    found = []

    def walk(node):
        if node.get("pid"):
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(result.stdout))
    return found


def view_of(program, title):
    for view in sway_views():
        if view.get("pid") == program.process.pid and title in (view.get("name") or ""):
            return view
    return None


def expect_clean_end(program, code):
    check(code == 1, "exit code %s, expected 1\n%s" % (code, program.stderr()))
    check("Error!!" not in program.stderr(), "an error box was shown\n%s" % program.stderr())


def expect_validation(program, code):
    check(code == 0, "--validate: exit %s\n%s%s" % (code, program.stdout(), program.stderr()))
    check("validation passed" in program.stdout(), program.stdout())


def read_rgb(path):
    """(width, height, bytes) of a picture, through ImageMagick."""
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], capture_output=True,
                          text=True, timeout=WAIT_S).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                          timeout=WAIT_S).stdout
    return int(size[0]), int(size[1]), data


def luma_stats(width, data, x0, y0, x1, y1):
    values = []
    for y in range(y0, y1, 4):
        for x in range(x0, x1, 4):
            i = (y * width + x) * 3
            values.append(0.3 * data[i] + 0.59 * data[i + 1] + 0.11 * data[i + 2])
    mean = sum(values) / len(values)
    deviation = (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5
    return mean, deviation, max(values)


# Cases under sway ---------------------------------------------------------------------

def case_dialog_by_test_controls(args):
    """The dialog answered by the test controls; an 800 x 600 window that Esc ends."""
    program = Program([args.bench], args.data, args.out, "bench",
                      {"TOLVANNE_DIALOG": "ok", "TOLVANNE_ESCAPE_AFTER_FRAMES": "15"})
    try:
        view = program.wait_for("the main window", lambda: view_of(program, MAIN_TITLE))
        geometry = view["geometry"]
        check((geometry["width"], geometry["height"]) == (800, 600),
              "the window's surface is %d x %d" % (geometry["width"], geometry["height"]))
        check(view.get("fullscreen_mode") == 0, "the window is full screen")
        expect_clean_end(program, program.wait_exit())
    finally:
        program.stop()


def case_gtk_dialog(args):
    """The real GTK dialog on Wayland, answered from the keyboard: Tab to OK, Space."""
    content = os.path.join(args.out, "content")
    subprocess.run([args.content_writer, content], check=True, timeout=WAIT_S)
    program = Program([args.bench], content, args.out, "bench",
                      {"TOLVANNE_DIALOG_TRACE": "1", "TOLVANNE_CLOCK_STEP_MS": "335",
                       "TOLVANNE_ESCAPE_AFTER_FRAMES": "5"})
    try:
        program.wait_for("the dialog", lambda: "dialog: shown:" in program.stderr())
        program.wait_for("the dialog's window", lambda: view_of(program, "設定"))
        # Focus starts on ウィンドウ; Tab goes to the next group, then to OK. The keyboard
        # is new to the seat: the first wait lets GTK take it; the key after Space lets
        # its release through before the keyboard goes.
        subprocess.run(["wtype", "-s", "800", "-k", "Tab", "-s", "150", "-k", "Tab", "-s", "150",
                        "-k", "space", "-s", "300", "-k", "Shift_L", "-s", "300"],
                       check=True, timeout=WAIT_S)
        expect_clean_end(program, program.wait_exit())
        check("dialog: ended: 1" in program.stderr(), "OK did not end the dialog with 1\n%s"
              % program.stderr())
    finally:
        program.stop()


def case_batch_windowed(args):
    program = Program([args.batch, "--validate"], args.data, args.out, "batch", {})
    try:
        expect_validation(program, program.wait_exit())
        check("(windowed, anti-aliasing on)" in program.stdout(), program.stdout())
    finally:
        program.stop()


def case_batch_no_aa(args):
    program = Program([args.batch, "--validate", "--no-aa"], args.data, args.out, "batch", {})
    try:
        expect_validation(program, program.wait_exit())
        check("0 samples (windowed, anti-aliasing off)" in program.stdout(), program.stdout())
    finally:
        program.stop()


def case_batch_fullscreen(args):
    """On a 1920 x 1080 output: the batch header says the mode is kept, and the screen
    shows the picture in the middle, 1440 x 1080, with black bars beside it."""
    program = Program([args.batch, "--validate", "--fullscreen"], args.data, args.out, "batch",
                      {})
    try:
        expect_validation(program, program.wait_exit())
        check("full screen: the display keeps its 1920 x 1080 mode (Wayland)" in program.stdout(),
              program.stdout())
    finally:
        program.stop()

    capture = os.path.join(args.out, "capture")
    program = Program([args.bench], args.data, args.out, "bench",
                      {"TOLVANNE_DIALOG": "ok", "TOLVANNE_DIALOG_CHOOSE": "fullscreen",
                       "TOLVANNE_CLOCK_STEP_MS": "335", "TOLVANNE_CAPTURE": capture,
                       "TOLVANNE_CAPTURE_FRAMES": ",".join(str(n) for n in range(3, 98, 3))})
    try:
        def covering():
            view = view_of(program, MAIN_TITLE)
            return (view and view.get("fullscreen_mode") == 1
                    and (view["rect"]["width"], view["rect"]["height"]) == (1920, 1080))

        # Sway marks the window full screen before it gives it the output's size.
        program.wait_for("a window covering the 1920 x 1080 output, with frames drawn",
                         lambda: os.path.exists(os.path.join(capture, "frame-000003.png"))
                         and covering())
        # Two more captures: frames presented at the output's size (past the fade-in:
        # frames 4 to 98 of a pass).
        drawn = len(os.listdir(capture))
        program.wait_for("frames at the output's size",
                         lambda: len(os.listdir(capture)) >= drawn + 2)
        screen = os.path.join(args.out, "screen.png")
        subprocess.run(["grim", screen], check=True, timeout=WAIT_S)
        program.process.send_signal(signal.SIGTERM)
        expect_clean_end(program, program.wait_exit())
    finally:
        program.stop()
    width, height, data = read_rgb(screen)
    check((width, height) == (1920, 1080), "the screen is %d x %d" % (width, height))
    for name, box in (("left bar", (0, 0, 236, 1080)), ("right bar", (1684, 0, 1920, 1080))):
        _, _, brightest = luma_stats(width, data, *box)
        check(brightest < 8, "the %s is not black (luma up to %.0f)" % (name, brightest))
    mean, deviation, _ = luma_stats(width, data, 244, 4, 1676, 1076)
    check(mean > 25 and deviation > 20,
          "the picture in the middle is empty (mean luma %.1f, deviation %.1f)" % (mean, deviation))


def case_close_request(args):
    """The compositor asks the window to close (swaymsg kill): the run ends as after Esc."""
    capture = os.path.join(args.out, "capture")
    program = Program([args.bench], args.data, args.out, "bench",
                      {"TOLVANNE_DIALOG": "ok", "TOLVANNE_CLOCK_STEP_MS": "335",
                       "TOLVANNE_CAPTURE": capture, "TOLVANNE_CAPTURE_FRAMES": "2"})
    try:
        program.wait_for("a window with frames drawn",
                         lambda: os.path.exists(os.path.join(capture, "frame-000002.png"))
                         and view_of(program, MAIN_TITLE))
        result = subprocess.run(["swaymsg", "[pid=%d] kill" % program.process.pid],
                                capture_output=True, text=True, timeout=WAIT_S)
        check(result.returncode == 0, "swaymsg kill failed: %s" % result.stdout)
        expect_clean_end(program, program.wait_exit())
    finally:
        program.stop()


# Cases under weston -------------------------------------------------------------------

def case_weston_falls_back_to_x11(args):
    """No seat, but an X server: both programs run on X11 and say so."""
    check(os.environ.get("DISPLAY"), "no DISPLAY: run on an X server too (run_on_xvfb.py)")
    for name, environment in (("default", {}), ("asked", {"SDL_VIDEODRIVER": "wayland"})):
        program = Program([args.batch, "--validate"], args.data, args.out, "batch-" + name,
                          environment)
        try:
            expect_validation(program, program.wait_exit())
            check("offers no input seat; using X11" in program.stderr(), program.stderr())
        finally:
            program.stop()
    program = Program([args.bench], args.data, args.out, "bench",
                      {"SDL_VIDEODRIVER": "wayland", "TOLVANNE_DIALOG": "ok",
                       "TOLVANNE_ESCAPE_AFTER_FRAMES": "3"})
    try:
        expect_clean_end(program, program.wait_exit())
        check("using X11" in program.stderr(), program.stderr())
    finally:
        program.stop()


def case_weston_without_x11(args):
    """No seat and no X server: one line naming the cause, then the start-up failure."""
    check(not os.environ.get("DISPLAY"), "DISPLAY is set")
    runs = (("bench", [args.bench], {"TOLVANNE_DIALOG": "ok"}),
            ("bench-wayland", [args.bench], {"TOLVANNE_DIALOG": "ok",
                                             "SDL_VIDEODRIVER": "wayland"}),
            ("batch", [args.batch, "--frames", "3"], {}))
    for name, command, environment in runs:
        program = Program(command, args.data, args.out, name, environment)
        try:
            code = program.wait_exit()
            err = program.stderr()
            check(code == 1, "%s: exit %s (a crash is 128 + its signal)\n%s" % (name, code, err))
            cause = [line for line in err.splitlines() if "offers no input seat (wl_seat)" in line]
            check(len(cause) == 1, "%s: expected one line naming the missing seat\n%s"
                  % (name, err))
            check("Error!!: 初期化に失敗しました" in err, "%s: no start-up failure\n%s" % (name, err))
        finally:
            program.stop()


CASES = {
    "dialog-by-test-controls": (case_dialog_by_test_controls, ["swaymsg"]),
    "gtk-dialog": (case_gtk_dialog, ["swaymsg", "wtype"]),
    "batch-windowed": (case_batch_windowed, []),
    "batch-no-aa": (case_batch_no_aa, []),
    "batch-fullscreen": (case_batch_fullscreen, ["swaymsg", "grim", "convert"]),
    "close-request": (case_close_request, ["swaymsg"]),
    "weston-falls-back-to-x11": (case_weston_falls_back_to_x11, []),
    "weston-without-x11": (case_weston_without_x11, []),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--bench", required=True)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--data", required=True, help="the build's data folder")
    parser.add_argument("--content-writer", required=True,
                        help="program that writes the smallest content into a folder")
    parser.add_argument("--out", help="folder for the programs' output (default: temporary)")
    args = parser.parse_args()
    case, tools = CASES[args.case]
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print("SKIP %s: missing %s (scripts/setup.sh installs it)" % (args.case, " ".join(missing)))
        return SKIP
    if not os.environ.get("WAYLAND_DISPLAY"):
        print("no WAYLAND_DISPLAY: run on a compositor (tests/support/run_on_sway.py)")
        return 1
    args.bench = os.path.abspath(args.bench)
    args.batch = os.path.abspath(args.batch)
    args.out = os.path.abspath(args.out or tempfile.mkdtemp(prefix="tolvanne-wayland-"))
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    try:
        case(args)
    except Failure as failure:
        print("FAIL %s: %s" % (args.case, failure))
        return 1
    print("PASS %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
