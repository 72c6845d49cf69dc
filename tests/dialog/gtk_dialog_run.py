#!/usr/bin/env python3
"""The real program's settings dialog, shown by GTK on a bare X server and driven
with xdotool the way a user would: clicks on the controls, Enter and Esc, and Esc held
down to end the run that OK starts.

Run on a bare X server (no window manager), one case per run:
  tests/support/run_on_xvfb.py 1024x768x24 gtk_dialog_run.py --case NAME --program BENCH \
      --content-writer WRITER [--out DIR] [--screenshot PNG]

The widgets' state is read from the dialog's trace (TOLVANNE_DIALOG_TRACE=1), which
the GTK backend takes from the widgets themselves; positions and sizes come from the X
server (xwininfo). Whether the run got its anti-aliasing is read from Mesa's gallium
trace: the multisampled back buffer is a resource with more than one sample.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DIALOG_TITLE = "設定"
MAIN_TITLE = "べんちまーく"
FRAME_LEFT, FRAME_TOP = 3, 22  # the dialog's frame and caption
OUTER_WIDTH, OUTER_HEIGHT = 336, 390
CLIENT_WIDTH, CLIENT_HEIGHT = 330, 365

# Where a click lands on each control, in client coordinates: on the text of a radio
# button, in the middle of a push button.
CONTROLS = {
    "ウィンドウ": (15 + 40, 275 + 6),
    "フルスクリーン": (15 + 40, 295 + 6),
    "アンチエイリアス有り": (178 + 40, 275 + 6),
    "アンチエイリアス無し": (178 + 40, 295 + 6),
    "OK": (CLIENT_WIDTH - 130 + 30, CLIENT_HEIGHT - 25 + 10),
    "Cancel": (CLIENT_WIDTH - 65 + 30, CLIENT_HEIGHT - 25 + 10),
}

WAIT_S = 30  # any single wait; a healthy run needs a fraction of it


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_tool(*command, timeout=WAIT_S):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout


def window_geometry(window):
    _, text = run_tool("xwininfo", "-id", window)
    values = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        match = re.search(r"^\s*%s:\s+(-?\d+)" % re.escape(key), text, re.M)
        check(match, "xwininfo gave no %s for window %s:\n%s" % (key, window, text))
        values[key] = int(match.group(1))
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"])


def find_window(title):
    """Visible windows whose name matches `title`, right now."""
    code, text = run_tool("xdotool", "search", "--onlyvisible", "--name", title)
    return text.split() if code == 0 else []


def find_program_window(pid, title):
    """The process's visible windows whose name contains `title`. Searching by name
    misses SDL's windows: in a UTF-8 locale their WM_NAME is a UTF8_STRING, which
    xdotool's name search does not decode; getwindowname does."""
    code, text = run_tool("xdotool", "search", "--onlyvisible", "--pid", str(pid))
    found = []
    for window in text.split() if code == 0 else []:
        _, name = run_tool("xdotool", "getwindowname", window)
        if title in name:
            found.append(window)
    return found


class Program:
    def __init__(self, program, out_dir, content_dir, environment):
        self.out_dir = out_dir
        self.stderr_path = os.path.join(out_dir, "stderr.txt")
        env = dict(os.environ)
        for name in ("SDL_VIDEODRIVER", "TOLVANNE_DIALOG", "TOLVANNE_DIALOG_CHOOSE",
                     "TOLVANNE_ESCAPE_AFTER_FRAMES", "TOLVANNE_MULTISAMPLE_MAX", "GALLIUM_TRACE"):
            env.pop(name, None)
        env.update({"SDL_AUDIODRIVER": "dummy", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "TOLVANNE_DIALOG_TRACE": "1", "TOLVANNE_CLOCK_STEP_MS": "335"})
        env.update(environment)
        # Under X the GL driver is unloaded with the display, at times before LeakSanitizer
        # looks, and what it kept cannot be told from a leak: the headless runs check leaks.
        asan = env.get("ASAN_OPTIONS")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        self.stderr_file = open(self.stderr_path, "w")
        self.process = subprocess.Popen([program], cwd=content_dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr_file)

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def trace(self):
        return [line for line in self.stderr().splitlines() if line.startswith("dialog: ")]

    def wait_for(self, what, predicate):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            result = predicate()
            if result:
                return result
            # A box would wait for a click that never comes.
            check("Error!!" not in self.stderr(),
                  "an error box was shown while waiting for %s\n%s" % (what, self.stderr()))
            if self.process.poll() is not None:
                result = predicate()
                if result:
                    return result
                raise Failure("the program ended (exit %s) while waiting for %s\n%s"
                              % (self.process.returncode, what, self.stderr()))
            time.sleep(0.05)
        raise Failure("timed out waiting for %s\n%s" % (what, self.stderr()))

    def wait_for_trace(self, prefix, count=1):
        def seen():
            lines = [line for line in self.trace() if line.startswith(prefix)]
            return lines[count - 1] if len(lines) >= count else None
        return self.wait_for("'%s'" % prefix, seen)

    def wait_exit(self):
        self.wait_for("the program's end", lambda: self.process.poll() is not None)
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr_file.close()


def parse_state(line):
    """'dialog: EVENT: A=checked B=unchecked,disabled OK' -> {name: (checked, disabled)}"""
    state = {}
    for item in line.split(": ", 2)[2].split(" "):
        name, _, flags = item.partition("=")
        flags = flags.split(",") if flags else []
        state[name] = ("checked" in flags, "disabled" in flags)
    return state


def expect_state(line, expected):
    state = parse_state(line)
    for name, value in expected.items():
        check(state.get(name) == value,
              "%s: expected (checked, disabled) = %s, the widgets show %s\n%s"
              % (name, value, state.get(name), line))


class Dialog:
    def __init__(self, program):
        self.program = program
        self.shown = program.wait_for_trace("dialog: shown:")
        windows = program.wait_for("the dialog window", lambda: find_window("^%s$" % DIALOG_TITLE))
        check(len(windows) == 1, "expected one dialog window, found %s" % windows)
        self.window = windows[0]
        self.x, self.y, self.width, self.height = window_geometry(self.window)

    def click(self, name, traced=True):
        before = len([line for line in self.program.trace()
                      if line.startswith("dialog: click %s:" % name)])
        cx, cy = CONTROLS[name]
        x, y = self.x + FRAME_LEFT + cx, self.y + FRAME_TOP + cy
        run_tool("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        if traced:
            return self.program.wait_for_trace("dialog: click %s:" % name, before + 1)
        return None

    def screenshot(self, path):
        code, _ = run_tool("import", "-window", self.window, path)
        check(code == 0 and os.path.exists(path), "import could not take a screenshot")


def expect_no_main_window_until_exit(program):
    deadline = time.monotonic() + WAIT_S
    while program.process.poll() is None and time.monotonic() < deadline:
        check(not find_program_window(program.process.pid, MAIN_TITLE),
              "a main window appeared after Cancel")
        time.sleep(0.05)
    return program.wait_exit()


def end_run_with_escape(program, window):
    """Holds Esc down on the main window until the program ends, as a user would."""
    run_tool("xdotool", "windowfocus", "--sync", window)
    run_tool("xdotool", "keydown", "Escape")
    try:
        return program.wait_exit()
    finally:
        run_tool("xdotool", "keyup", "Escape")


def main_window(program):
    windows = program.wait_for("the main window",
                               lambda: find_program_window(program.process.pid, MAIN_TITLE))
    return windows[0], window_geometry(windows[0])


def multisampled_resources(trace_path):
    check(os.path.exists(trace_path), "no gallium trace was written (is the driver Mesa's?)")
    counts = []
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            counts += [int(n) for n in re.findall(r"nr_samples'><uint>(\d+)<", line)]
    check(counts, "the gallium trace holds no resources")
    return [n for n in counts if n > 1]


def expect_clean_end(program, code):
    check(code == 1, "exit code %s, expected 1\n%s" % (code, program.stderr()))
    check("Error!!" not in program.stderr(), "an error box was shown\n%s" % program.stderr())


DEFAULTS = {"ウィンドウ": (True, False), "フルスクリーン": (False, False),
            "アンチエイリアス有り": (True, False), "アンチエイリアス無し": (False, False)}


def case_defaults_cancel(program_path, out_dir, content_dir, screenshot):
    """Defaults checked, centred at (344, 189) on 1024 x 768, Enter and Esc do nothing,
    Cancel ends the program with no main window."""
    program = Program(program_path, out_dir, content_dir, {})
    try:
        dialog = Dialog(program)
        expect_state(dialog.shown, DEFAULTS)
        check((dialog.x, dialog.y) == (344, 189),
              "the dialog's outer top-left is (%d, %d)" % (dialog.x, dialog.y))
        check((dialog.width, dialog.height) == (OUTER_WIDTH, OUTER_HEIGHT),
              "the dialog is %d x %d" % (dialog.width, dialog.height))
        dialog.screenshot(os.path.join(out_dir, "settings-dialog.png"))
        if screenshot:
            shutil.copyfile(os.path.join(out_dir, "settings-dialog.png"), screenshot)

        run_tool("xdotool", "windowfocus", "--sync", dialog.window)
        run_tool("xdotool", "key", "Return")
        expect_state(program.wait_for_trace("dialog: key Return:"), DEFAULTS)
        run_tool("xdotool", "key", "Escape")
        expect_state(program.wait_for_trace("dialog: key Escape:"), DEFAULTS)
        check(program.process.poll() is None, "Enter or Esc ended the program")
        check(find_window("^%s$" % DIALOG_TITLE) == [dialog.window],
              "Enter or Esc closed the dialog")

        dialog.click("Cancel", traced=False)
        code = expect_no_main_window_until_exit(program)
        expect_clean_end(program, code)
        check("dialog: ended: 2" in program.trace(), "the dialog did not end with 2")
    finally:
        program.stop()


def case_ok_windowed(program_path, out_dir, content_dir, _):
    """OK with the defaults: an 800 x 600 window, centred, with a multisampled back buffer."""
    trace = os.path.join(out_dir, "gallium.xml")
    program = Program(program_path, out_dir, content_dir, {"GALLIUM_TRACE": trace})
    try:
        dialog = Dialog(program)
        expect_state(dialog.shown, DEFAULTS)
        dialog.click("OK", traced=False)
        window, (x, y, width, height) = main_window(program)
        # Centred by its outer size 810 x 629; the client sits inside the frame.
        check((width, height) == (800, 600), "the main window is %d x %d" % (width, height))
        check((x, y) == ((1024 - 810) // 2 + 5, (768 - 629) // 2 + 24),
              "the main window's client area is at (%d, %d), not a centred window's" % (x, y))
        expect_clean_end(program, end_run_with_escape(program, window))
        check(multisampled_resources(trace), "the run drew without multisampling")
    finally:
        program.stop()


def case_fullscreen_aa_off(program_path, out_dir, content_dir, _):
    """On an 800 x 600 screen: フルスクリーン and アンチエイリアス無し, then OK: the run
    covers the screen and draws without multisampling."""
    trace = os.path.join(out_dir, "gallium.xml")
    program = Program(program_path, out_dir, content_dir, {"GALLIUM_TRACE": trace})
    try:
        dialog = Dialog(program)
        check((dialog.x, dialog.y) == ((800 - 336) // 2, (600 - 390) // 2),
              "the dialog's outer top-left is (%d, %d)" % (dialog.x, dialog.y))
        expect_state(dialog.click("フルスクリーン"),
                     {"ウィンドウ": (False, False), "フルスクリーン": (True, False)})
        expect_state(dialog.click("アンチエイリアス無し"),
                     {"アンチエイリアス有り": (False, False), "アンチエイリアス無し": (True, False)})
        dialog.click("OK", traced=False)
        window, geometry = main_window(program)
        check(geometry == (0, 0, 800, 600), "the main window is at %s, not full screen"
              % (geometry,))
        expect_clean_end(program, end_run_with_escape(program, window))
        check("dialog: ended: 1" in program.trace(), "the dialog did not end with 1")
        samples = multisampled_resources(trace)
        check(not samples, "the run drew with multisampling (%s samples)" % samples)
    finally:
        program.stop()


def case_no_multisample(program_path, out_dir, content_dir, _):
    """An adapter without multisampling: both anti-aliasing radios insensitive, the
    first still checked, and clicks on them change nothing."""
    program = Program(program_path, out_dir, content_dir, {"TOLVANNE_MULTISAMPLE_MAX": "0"})
    try:
        dialog = Dialog(program)
        disabled = {"アンチエイリアス有り": (True, True), "アンチエイリアス無し": (False, True)}
        expect_state(dialog.shown, disabled)
        dialog.click("アンチエイリアス無し", traced=False)
        # The next traced click comes after the one on the insensitive radio.
        expect_state(dialog.click("フルスクリーン"), disabled)
        dialog.click("Cancel", traced=False)
        expect_clean_end(program, program.wait_exit())
    finally:
        program.stop()


def case_answered_without_toolkit(program_path, out_dir, content_dir, _):
    """TOLVANNE_DIALOG answers the dialog even where GTK could show it."""
    program = Program(program_path, out_dir, content_dir, {"TOLVANNE_DIALOG": "cancel"})
    try:
        deadline = time.monotonic() + WAIT_S
        while program.process.poll() is None and time.monotonic() < deadline:
            check(not find_window("^%s$" % DIALOG_TITLE), "the dialog was shown")
            time.sleep(0.05)
        expect_clean_end(program, program.wait_exit())
        check(not program.trace(), "the GTK dialog ran:\n%s" % program.stderr())
    finally:
        program.stop()


CASES = {
    "answered-without-toolkit": case_answered_without_toolkit,
    "defaults-cancel": case_defaults_cancel,
    "ok-windowed": case_ok_windowed,
    "fullscreen-aa-off": case_fullscreen_aa_off,
    "no-multisample": case_no_multisample,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", help="folder for the program's output (default: temporary)")
    parser.add_argument("--content-writer", required=True,
                        help="program that writes the content to run with into a folder")
    parser.add_argument("--screenshot", help="also copy the dialog's screenshot here")
    args = parser.parse_args()
    for tool in ("xdotool", "xwininfo", "import"):
        if not shutil.which(tool):
            print("missing tool: %s (scripts/setup.sh installs it)" % tool)
            return 1
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run on an X server (tests/support/run_on_xvfb.py)")
        return 1
    out_dir = args.out or tempfile.mkdtemp(prefix="tolvanne-dialog-")
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    os.makedirs(out_dir)
    try:
        content_dir = os.path.join(out_dir, "content")
        subprocess.run([args.content_writer, content_dir], check=True, timeout=WAIT_S)
        CASES[args.case](os.path.abspath(args.program), out_dir, content_dir, args.screenshot)
    except Failure as failure:
        print("FAIL %s: %s" % (args.case, failure))
        return 1
    print("PASS %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
