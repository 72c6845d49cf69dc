#!/usr/bin/env python3
"""Instructions per frame of the benchmark's own code against the graphics driver's.

Runs build/perf/tolvanne-perf-frame-cost (the real start-up, frames and release on the
default content and the virtual clock) under valgrind's callgrind with Mesa's no-op
driver (GALLIUM_NOOP=1: the driver's CPU side runs, no pixels are drawn; lavapipe takes it
too), collecting inside renderFrame only, and prints one line per figure:

  our code           instructions executed in the executable itself
  C/C++ runtime      libc, libm, libstdc++ and libgcc when called from the executable
  our code + runtime what the limit (--limit) holds
  driver             Mesa (GL, or lavapipe and the Vulkan loader) and the window system
                     (EGL, SDL), all they do when called
  ratio              (our code + runtime) / driver
  API calls          GL or Vulkan calls per frame; on Vulkan also the pipelines that the
                     frames made (none: start-up made them all)

Instruction counts are deterministic on a shared machine, unlike times.

  perf/frame_cost.py [--build DIR] [--api gl|vulkan] [--frames N] [--step-ms MS]
                     [--limit N] [--top N] [--keep FILE] [--read FILE]

--step-ms MS is the virtual clock's step a frame (default 113: 300 frames cover a whole
pass; a smaller step is closer to a fast run, where less changes from frame to frame).

On Vulkan lavapipe draws (it has no no-op mode), at 160 x 120 and in threads of its own
that are not collected: the driver's figure is what it does on the benchmark's thread.

--limit N fails (exit status 1) when our code + runtime exceeds N instructions a frame,
or when a frame after the first allocates from the heap.
--keep FILE keeps callgrind's output (for callgrind_annotate); --read FILE counts such a
file instead of running.
--top N lists the N largest items: our functions by self cost, runtime functions by the
inclusive cost of our calls to them.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

RUNTIME = re.compile(r"/(libc|libm|libstdc\+\+|libgcc_s|libmvec)[.-][^/]*$|/ld-linux[^/]*$")


class Profile:
    """Self costs by (object, function) and call arcs with their inclusive costs."""

    def __init__(self):
        self.self_cost = collections.Counter()  # (object, function) -> Ir
        self.arcs = collections.Counter()  # (caller key, callee key) -> inclusive Ir
        self.arc_calls = collections.Counter()  # (caller key, callee key) -> calls
        self.function_objects = collections.defaultdict(set)  # function -> objects
        self.totals = 0
        self.command = ""


def read_callgrind(path):
    """Parses a callgrind output file (name compression, one event: Ir)."""
    profile = Profile()
    names = {"ob": {}, "fl": {}, "fn": {}}

    def name(kind, text):
        match = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not match:
            return text
        if match.group(2) is not None:
            names[kind][match.group(1)] = match.group(2)
        return names[kind][match.group(1)]

    current_object = current_function = None
    call_object = call_function = None
    pending_calls = 0
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                caller = (current_object, current_function)
                if pending_calls:
                    callee = (call_object or current_object, call_function)
                    profile.arcs[caller, callee] += cost
                    profile.arc_calls[caller, callee] += pending_calls
                    pending_calls = 0
                    call_object = None
                else:
                    profile.self_cost[caller] += cost
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                current_object = name("ob", value)
            elif key in ("fl", "fi", "fe", "cfi", "cfl", "jfi"):
                name("fl", value)
            elif key == "fn":
                current_function = name("fn", value)
                profile.function_objects[current_function].add(current_object)
            elif key == "cob":
                call_object = name("ob", value)
            elif key == "cfn":
                call_function = name("fn", value)
            elif key == "jfn":
                name("fn", value)
            elif key == "calls":
                pending_calls = int(value.split()[0])
            elif line.startswith("cmd:"):
                profile.command = line[4:].strip()
            elif line.startswith("totals:"):
                profile.totals = int(line.split()[1])
    # A callee's object is the one its own records name, where that is unambiguous.
    fixed = collections.Counter()
    fixed_calls = collections.Counter()
    for (caller, callee), cost in profile.arcs.items():
        objects = profile.function_objects.get(callee[1], set())
        if len(objects) == 1:
            callee = (next(iter(objects)), callee[1])
        fixed[caller, callee] += cost
    for (caller, callee), calls in profile.arc_calls.items():
        objects = profile.function_objects.get(callee[1], set())
        if len(objects) == 1:
            callee = (next(iter(objects)), callee[1])
        fixed_calls[caller, callee] += calls
    profile.arcs = fixed
    profile.arc_calls = fixed_calls
    return profile


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--api", choices=["gl", "vulkan"], default="gl")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--step-ms", type=int, default=113)
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--top", type=int, default=0)
    parser.add_argument("--keep", default="")
    parser.add_argument("--read", default="", help="count a kept callgrind file instead of running")
    options = parser.parse_args()

    if options.read:
        profile = read_callgrind(options.read)
        program = profile.command.split()[0]
        gl_calls = allocations = pipelines = None
    else:
        program = os.path.realpath(os.path.join(options.build, "perf", "tolvanne-perf-frame-cost"))
        if not os.access(program, os.X_OK):
            sys.exit(f"frame cost: no {program}; build the release preset first")
        environment = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
        if options.api == "gl":
            environment["GALLIUM_NOOP"] = "1"
        # lavapipe has no no-op mode: it draws, in threads of its own (not collected).
        with tempfile.TemporaryDirectory() as scratch:
            output = options.keep or os.path.join(scratch, "callgrind.out")
            command = ["valgrind", "--tool=callgrind", "--toggle-collect=renderFrame*",
                       f"--callgrind-out-file={output}", program, "--frames", str(options.frames),
                       "--step-ms", str(options.step_ms), "--api", options.api]
            if options.api == "vulkan":
                # Pixels are the driver's work, and ours does not depend on their number.
                command += ["--size", "160x120"]
            run = subprocess.run(command, env=environment, capture_output=True, text=True,
                                 timeout=600)
            if run.returncode != 0:
                sys.stderr.write(run.stderr[-4000:])
                sys.exit(f"frame cost: the run failed with status {run.returncode}")
            profile = read_callgrind(output)
        gl_calls = re.search(r"((?:GL|Vulkan) calls per frame): ([\d.]+)", run.stdout)
        pipelines = re.search(r"pipelines made during the frames: (\d+)", run.stdout)
        allocations = re.search(r"allocations per frame after the first: ([\d.]+)", run.stdout)

    def ours(key):
        return key[0] == program

    # The functions on the stack when collection begins (main and what calls it): their
    # calls hold renderFrame's whole cost and are left out.
    frame_function = [callee for (_, callee) in profile.arcs if callee[1].startswith("renderFrame(")]
    outer = set()
    waiting = list(frame_function)
    while waiting:
        function = waiting.pop()
        for caller, callee in profile.arcs:
            if callee == function and caller not in outer:
                outer.add(caller)
                waiting.append(caller)
    frames = sum(calls for (caller, callee), calls in profile.arc_calls.items()
                 if callee in frame_function and caller in outer) or options.frames
    own = sum(cost for key, cost in profile.self_cost.items() if ours(key))
    runtime = driver = callbacks = 0
    for (caller, callee), cost in profile.arcs.items():
        if caller in outer or callee in outer:
            continue
        if ours(caller) and not ours(callee):
            if callee[0] and RUNTIME.search(callee[0]):
                runtime += cost
            else:
                driver += cost
        elif ours(callee) and not ours(caller) and caller[0] is not None:
            callbacks += cost  # our code run inside a library call: counted as ours
    driver -= callbacks

    def line(label, value):
        print(f"frame cost: {label}: {value}")

    line("frames measured (GALLIUM_NOOP=1, callgrind, renderFrame only)" if options.api == "gl"
         else "frames measured (lavapipe at 160 x 120, callgrind, renderFrame only)", frames)
    line("our code (executable), instructions per frame", round(own / frames))
    line("C/C++ runtime called from it (libc, libm, libstdc++), instructions per frame",
         round(runtime / frames))
    line("our code + runtime, instructions per frame", round((own + runtime) / frames))
    driver_name = ("Vulkan driver, loader and window system (Mesa lavapipe, SDL)"
                   if options.api == "vulkan" else "GL driver and window system (Mesa, EGL, SDL)")
    line(f"{driver_name}, instructions per frame", round(driver / frames))
    line("ratio ours / driver", f"{(own + runtime) / driver:.2f}" if driver else "n/a")
    if gl_calls:
        line(gl_calls.group(1), gl_calls.group(2))
    if pipelines and options.api == "vulkan":
        line("pipelines made during the frames (all are made at start-up)", pipelines.group(1))
    if allocations:
        line("C++ heap allocations per frame (after the first frame)", allocations.group(1))
    if options.top:
        # Our functions by self cost; runtime functions by what our calls to them cost.
        mine = collections.Counter({key: cost for key, cost in profile.self_cost.items()
                                    if ours(key)})
        for (caller, callee), cost in profile.arcs.items():
            if ours(caller) and caller not in outer and callee[0] and RUNTIME.search(callee[0]):
                mine[callee] += cost
        for (obj, function), cost in mine.most_common(options.top):
            print(f"  {round(cost / frames):>8}  {function}  [{os.path.basename(obj)}]")
    failed = False
    if options.limit and own + runtime > options.limit * frames:
        print(f"frame cost: FAILED: {round((own + runtime) / frames)} instructions per frame "
              f"in our code exceed the limit of {options.limit}")
        failed = True
    if options.limit and allocations and float(allocations.group(1)) > 0:
        print("frame cost: FAILED: frames allocate from the heap")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
