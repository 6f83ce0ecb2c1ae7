#!/usr/bin/env python3
"""The real program tells on stderr, in one line and in the user's language,
what it has to run without: no sound server (told at the first note, when it
first reaches for one), or samples that could not be unpacked (told at
start), all of them or some, naming the notes that stay silent. It tells the
same once as a desktop notification, which a start from the menu shows, on a
session bus of the test's own with a notification service. The window shows
all the same. Runs on the test servers (tools/with-test-services.sh).

  trouble_lines_e2e.py KEYHARP_EXE

Exits 77 (skipped) without the servers, unless KEYHARP_TEST_SERVICES=1 asks
for failure instead."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import keyharp_run  # noqa: E402
from keyharp_run import wait_until  # noqa: E402

EXE = ""
FAKE_NOTIFICATIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                                  "fake_notifications.py")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


class TroubleLines(unittest.TestCase):
    def setUp(self):
        # A session bus of this test's own, with a notification service on it.
        folder = tempfile.mkdtemp(prefix="keyharp-trouble-bus-")
        self.addCleanup(shutil.rmtree, folder, True)
        socket = os.path.join(folder, "bus")
        self.bus_address = "unix:path=" + socket
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                                "--address=" + self.bus_address],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, bus)
        self.assertTrue(wait_until(lambda: os.path.exists(socket), 10), "dbus-daemon did not start")
        self.notes = os.path.join(folder, "notifications.txt")
        ready = os.path.join(folder, "ready")
        service = subprocess.Popen(["/usr/bin/python3", FAKE_NOTIFICATIONS, self.notes, ready],
                                   env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address))
        self.addCleanup(self.end, service)
        self.assertTrue(wait_until(lambda: os.path.exists(ready), 20), "no notification service")

    @staticmethod
    def end(process):
        process.terminate()
        process.wait(10)

    def notifications(self):
        if not os.path.exists(self.notes):
            return []
        with open(self.notes, encoding="utf-8") as f:
            return [line.split("\t") for line in f.read().splitlines()]

    def start(self, environment, prepare=None):
        environment = dict(environment, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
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
        for key in ("KP_4", "KP_6"):
            xdotool("keydown", key)
            wait_until(lambda: False, 0.3)
            xdotool("keyup", key)
        self.stop()
        found = [line for line in self.lines() if line.startswith("keyharp")]
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith(told), found)
        self.assertIn("pactl info", found[0])
        # Once on the desktop too, in German: heading and what to check.
        self.assertTrue(wait_until(self.notifications, 30), "no notification")
        shown = self.notifications()
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual(shown[0][:2], ["Keyharp", "Keyharp kann keinen Ton ausgeben"], shown)
        self.assertIn("pactl info", shown[0][2])

    def test_samples_that_cannot_be_unpacked_are_told_at_start(self):
        # A file where the samples' folder would go.
        self.start({"LANG": "C.UTF-8"}, lambda home: open(os.path.join(home, "Desktop", "raw"), "w").close())
        found = self.lines()
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("keyharp: the samples could not be unpacked into "), found)
        self.assertIn(os.path.join("Desktop", "raw"), found[0])
        self.assertIn("no note sounds", found[0])
        self.assertTrue(wait_until(self.notifications, 30), "no notification")
        shown = self.notifications()
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual(shown[0][:2], ["Keyharp", "Keyharp's notes stay silent"], shown)
        self.assertIn(os.path.join("Desktop", "raw"), shown[0][2])

    def test_samples_only_some_of_which_arrive_name_the_silent_notes(self):
        # A desktop on a file system with room for some samples only, mounted
        # in a mount namespace of the program's own.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare for a small file system")
        folder = tempfile.mkdtemp(prefix="keyharp-trouble-full-")
        self.addCleanup(shutil.rmtree, folder, True)
        wrapper = os.path.join(folder, "keyharp-on-small-desktop")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    "exec unshare --mount --propagation private sh -c "
                    "'mount -t tmpfs -o size=2m keyharp-small \"$HOME/Desktop\" && exec \"$0\"' " + EXE + "\n")
        os.chmod(wrapper, 0o755)
        errors_folder = tempfile.mkdtemp(prefix="keyharp-trouble-stderr-")
        self.addCleanup(shutil.rmtree, errors_folder, True)
        self.errors = os.path.join(errors_folder, "stderr.txt")
        with open(self.errors, "wb") as errors:
            run = keyharp_run.Run(self, wrapper, {"LANG": "C.UTF-8", "DBUS_SESSION_BUS_ADDRESS": self.bus_address},
                                  prefix="keyharp-trouble-", stderr=errors)
        self.assertTrue(wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Keyharp$").strip(), 30),
                        "the window did not show")
        def ours():
            return [line for line in self.lines() if line.startswith("keyharp")]
        self.assertTrue(wait_until(ours, 30), "nothing said")
        found = ours()
        self.assertEqual(len(found), 1, found)
        said = re.match(r"keyharp: only (\d+) of the 88 samples could be unpacked into (.*), "
                        r"so these notes stay silent: ([a-g0-9 ]+); check", found[0])
        self.assertTrue(said, found)
        written, silent = int(said.group(1)), said.group(3).split()
        self.assertTrue(0 < written < 88, found)
        self.assertTrue(silent, found)
        # What it names is what the folder, seen from inside the program's
        # namespace, lacks; what it does not name is there.
        raw = os.path.join("/proc", str(run.pid), "root", run.home.lstrip("/"), "Desktop", "raw")
        present = {name[:-len(".wav")] for name in os.listdir(raw) if name.endswith(".wav")}
        self.assertEqual(len(present), written)
        for note in silent:
            self.assertNotIn(note, present)
        self.assertIn("a1", present | set(silent))
        self.assertTrue(wait_until(self.notifications, 30), "no notification")
        shown = self.notifications()
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual(shown[0][:2], ["Keyharp", "Some of Keyharp's notes stay silent"], shown)
        self.assertIn(said.group(3), shown[0][2])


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
