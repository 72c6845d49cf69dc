#!/usr/bin/env python3
"""The Debian package: CPack builds it from the build folder into a scratch folder,
dpkg-deb unpacks it into a scratch root, and the unpacked programs run from an empty
working folder with the test controls. The desktop entry, the metadata, the icons and
the manual pages are checked with the tools a desktop uses.

  package_test.py --build-dir BUILD --version VERSION
"""

import argparse
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

RUN_S = 180  # any single program run; a healthy one needs a fraction of it
ARGS = None
PACKAGE = None  # set up once: {"deb", "root", "control"}


def run(command, cwd=None, env=None, timeout=RUN_S):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=timeout, check=False)


def headless(**extra):
    env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/tmp"),
           "LANG": "C.UTF-8", "SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy"}
    env.update(extra)
    return env


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", header[16:24])


def build_package(scratch):
    out = os.path.join(scratch, "out")
    result = run(["cpack", "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake"),
                  "-B", out], timeout=600)
    if result.returncode != 0:
        raise RuntimeError("cpack failed:\n" + result.stdout + result.stderr)
    deb = os.path.join(out, f"tolvanne-bench_{ARGS.version}_amd64.deb")
    if not os.path.isfile(deb):
        raise RuntimeError(f"cpack wrote no {os.path.basename(deb)}:\n{result.stdout}")
    root = os.path.join(scratch, "root")
    os.makedirs(root)
    unpacked = run(["dpkg-deb", "-x", deb, root])
    if unpacked.returncode != 0:
        raise RuntimeError("dpkg-deb -x failed: " + unpacked.stderr)
    control = run(["dpkg-deb", "-f", deb]).stdout
    return {"deb": deb, "root": root, "control": control}


def control_field(name):
    lines = PACKAGE["control"].splitlines()
    for line in lines:
        if line.startswith(name + ": "):
            return line[len(name) + 2:]
    return ""


class Package(unittest.TestCase):
    def setUp(self):
        self.root = PACKAGE["root"]
        self.usr = os.path.join(self.root, "usr")
        self.data = os.path.join(self.usr, "share", "tolvanne-bench")
        self.workdir = tempfile.mkdtemp(prefix="tolvanne-package-run-")
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def test_control_names_the_libraries_drivers_and_font(self):
        self.assertEqual(control_field("Package"), "tolvanne-bench")
        self.assertEqual(control_field("Version"), ARGS.version)
        self.assertEqual(control_field("Architecture"), "amd64")
        depends = [d.strip() for d in control_field("Depends").split(",")]
        names = {d.split()[0] for d in depends}
        # From dpkg-shlibdeps: the libraries the programs link.
        for library in ("libc6", "libsdl2-2.0-0", "libgtk-3-0", "libepoxy0", "libpng16-16",
                        "libfreetype6", "libstdc++6"):
            self.assertIn(library, names, depends)
        # Loaded at run time, so named by hand: GL and EGL dispatch, Mesa's drivers, the
        # Vulkan loader and a Vulkan driver, the Japanese font of the dialog and the
        # message boxes, the plot's font.
        for runtime in ("libgl1", "libegl1", "libgl1-mesa-dri", "libvulkan1", "fonts-dejavu-core"):
            self.assertIn(runtime, names, depends)
        self.assertIn("mesa-vulkan-drivers | vulkan-icd", depends)
        self.assertIn("fonts-ipafont-gothic | fonts-noto-cjk", depends)

    def test_installs_the_usual_layout(self):
        for program in ("tolvanne-bench", "tolvanne-batch", "tolvanne-pack", "tolvanne-inspect"):
            path = os.path.join(self.usr, "bin", program)
            self.assertTrue(os.access(path, os.X_OK), path)
            missing = [line for line in run(["ldd", path]).stdout.splitlines()
                       if "not found" in line]
            self.assertEqual(missing, [], program)
            page = os.path.join(self.usr, "share", "man", "man1", program + ".1.gz")
            self.assertTrue(os.path.isfile(page), page)
        self.assertEqual(sorted(os.listdir(self.data)), ["DataC.pac", "reference"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.data, "reference"))),
                         [f"default-scene-{n}.png" for n in (2, 3, 4)])
        for size in (16, 32, 48, 64, 128, 256):
            icon = os.path.join(self.usr, "share", "icons", "hicolor", f"{size}x{size}", "apps",
                                "org.tolvanne.Bench.png")
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_batch_runner_runs_from_an_empty_folder_on_either_api(self):
        for api, first_line in (("gl", "GL vendor:"), ("vulkan", "API:         Vulkan ")):
            with self.subTest(api=api):
                result = run([os.path.join(self.usr, "bin", "tolvanne-batch"), "--frames", "10",
                              "--offscreen", "--api", api], cwd=self.workdir, env=headless())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("tolvanne-batch: no content in the working directory; running in "
                              + self.data + "\n", result.stderr)
                lines = result.stdout.splitlines()
                self.assertTrue(lines[0].startswith(first_line), result.stdout)
                self.assertTrue(lines[-2].startswith("Score: "), result.stdout)
                self.assertGreater(int(lines[-2][len("Score: "):]), 0)
                times = lines[-1][len("individual frame times (ms): "):].split(", ")
                self.assertEqual(len(times), 10, lines[-1])
                self.assertEqual(os.listdir(self.workdir), [])

    def test_batch_runner_validates_against_the_installed_references(self):
        result = run([os.path.join(self.usr, "bin", "tolvanne-batch"), "--validate",
                      "--offscreen"], cwd=self.workdir, env=headless())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("validation passed", result.stdout)

    def test_program_runs_from_an_empty_folder(self):
        result = run([os.path.join(self.usr, "bin", "tolvanne-bench")], cwd=self.workdir,
                     env=headless(TOLVANNE_DIALOG="ok", TOLVANNE_CLOCK_STEP_MS="3350",
                                  TOLVANNE_ESCAPE_AFTER_FRAMES="5",
                                  TOLVANNE_CAPTURE=self.workdir, TOLVANNE_CAPTURE_FRAMES="5"))
        self.assertEqual(result.returncode, 1, result.stderr)  # always 1, by design
        self.assertNotIn("Error!!", result.stderr)
        self.assertIn("tolvanne-bench: no content in the working directory; running in "
                      + self.data + "\n", result.stderr)
        self.assertEqual(png_size(os.path.join(self.workdir, "frame-000005.png")), (800, 600))

    def test_desktop_entry_is_valid_and_starts_in_the_data_folder(self):
        entry = os.path.join(self.usr, "share", "applications", "org.tolvanne.Bench.desktop")
        result = run(["desktop-file-validate", entry])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")
        with open(entry, encoding="utf-8") as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(keys["Exec"], "tolvanne-bench")
        self.assertEqual(keys["Path"], "/usr/share/tolvanne-bench")
        self.assertEqual(keys["Icon"], "org.tolvanne.Bench")
        self.assertEqual(keys["PrefersNonDefaultGPU"], "true")

    def test_metainfo_is_valid(self):
        metainfo = os.path.join(self.usr, "share", "metainfo", "org.tolvanne.Bench.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_manual_pages_format_without_warnings(self):
        for program in ("tolvanne-bench", "tolvanne-batch", "tolvanne-pack", "tolvanne-inspect"):
            page = os.path.join(self.usr, "share", "man", "man1", program + ".1.gz")
            with gzip.open(page, "rt", encoding="utf-8") as f:
                source = f.read()
            self.assertIn(".SH NAME\n" + program.replace("-", "\\-") + " \\- ", source)
            result = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8"], input=source,
                                    capture_output=True, text=True, timeout=60, check=False)
            self.assertEqual((result.returncode, result.stderr), (0, ""), program)


def main():
    global ARGS, PACKAGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    ARGS, rest = parser.parse_known_args()
    scratch = tempfile.mkdtemp(prefix="tolvanne-package-")
    try:
        PACKAGE = build_package(scratch)
        print(f"package: {os.path.basename(PACKAGE['deb'])}, "
              f"{os.path.getsize(PACKAGE['deb'])} bytes, "
              f"installed size {control_field('Installed-Size')} KiB")
        print("depends: " + control_field("Depends"))
        sys.stdout.flush()
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if program.result.wasSuccessful() else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
