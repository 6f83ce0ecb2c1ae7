#!/usr/bin/env python3
"""The real program tells on stderr, in one line and in the user's language,
what it has to run without: no sound server (told at the first note, when it
first reaches for one), or samples that could not be unpacked (told at
start). The window shows as ever. Runs on the test servers
(tools/with-test-services.sh).

  trouble_lines_e2e.py KEYHARP_EXE

Exits 77 (skipped) without the servers, unless KEYHARP_TEST_SERVICES=1 asks
for failure instead."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import keyharp_run  # noqa: E402
from keyharp_run import wait_until  # noqa: E402

EXE = ""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


class TroubleLines(unittest.TestCase):
    def start(self, environment, prepare=None):
        errors_folder = tempfile.mkdtemp(prefix="keyharp-trouble-stderr-")
        self.addCleanup(shutil.rmtree, errors_folder, True)
        self.errors = os.path.join(errors_folder, "stderr.txt")
        with open(self.errors, "wb") as errors:
            run = keyharp_run.Run(self, EXE, environment, prefix="keyharp-trouble-", stderr=errors, prepare=prepare)
        self.stop = run.stop
        shown = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Keyharp$").strip(), 30)
        self.assertTrue(shown, "the window did not show")
        return run.program

    def lines(self):
        with open(self.errors, encoding="utf-8") as f:
            return f.read().splitlines()

    def test_no_sound_server_is_told_once_at_the_first_note(self):
        self.start({"LANG": "de_DE.UTF-8", "PULSE_SERVER": "unix:/nonexistent/keyharp/native"})
        self.assertEqual(self.lines(), [])
        told = "keyharp: Kein Soundserver antwortet"
        self.assertTrue(keyharp_run.set_num_lock(True), "Num Lock could not be set")
        subprocess.run(["xdotool", "keydown", "3"], timeout=30)
        try:
            heard = keyharp_run.hold_until(
                "KP_5", lambda: any(line.startswith(told) for line in self.lines()), 10)
        finally:
            subprocess.run(["xdotool", "keyup", "3"], timeout=30)
        self.assertTrue(heard, "no line at the first note")
        # Each later note reaches for the server anew, and finds none again.
        xdotool("key", "KP_4")
        xdotool("key", "KP_6")
        self.stop()
        found = [line for line in self.lines() if line.startswith("keyharp")]
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith(told), found)
        self.assertIn("pactl info", found[0])

    def test_samples_that_cannot_be_unpacked_are_told_at_start(self):
        # A file where the samples' folder would go.
        self.start({"LANG": "C.UTF-8"}, lambda home: open(os.path.join(home, "Desktop", "raw"), "w").close())
        found = self.lines()
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("keyharp: the samples could not be unpacked into "), found)
        self.assertIn(os.path.join("Desktop", "raw"), found[0])


def main():
    global EXE
    EXE = sys.argv.pop(1)
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        if os.environ.get("KEYHARP_TEST_SERVICES") == "1":
            sys.exit("needs an X display and xdotool (tools/with-test-services.sh)")
        print("skipped: needs an X display and xdotool", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
