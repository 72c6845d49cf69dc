#!/usr/bin/env python3
"""scripts/setup.sh for a user who is neither root nor has sudo, on a machine where
nothing is installed yet (an empty dpkg database through DPKG_ADMINDIR): it names the
packages of the set-up asked for, installs nothing, and exits 1. A bad option exits 2.

  setup_test.py --source-dir SOURCE
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None


class SetupWithoutRoot(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tolvanne-setup-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        os.chmod(self.scratch, 0o755)
        admin = os.path.join(self.scratch, "dpkg")
        os.makedirs(os.path.join(admin, "info"))
        os.makedirs(os.path.join(admin, "updates"))
        open(os.path.join(admin, "status"), "w").close()
        # Only what the script calls: no sudo, no apt-get.
        tools = os.path.join(self.scratch, "bin")
        os.makedirs(tools)
        for tool in ("dpkg-query", "id"):
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        self.env = {"PATH": tools, "DPKG_ADMINDIR": admin, "LANG": "C.UTF-8"}

    def setup(self, *options):
        command = ["/bin/bash", os.path.join(SOURCE, "scripts", "setup.sh"), *options]
        if os.getuid() == 0:
            command = [shutil.which("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        return subprocess.run(command, env=self.env, cwd=self.scratch, capture_output=True,
                              text=True, timeout=60, check=False)

    def listed(self, result):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, result.stderr)
        self.assertIn("needs root (sudo is not installed)", lines[0])
        prefix = "  apt-get install --no-install-recommends "
        self.assertTrue(lines[1].startswith(prefix), lines[1])
        return lines[1][len(prefix):].split()

    def test_each_set_up_names_its_packages(self):
        run = self.listed(self.setup())
        self.assertIn("libgtk-3-dev", run)
        self.assertIn("libgl1-mesa-dri", run)
        self.assertIn("fonts-ipafont-gothic", run)
        for test_only in ("clang", "libgtest-dev", "xvfb", "imagemagick", "dpkg-dev"):
            self.assertNotIn(test_only, run)

        package = self.listed(self.setup("--package"))
        self.assertEqual(package, run + ["dpkg-dev"])

        tests = self.listed(self.setup("--tests"))
        self.assertEqual(tests[:len(package)], package)
        for test_only in ("clang", "libgtest-dev", "xvfb", "imagemagick", "php-cli",
                          "desktop-file-utils", "appstream"):
            self.assertIn(test_only, tests)

    def test_a_bad_option_gives_the_usage(self):
        result = self.setup("--everything")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "usage: scripts/setup.sh [--package | --tests]\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = args.source_dir
    sys.exit(0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False,
                                verbosity=2).result.wasSuccessful() else 1)
