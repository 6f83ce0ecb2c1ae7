#!/usr/bin/env python3
"""The platform audio output, driven through tests/support/output_probe.cpp
(under wine for the Windows build), heard at the monitor of a private
PulseAudio null sink.

  output_sound_test.py [--] LAUNCHER... PROBE

LAUNCHER (may be empty) runs PROBE, e.g. tools/wine-run.sh <wine-dir>. The
probe's times are its wall clock, which wine takes from the same system clock
as this harness. Exits 77 (skipped) when PulseAudio, its tools or numpy are
missing, unless KEYHARP_TEST_SERVICES=1 asks for failure instead."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
try:
    import sound_monitor as sm  # noqa: E402
except ImportError as missing_module:  # numpy
    sm = None
    MISSING_MODULE = str(missing_module)

COMMAND = []
AMPLITUDE = 8000  # of 32768: a level of about 0.24 at the monitor
HEARD = 0.08      # a tone's level when it plays
QUIET = 0.02      # a tone's level when it does not
LONG = 30.0       # seconds: a note that outlasts any test, ended only by a stop or a fault


def now():
    return time.time_ns()


def ms(ns):
    return ns / 1e6


class OutputSound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pulse = sm.PrivatePulse()
        cls.recorder = cls.listen()

    @classmethod
    def tearDownClass(cls):
        cls.recorder.close()
        cls.pulse.close()

    @classmethod
    def listen(cls):
        recorder = sm.Recorder(cls.pulse)
        if not recorder.wait_for_data(10):
            raise RuntimeError("the monitor gives nothing")
        return recorder

    def setUp(self):
        env = dict(os.environ, PULSE_SERVER=self.pulse.server)
        self.probe = sm.Probe(COMMAND, env)

    def tearDown(self):
        self.assertEqual(self.probe.close(), 0, "the probe did not end cleanly")

    def play(self, hz, seconds, amplitude=AMPLITUDE):
        reply = self.probe.command(f"tone {hz} {seconds} {amplitude}")
        self.assertIsNotNone(reply, "the probe did not answer")
        self.assertEqual(reply[0], "started")
        return int(reply[1])

    def heard_at(self, since_ns, timeout=10):
        """When sound first reached the monitor after since_ns."""
        found = sm.wait_until(lambda: self.recorder.first_sound(since_ns) is not None, timeout)
        self.assertTrue(found, "nothing reached the monitor")
        return self.recorder.first_sound(since_ns)

    def recorded_until(self, when_ns, timeout=10):
        self.assertTrue(sm.wait_until(lambda: self.recorder.covered_until() > when_ns, timeout),
                        "the monitor stopped giving data")

    def level(self, hz, from_ns, to_ns):
        self.recorded_until(to_ns)
        return self.recorder.level(hz, from_ns, to_ns)

    def wait_idle(self, timeout_ms=10000):
        reply = self.probe.command(f"wait_idle {timeout_ms}", timeout=timeout_ms / 1000 + 20)
        self.assertEqual(reply, ["idle", "1", "0"], "voices did not end")

    def test_note_is_heard_at_its_pitch_and_ends(self):
        started = self.play(440, 0.5)
        at = self.heard_at(started)
        # The middle of the note: the pitch survives the conversion to the device's rate.
        self.assertGreater(self.level(440, at + 100_000_000, at + 400_000_000), HEARD)
        self.assertLess(self.level(660, at + 100_000_000, at + 400_000_000), QUIET)
        self.wait_idle()

    def test_overlapping_notes_are_both_heard(self):
        first = self.play(440, 1.5)
        self.heard_at(first)
        second = self.play(660, 1.5)
        # Once the second is heard, both sound together.
        self.assertTrue(sm.wait_until(lambda: self.recorder.level(660, second, now()) > HEARD / 2, 10))
        on = now()
        window = (on, on + 300_000_000)
        self.assertGreater(self.level(440, *window), HEARD)
        self.assertGreater(self.level(660, *window), HEARD)
        self.wait_idle()

    def test_many_notes_at_once_all_end_and_a_later_note_sounds(self):
        for i in range(40):
            self.play(300 + 7 * i, 0.3, amplitude=600)
        self.wait_idle(20000)
        later = self.play(880, 0.4)
        at = self.heard_at(later)
        self.assertGreater(self.level(880, at + 50_000_000, at + 300_000_000), HEARD)
        self.wait_idle()

    def test_sixteen_loud_notes_at_once_are_not_clipped(self):
        # Each at 0.6 of full scale: their sum is nine times what a sample
        # can hold. Turned down rather than cut off, the loudest frame stays
        # under full scale, and the chord is still clearly heard.
        started = now()
        hz = [220 * 2 ** (i / 12) for i in range(16)]
        for f in hz:
            self.play(f, 0.6, amplitude=20000)
        at = self.heard_at(started)
        self.wait_idle()
        self.recorded_until(at + 700_000_000)
        samples, _ = self.recorder.samples(at)
        self.assertLess(max(abs(samples)), 32767 / 32768.0, "the mix reached full scale")
        self.assertGreater(max(abs(samples)), 0.5, "the chord was turned down further than needed")

    def test_stop_silences_at_once(self):
        started = self.play(523, LONG)
        self.heard_at(started)
        stop = now()
        self.assertEqual(self.probe.command("stop"), ["stopped", "0"], "stopped voices did not end")
        # The note would sound on for far longer than the test: what is heard
        # after the stop is only what the device already had queued.
        self.recorded_until(stop + 1_000_000_000)
        last = self.recorder.last_sound(stop) or stop
        self.assertLess(ms(last - stop), 400, "the note sounded on after its stop")
        self.wait_idle()

    def test_shut_down_with_notes_sounding_returns_promptly_and_silences(self):
        started = self.play(440, 3.0)
        self.play(660, 3.0)
        self.heard_at(started)
        begin = now()
        reply = self.probe.command("shutdown")
        self.assertIsNotNone(reply)
        self.assertEqual(reply[0], "shutdown")
        self.assertLess(int(reply[1]), 1_000_000, "shut_down waited (µs)")
        self.assertEqual(reply[2], "0", "voices still live after shut_down")
        self.recorded_until(begin + 1_000_000_000)
        last = self.recorder.last_sound(begin) or begin
        self.assertLess(ms(last - begin), 400, "notes sounded on after shut_down")
        # Later notes end at once, silently.
        self.play(440, 0.3)
        self.wait_idle(2000)

    def test_y_hung_server_holds_no_caller(self):
        started = self.play(440, LONG)
        self.heard_at(started)
        self.pulse.pause(True)
        try:
            # Every call answers although the server answers nothing, and the
            # voices, the long one too, end by themselves well before their end.
            self.play(660, 0.3)
            self.wait_idle(5000)
            self.play(660, LONG)
            self.assertEqual(self.probe.command("stop", timeout=5), ["stopped", "0"])
            reply = self.probe.command("shutdown", timeout=5)
            self.assertIsNotNone(reply, "shut_down hung")
            self.assertLess(int(reply[1]), 1_000_000, "shut_down waited (µs)")
            self.assertEqual(reply[2], "0")
        finally:
            self.pulse.pause(False)

    def test_sample_file_through_the_note_player(self):
        folder = tempfile.mkdtemp(prefix="keyharp-钢琴-")
        try:
            sample = os.path.join(folder, "a4.wav")
            sm.write_tone_wav(sample, 440, 0.6)
            not_wave = os.path.join(folder, "a02.wav")
            with open(not_wave, "w") as f:
                f.write("not a sound\n")
            reply = self.probe.command("play " + probe_path(not_wave))
            if reply and reply[0] == "error":
                self.skipTest("the probe was built without the note player")
            self.assertEqual(reply[:2], ["played", "0"])
            # Looked for from before the request, which the tone cannot precede
            # whatever time the probe's reply gives.
            asked = now()
            reply = self.probe.command("play " + probe_path(sample))
            self.assertEqual(reply[:2], ["played", "1"])
            # The file is read whole during the call: gone now, it still sounds.
            shutil.rmtree(folder)
            at = self.heard_at(asked)
            # Judged on its loudest 200 ms: an emulated 32-bit wine on a busy
            # machine leaves gaps in the stream, which this test does not judge.
            self.recorded_until(at + 1_500_000_000)
            self.assertGreater(self.recorder.strongest_level(440, asked), HEARD)
            self.assertLess(self.recorder.strongest_level(660, asked), QUIET)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_z_server_lost_and_back_a_later_note_sounds(self):
        # Named to run last (by name order): it restarts the class's server.
        started = self.play(440, LONG)
        self.heard_at(started)
        cls = type(self)
        cls.recorder.close()
        self.pulse.kill()
        # What was sounding ends (silently, the server being gone).
        self.probe.command("stop")
        self.wait_idle()
        self.play(440, 0.3)  # while no server answers
        self.wait_idle()
        self.pulse.start()
        cls.recorder = cls.listen()
        # The output finds the server again for a later note.
        deadline = time.monotonic() + 30
        while True:
            later = self.play(660, 0.5)
            if sm.wait_until(lambda: self.recorder.first_sound(later) is not None, 3):
                break
            self.wait_idle()
            self.assertLess(time.monotonic(), deadline, "no note sounded after the server came back")
        at = self.recorder.first_sound(later)
        self.assertGreater(self.level(660, at + 50_000_000, at + 350_000_000), HEARD)
        self.wait_idle()


def probe_path(path):
    """A file's path as the probe takes it: under wine, on the drive that maps /."""
    if COMMAND[-1].lower().endswith(".exe"):
        return "Z:" + path.replace("/", "\\")
    return path


def missing_tools():
    missing = [t for t in ("pulseaudio", "parec", "dbus-daemon") if not shutil.which(t)]
    return missing + ([MISSING_MODULE] if sm is None else [])


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and args[0] == "--":
        args = args[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    COMMAND = args
    missing = missing_tools()
    if missing:
        print("missing: " + " ".join(missing), file=sys.stderr)
        sys.exit(1 if os.environ.get("KEYHARP_TEST_SERVICES") == "1" else 77)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
