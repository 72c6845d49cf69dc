#!/usr/bin/env python3
"""The test harness profile (packaging/pts/) run through the offline copy of the
harness: the build is installed into a scratch prefix (cmake --install, relocated),
the profile installs and runs tolvanne-batch from there for one pass on the virtual
clock, off-screen, and the saved result must hold the score, the 99th percentile frame
time and the frame-time graph.

  pts_profile_test.py --build-dir BUILD --profile DIR --harness DIR

TOLVANNE_PTS_DIR in the environment overrides --harness. Without the harness the test is
skipped (exit status 77) with a message.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIPPED = 77
CLOCK_STEP_MS = 500  # a pass is 1 + ceil(33 500 / 500) = 68 frames
PASS_FRAMES = 68
PASS_SCORE = PASS_FRAMES * 100000 // 33500


def fail(message):
    print("FAILED: " + message)
    return 1


def results_of(composite):
    found = []
    for result in ElementTree.parse(composite).getroot().findall("Result"):
        found.append({
            "description": result.findtext("Description") or "",
            "scale": result.findtext("Scale") or "",
            "proportion": result.findtext("Proportion") or "",
            "format": result.findtext("DisplayFormat") or "",
            "value": result.findtext("Data/Entry/Value") or "",
        })
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--profile", required=True)
    parser.add_argument("--harness", required=True)
    args = parser.parse_args()
    harness = os.environ.get("TOLVANNE_PTS_DIR") or args.harness
    run_profile = os.path.join(harness, "run-profile")
    if not os.access(run_profile, os.X_OK):
        print(f"skipped: no test harness at {harness} (set TOLVANNE_PTS_DIR to its folder)")
        return SKIPPED

    scratch = tempfile.mkdtemp(prefix="tolvanne-pts-")
    os.chmod(scratch, 0o755)  # the harness runs as nobody when started by root
    home = None
    try:
        prefix = os.path.join(scratch, "prefix")
        installed = subprocess.run(["cmake", "--install", args.build_dir, "--prefix", prefix],
                                   capture_output=True, text=True, timeout=300, check=False)
        if installed.returncode != 0:
            return fail("cmake --install: " + installed.stdout + installed.stderr)

        env = dict(os.environ, TMPDIR=scratch, FORCE_TIMES_TO_RUN="1",
                   PRESET_OPTIONS="tolvanne-bench.display=Off-Screen;tolvanne-bench.aa=Off;"
                                  "tolvanne-bench.api=Vulkan")
        run = subprocess.run(
            [run_profile, args.profile, "TOLVANNE_PREFIX=" + prefix,
             f"TOLVANNE_CLOCK_STEP_MS={CLOCK_STEP_MS}", "SDL_AUDIODRIVER=dummy"],
            env=env, capture_output=True, text=True, timeout=600, check=False)
        output = run.stdout + run.stderr
        last = output.strip().splitlines()[-1] if output.strip() else ""
        if run.returncode != 0 or not last.startswith("results: "):
            return fail(f"run-profile exited {run.returncode}:\n{output}")
        folder = last[len("results: "):]
        home = folder[:folder.index("/.phoronix-test-suite/")]
        results = results_of(os.path.join(folder, "composite.xml"))

        problems = []
        by_kind = {}
        for result in results:
            if result["description"].endswith("99th Percentile Frame Time"):
                by_kind["p99"] = result
            elif result["description"].endswith("Total Frame Time"):
                by_kind["frames"] = result
            else:
                by_kind["score"] = result
        for kind in ("score", "p99", "frames"):
            if kind not in by_kind:
                problems.append(f"no {kind} result among {results}")
        if not problems:
            score, p99, frames = by_kind["score"], by_kind["p99"], by_kind["frames"]
            times = [float(t) for t in frames["value"].split(",")]
            if (score["scale"], score["proportion"]) != ("Score", "HIB"):
                problems.append(f"score result: {score}")
            if float(score["value"]) != PASS_SCORE:
                problems.append(f"score {score['value']}, expected {PASS_SCORE}")
            if (p99["scale"], p99["proportion"]) != ("Milliseconds", "LIB"):
                problems.append(f"p99 result: {p99}")
            if frames["format"] != "LINE_GRAPH" or len(times) != PASS_FRAMES:
                problems.append(f"frame-time graph of {len(times)} points as {frames['format']}")
            elif not 0 < float(p99["value"]) <= max(times) + 0.01:
                problems.append(f"p99 {p99['value']} ms against a slowest frame of {max(times)}")
            print(f"{score['description']}: score {score['value']}, p99 frame time "
                  f"{p99['value']} ms, frame-time graph of {len(times)} frames "
                  f"(average {sum(times) / len(times):.2f} ms, min {min(times):.2f}, "
                  f"max {max(times):.2f})")
        if problems:
            print(output)
            return fail("; ".join(problems))
        return 0
    finally:
        if home:
            shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
