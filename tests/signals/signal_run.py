#!/usr/bin/env python3
"""SIGINT and SIGTERM at every stage of the real program and the batch runner: each
must end the process within the time limit (2 s), leave no process of its group
behind, and end as that stage says:

  the program: the GTK dialog as Cancel, an error box as OK, start-up and the frame
  loop as the close box does; exit status 1.
  the batch runner: start-up and the frame loop end the run, whose complete passes
  are still written and marked interrupted; exit status 130 or 143.
  both: a second signal ends the process at once, by that signal.

One case and one signal per run:
  signal_run.py --case NAME --signal INT|TERM --bench BENCH --batch BATCH \\
      --content-writer WRITER --out DIR
Cases with a dialog or a box run on a display server (tests/support/run_on_xvfb.py or
run_on_sway.py); the others run headless.

Start-up is held at a known point: SDL's disk audio driver writes the sound to a named
pipe, and opening the sound device (after the window and the graphics device exist;
the batch runner first tries a sound device before it starts up) waits for the pipe's
reader until the test opens it, then reads it empty while the run goes on.
TOLVANNE_SIGNAL_EXIT_LIMIT_S sets another time limit (sanitizer builds).
"""

import argparse
import glob
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

WAIT_S = 60  # waits for a stage; a healthy run needs a fraction of it
SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def exit_limit():
    return float(os.environ.get("TOLVANNE_SIGNAL_EXIT_LIMIT_S", "2"))


class Run:
    """A program in a process group of its own, its standard output and error in files."""

    def __init__(self, command, workdir, out_dir, environment):
        self.out_path = os.path.join(out_dir, "stdout.txt")
        self.err_path = os.path.join(out_dir, "stderr.txt")
        env = dict(os.environ)
        for name in ("SDL_VIDEODRIVER", "TOLVANNE_DIALOG", "TOLVANNE_DIALOG_CHOOSE",
                     "TOLVANNE_ESCAPE_AFTER_FRAMES", "TOLVANNE_CAPTURE", "TOLVANNE_CAPTURE_FRAMES",
                     "TOLVANNE_CLOCK_STEP_MS"):
            env.pop(name, None)
        env.update({"SDL_AUDIODRIVER": "dummy", "NO_AT_BRIDGE": "1"})
        if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
            # A display server's GL driver is unloaded with the display, at times before
            # LeakSanitizer looks; the headless runs check leaks.
            asan = env.get("ASAN_OPTIONS")
            env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        else:
            env["SDL_VIDEODRIVER"] = "offscreen"
        env.update(environment)
        self.out_file = open(self.out_path, "w")
        self.err_file = open(self.err_path, "w")
        self.process = subprocess.Popen(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.out_file, stderr=self.err_file,
                                        start_new_session=True)
        self.group = self.process.pid

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, what, predicate):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            if predicate():
                return
            check(self.process.poll() is None, "the program ended (exit %s) while waiting for %s"
                  "\n%s" % (self.process.returncode, what, self.stderr()))
            time.sleep(0.02)
        raise Failure("timed out waiting for %s\n%s" % (what, self.stderr()))

    def send(self, number):
        self.process.send_signal(number)
        return time.monotonic()

    def ends_within_limit(self, since):
        """The exit status, once the program has ended within the limit of `since`."""
        limit = exit_limit()
        try:
            status = self.process.wait(timeout=max(0.0, since + limit - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("still running %.1f s after the signal\n%s" % (limit, self.stderr()))
        took = time.monotonic() - since
        try:
            os.killpg(self.group, 0)
            raise Failure("processes of the program's group are left behind")
        except ProcessLookupError:
            pass
        print("ended %.2f s after the signal, status %d" % (took, status))
        return status

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.group, signal.SIGKILL)
            self.process.wait()
        self.out_file.close()
        self.err_file.close()


def content(args, without=None):
    """The smallest content as loose files."""
    folder = os.path.join(args.out, "content")
    subprocess.run([args.content_writer, folder], check=True, timeout=WAIT_S)
    if without:
        os.remove(os.path.join(folder, without))
    return folder


class SoundHold:
    """Start-up held where it opens the sound device: SDL's disk audio driver writes to a
    named pipe, and opening a pipe to write waits for its reader."""

    def __init__(self, out_dir):
        self.path = os.path.join(out_dir, "sound.fifo")
        os.mkfifo(self.path)
        self.fd = None
        self.stopping = threading.Event()
        self.drain = None

    def environment(self):
        return {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.path}

    def wait(self, run):
        """Until a thread of the program waits for the pipe's reader."""
        def waiting():
            for path in glob.glob("/proc/%d/task/*/wchan" % run.process.pid):
                try:
                    with open(path) as f:
                        if f.read().strip() == "wait_for_partner":
                            return True
                except OSError:
                    pass
            return False

        run.wait_for("start-up to open the sound device", waiting)

    def release(self):
        """Opens the reader and reads everything written, until close."""
        self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)

        def read():
            while not self.stopping.is_set():
                ready, _, _ = select.select([self.fd], [], [], 0.05)
                if ready and not os.read(self.fd, 65536):
                    time.sleep(0.02)  # no writer just now

        self.drain = threading.Thread(target=read, daemon=True)
        self.drain.start()

    def close(self):
        self.stopping.set()
        if self.drain:
            self.drain.join()
        if self.fd is not None:
            os.close(self.fd)


def expect_no_frame(capture):
    check(not os.path.exists(os.path.join(capture, "frame-000001.png")),
          "a frame was drawn: the signal did not end the run before its first frame")


def expect_program_end(run, status):
    check(status == 1, "exit status %s, expected 1\n%s" % (status, run.stderr()))


# The program ----------------------------------------------------------------------------

def case_bench_dialog(args, number):
    """The GTK dialog answers the signal as Cancel: no window, exit 1."""
    folder = content(args)
    capture = os.path.join(args.out, "capture")
    run = Run([args.bench], folder, args.out,
              {"TOLVANNE_DIALOG_TRACE": "1", "TOLVANNE_CAPTURE": capture,
               "TOLVANNE_CAPTURE_FRAMES": "1"})
    try:
        run.wait_for("the dialog", lambda: "dialog: shown:" in run.stderr())
        expect_program_end(run, run.ends_within_limit(run.send(number)))
        check("dialog: ended: 2" in run.stderr(), "the dialog did not end as Cancel\n%s"
              % run.stderr())
        check("Error!!" not in run.stderr(), run.stderr())
        expect_no_frame(capture)
    finally:
        run.stop()


def case_bench_error_box(args, number):
    """The file-open box answers the signal as OK; the start-up failure box that follows
    closes at once; exit 1."""
    folder = content(args, without="Chip.bmp")
    run = Run([args.bench], folder, args.out, {"TOLVANNE_DIALOG": "ok"})
    try:
        run.wait_for("the file-open box", lambda: "Error!!: " in run.stderr())
        time.sleep(0.5)  # the box is on the screen
        expect_program_end(run, run.ends_within_limit(run.send(number)))
        check("Error!!: 初期化に失敗しました" in run.stderr(), run.stderr())
    finally:
        run.stop()


def case_bench_start_up(args, number):
    """A signal during start-up closes the main window as soon as start-up is done:
    no frame is drawn, exit 1."""
    folder = content(args)
    capture = os.path.join(args.out, "capture")
    hold = SoundHold(args.out)
    run = Run([args.bench], folder, args.out,
              dict(hold.environment(), TOLVANNE_DIALOG="ok", TOLVANNE_CAPTURE=capture,
                   TOLVANNE_CAPTURE_FRAMES="1"))
    try:
        hold.wait(run)
        sent = run.send(number)
        time.sleep(0.2)
        check(run.process.poll() is None, "the program ended inside start-up")
        hold.release()
        expect_program_end(run, run.ends_within_limit(sent))
        check("Error!!" not in run.stderr(), run.stderr())
        expect_no_frame(capture)
    finally:
        run.stop()
        hold.close()


def case_bench_frame_loop(args, number):
    """A signal between frames ends the run as the close box does: exit 1."""
    folder = content(args)
    capture = os.path.join(args.out, "capture")
    run = Run([args.bench], folder, args.out,
              {"TOLVANNE_DIALOG": "ok", "TOLVANNE_CLOCK_STEP_MS": "335",
               "TOLVANNE_CAPTURE": capture, "TOLVANNE_CAPTURE_FRAMES": "3"})
    try:
        run.wait_for("frames", lambda: os.path.exists(os.path.join(capture, "frame-000003.png")))
        expect_program_end(run, run.ends_within_limit(run.send(number)))
        check("Error!!" not in run.stderr(), run.stderr())
    finally:
        run.stop()


def second_signal(args, number, command, environment):
    """The first signal waits for start-up; a second ends the process by the signal."""
    folder = content(args)
    hold = SoundHold(args.out)
    run = Run(command, folder, args.out, dict(environment, **hold.environment()))
    try:
        hold.wait(run)
        run.send(number)
        time.sleep(0.3)
        check(run.process.poll() is None, "the first signal ended the program inside start-up")
        status = run.ends_within_limit(run.send(number))
        check(status == -number, "exit status %s, expected the end by signal %d\n%s"
              % (status, number, run.stderr()))
    finally:
        run.stop()
        hold.close()


def case_bench_second_signal(args, number):
    second_signal(args, number, [args.bench], {"TOLVANNE_DIALOG": "ok"})


# The batch runner ---------------------------------------------------------------------

def batch_outputs(args):
    return ["--json", os.path.join(args.out, "run.json"),
            "--frame-times", os.path.join(args.out, "times.csv"),
            "--plot", os.path.join(args.out, "plot.png")]


def expect_batch_interrupted(args, run, status, number, passes):
    name = "SIG" + {signal.SIGINT: "INT", signal.SIGTERM: "TERM"}[number]
    check(status == 128 + number, "exit status %s, expected %d\n%s%s"
          % (status, 128 + number, run.stdout(), run.stderr()))
    check("interrupted by %s" % name in run.stdout(), run.stdout())
    with open(os.path.join(args.out, "run.json")) as f:
        report = json.load(f)
    check(report["ended_by"] == "interrupted" and report["interrupted"] is True
          and report["interrupted_by"] == name,
          "the JSON does not mark the run interrupted: ended_by %s, interrupted %s, by %s"
          % (report["ended_by"], report["interrupted"], report["interrupted_by"]))
    check(report["passes_completed"] >= passes, "%d passes complete, expected at least %d"
          % (report["passes_completed"], passes))
    complete = [p for p in report["passes"] if p["complete"]]
    check(len(complete) == report["passes_completed"], "the complete passes are not all written")
    for output in ("times.csv", "plot.png"):
        check(os.path.getsize(os.path.join(args.out, output)) > 0 or passes == 0,
              "%s was not written" % output)


def case_batch_start_up(args, number):
    folder = content(args)
    hold = SoundHold(args.out)
    run = Run([args.batch] + batch_outputs(args), folder, args.out, hold.environment())
    try:
        hold.wait(run)
        sent = run.send(number)
        time.sleep(0.2)
        check(run.process.poll() is None, "the batch runner ended inside start-up")
        hold.release()
        status = run.ends_within_limit(sent)
        expect_batch_interrupted(args, run, status, number, 0)
    finally:
        run.stop()
        hold.close()


def case_batch_frame_loop(args, number):
    """After a complete pass (11 frames at 3 350 ms a frame): its results are written."""
    folder = content(args)
    capture = os.path.join(args.out, "capture")
    # Without the warm-up, frame 13 is the second pass's second frame.
    run = Run([args.batch, "--passes", "100", "--no-warmup"] + batch_outputs(args), folder,
              args.out,
              {"TOLVANNE_CLOCK_STEP_MS": "3350", "TOLVANNE_CAPTURE": capture,
               "TOLVANNE_CAPTURE_FRAMES": "13"})
    try:
        run.wait_for("a complete pass",
                     lambda: os.path.exists(os.path.join(capture, "frame-000013.png")))
        status = run.ends_within_limit(run.send(number))
        expect_batch_interrupted(args, run, status, number, 1)
    finally:
        run.stop()


def case_batch_second_signal(args, number):
    second_signal(args, number, [args.batch], {})


CASES = {
    "bench-dialog": case_bench_dialog,
    "bench-error-box": case_bench_error_box,
    "bench-start-up": case_bench_start_up,
    "bench-frame-loop": case_bench_frame_loop,
    "bench-second-signal": case_bench_second_signal,
    "batch-start-up": case_batch_start_up,
    "batch-frame-loop": case_batch_frame_loop,
    "batch-second-signal": case_batch_second_signal,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--signal", required=True, choices=sorted(SIGNALS))
    parser.add_argument("--bench", required=True)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--content-writer", required=True)
    parser.add_argument("--out", help="folder for the program's output (default: temporary)")
    args = parser.parse_args()
    args.bench = os.path.abspath(args.bench)
    args.batch = os.path.abspath(args.batch)
    args.out = os.path.abspath(args.out or tempfile.mkdtemp(prefix="tolvanne-signal-"))
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    name = "%s SIG%s" % (args.case, args.signal)
    try:
        CASES[args.case](args, SIGNALS[args.signal])
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    print("PASS %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
