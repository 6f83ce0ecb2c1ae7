#!/usr/bin/env python3
"""keyharp.exe under wine on the test servers (tools/with-test-services.sh):
the window at its size and place with the banner and then the chart, keys
sent with xdotool heard as the right notes at the null sink's monitor, with
Keyharp's window or another wine window in front, a second start that ends
with 0 and leaves the first and its samples alone, and the sound folder on the
wine user's desktop, there while the program runs and gone after Esc, the
user's own file in it kept; then --record and --play with Linux's words: a
file played back recorded at its times, and the files refused at start.

  keyharp_wine_e2e.py WINE_DIR KEYHARP_EXE
  keyharp_wine_e2e.py WINE_DIR keyharp-<version>-windows.zip [PROGRAM...]

The first form runs with the 64-bit or the 32-bit program alike (wine-run.sh
picks the loader). The second takes the download for Windows users apart:
what it holds (both programs, the README with their checksums, the credits
and licences), then each PROGRAM from it (keyharp.exe by default; also
keyharp-32bit.exe where wine runs 32-bit programs) plays a note and ends on
Esc.

WINE_DIR is the build's wine folder (tools/wine-run.sh). Exits 77 (skipped)
when the servers or wine are missing, unless KEYHARP_TEST_SERVICES=1 asks for
failure instead. Under wine, GetAsyncKeyState sees the keyboard only while
some wine window has the X focus: hence the second wine window."""

import hashlib
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import types
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import sound_monitor as sm  # noqa: E402
import pe_image as pe  # noqa: E402

WINE_RUN = os.path.join(ROOT, "tools", "wine-run.sh")
WINE_DIR = ""
EXE = ""

WIDTH, HEIGHT = 579, 219
SAMPLES = 88
OWN_FILE = "mine.txt"
OWN_BYTES = b"the user's own notes\n"


def run(*argv, timeout=60):
    return subprocess.run(list(argv), capture_output=True, text=True, timeout=timeout)


def xdotool(*args):
    return run("xdotool", *args).stdout.split()


def wine(*args, **popen):
    return subprocess.Popen([WINE_RUN, WINE_DIR, *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, **popen)


def visible_window(title, timeout=60):
    found = []
    sm.wait_until(lambda: found.extend(xdotool("search", "--onlyvisible", "--name", f"^{title}$")) or found,
                  timeout, 0.05)
    return found[0] if found else None


def activate(window):
    """Gives the window the X focus and waits until it has it."""
    def active():
        xdotool("windowactivate", window)
        return xdotool("getactivewindow") == [window]
    return sm.wait_until(active, 20, 0.1)


def desktop():
    user = pwd.getpwuid(os.getuid()).pw_name
    return os.path.join(WINE_DIR, "prefix", "drive_c", "users", user, "Desktop")


def window_pixels(window):
    """The window's pixels as a height x width x 3 array."""
    import numpy as np
    shot = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], capture_output=True,
                          timeout=30).stdout
    return np.frombuffer(shot, np.uint8)[: WIDTH * HEIGHT * 3].reshape(HEIGHT, WIDTH, 3)


def dark_share(pixels):
    return float((pixels.max(axis=2) < 60).mean())


def light_share(pixels):
    return float((pixels.min(axis=2) > 200).mean())


def semitones(hz, n):
    return hz * 2 ** (n / 12)


class KeyharpUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keyharp = None
        cls.other = None
        cls.recorder = None
        run(WINE_RUN, WINE_DIR, "--boot", timeout=300)
        # A fresh prefix links the desktop to $HOME; a Windows user's desktop
        # is a folder of its own.
        if os.path.islink(desktop()):
            os.unlink(desktop())
        os.makedirs(desktop(), exist_ok=True)
        # Wine draws the frame and caption itself, so the X window is the
        # whole Windows window, outer size and all.
        run(WINE_RUN, WINE_DIR, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated",
            "/d", "N", "/f")
        raw = os.path.join(desktop(), "raw")
        shutil.rmtree(raw, ignore_errors=True)
        os.makedirs(raw)
        with open(os.path.join(raw, OWN_FILE), "wb") as f:
            f.write(OWN_BYTES)

        cls.recorder = sm.Recorder(types.SimpleNamespace(server=os.environ["PULSE_SERVER"]))
        if not cls.recorder.wait_for_data(10):
            raise RuntimeError("the monitor gives nothing")
        cls.started = time.monotonic()
        cls.keyharp = wine(EXE)
        cls.window = visible_window("Keyharp")
        if cls.window is None:
            raise RuntimeError("the Keyharp window did not show")
        cls.window_found = time.monotonic()

    @classmethod
    def tearDownClass(cls):
        for proc in (cls.keyharp, cls.other):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
        if cls.recorder is not None:
            cls.recorder.close()
        shutil.rmtree(os.path.join(desktop(), "raw"), ignore_errors=True)

    def hold_until_heard(self, keys, hz, timeout=15):
        """Holds the keys down, in order, until hz sounds at the monitor, a
        semitone either side well below it; then lets them go. The level is
        taken over the last 0.3 s of the recording."""
        def heard():
            now = time.time_ns()
            around = [self.recorder.level(f, now - 300_000_000, now) for f in (semitones(hz, -1), semitones(hz, 1))]
            level = self.recorder.level(hz, now - 300_000_000, now)
            return level > 0.0005 and level > 5 * max(around)
        try:
            for key in keys:
                run("xdotool", "keydown", key)
            return sm.wait_until(heard, timeout, 0.05)
        finally:
            run("xdotool", "keyup", *reversed(keys))

    def test_1_window_shows_centred_at_its_size_banner_first_then_the_chart(self):
        info = run("xwininfo", "-id", self.window).stdout
        root = run("xwininfo", "-root").stdout

        def field(text, name):
            return int(next(line.split(":")[1] for line in text.splitlines() if line.strip().startswith(name)))
        self.assertEqual((field(info, "Width"), field(info, "Height")), (WIDTH, HEIGHT))
        self.assertEqual(field(info, "Absolute upper-left X"), (field(root, "Width") - WIDTH) // 2)
        self.assertEqual(field(info, "Absolute upper-left Y"), (field(root, "Height") - HEIGHT) // 2)

        # Window places, a few pixels of slack for the frame and caption
        # wine draws: the middle of the usage box, a digit cell, a letter cell.
        usage = (slice(70, 200), slice(120, 540))
        digit_cell = (slice(28, 40), slice(140, 185))
        letter_cell = (slice(100, 112), slice(10, 55))

        banner_seen = False
        chart = None
        first_look = None
        seen = []  # what the looks showed, each change once, for the message

        def chart_shows():
            nonlocal banner_seen, chart, first_look
            pixels = window_pixels(self.window)
            now = time.monotonic()
            if first_look is None:
                first_look = now
            if dark_share(pixels[usage]) > 0.8:
                banner_seen = True
                shown = "banner"
            elif light_share(pixels[usage]) > 0.8:
                shown = "chart"
            else:
                shown = "neither"
            if not seen or not seen[-1].startswith(shown):
                seen.append(f"{shown} at {now - first_look:.2f} s")
            if shown == "chart":
                # Its own thread moves the banner in as the window shows; on
                # a busy machine the window can be drawn a moment before
                # that: a chart before any banner is looked at on a while.
                if banner_seen or now - first_look > 4:
                    chart = pixels
            return chart is not None
        self.assertTrue(sm.wait_until(chart_shows, 20, 0.05), "the usage box never showed")
        # The banner lasts 2.5 s from before the window shows. On a busy
        # machine the first picture can come later than that (each is a
        # program of its own): only a look well within it must find the banner.
        if first_look - self.window_found < 1.5:
            self.assertTrue(banner_seen, "no banner over the window when it showed; found "
                            f"{self.window_found - self.started:.2f} s after the start, first looked at "
                            f"{first_look - self.window_found:.2f} s after that; the looks from then: "
                            + ", ".join(seen))
        elif not banner_seen:
            print(f"the first picture came {first_look - self.window_found:.1f} s after the window showed: "
                  "too late to look for the banner", file=sys.stderr)
        self.assertGreater(time.monotonic() - self.started, 2.5, "the banner went too early")
        # Black labels with white text; the usage text dark on white. A slow
        # machine paints the controls one by one: wait for the whole chart.
        def labelled(pixels):
            return all(dark_share(pixels[cell]) > 0.6 and light_share(pixels[cell]) > 0.0
                       for cell in (digit_cell, letter_cell)) and dark_share(pixels[usage]) > 0.005

        def chart_whole():
            nonlocal chart
            chart = window_pixels(self.window)
            return labelled(chart)
        sm.wait_until(chart_whole, 10, 0.1)
        for cell in (digit_cell, letter_cell):
            self.assertGreater(dark_share(chart[cell]), 0.6)
            self.assertGreater(light_share(chart[cell]), 0.0, "a label without its text")
        self.assertGreater(dark_share(chart[usage]), 0.005, "the usage box is empty")

    def test_2_keys_in_keyharps_window_play_their_notes(self):
        self.assertTrue(activate(self.window))
        self.assertTrue(self.hold_until_heard(["3", "KP_5"], 523.25), "digit 3, keypad 5: no c5")
        self.assertTrue(self.hold_until_heard(["6", "KP_3"], 174.61), "digit 6, keypad 3: no f3")

    def test_3_a_note_sounds_while_another_wine_window_has_the_focus(self):
        type(self).other = wine("notepad")
        other = visible_window(".*Notepad")
        self.assertIsNotNone(other, "no second wine window")
        self.assertTrue(activate(other))
        self.assertTrue(self.hold_until_heard(["5", "KP_4"], 329.63), "digit 5, keypad 4: no e4")
        self.other.kill()
        self.other.wait()

    def test_3_b_a_second_start_ends_with_0_and_the_first_keeps_its_window(self):
        # Whether the window comes to the front only a real Windows shows:
        # wine leaves the X focus of its managed windows to the window manager.
        raw = os.path.join(desktop(), "raw")
        before = {name: os.stat(os.path.join(raw, name)).st_ino for name in os.listdir(raw)}
        second = wine(EXE)
        try:
            code = second.wait(60)
        except subprocess.TimeoutExpired:
            second.kill()
            code = None
        self.assertEqual(code, 0, "the second start did not end with 0")
        self.assertIsNone(self.keyharp.poll(), "the first Keyharp ended")
        self.assertEqual(xdotool("search", "--onlyvisible", "--name", "^Keyharp$"), [self.window])
        after = {name: os.stat(os.path.join(raw, name)).st_ino for name in os.listdir(raw)}
        self.assertEqual(after, before, "the second start touched the samples")

    def test_4_esc_closes_and_takes_the_samples_but_not_the_users_file(self):
        raw = os.path.join(desktop(), "raw")
        names = sorted(os.listdir(raw))
        self.assertEqual(len(names), SAMPLES + 1, names)
        self.assertIn("c5.wav", names)
        self.assertIn(OWN_FILE, names)
        program_folder = os.path.dirname(os.path.abspath(EXE))
        self.assertFalse(os.path.exists(program_folder + "m.zip"), "the temporary archive stayed")

        self.assertTrue(activate(self.window))
        run("xdotool", "key", "Escape")
        try:
            code = self.keyharp.wait(30)
        except subprocess.TimeoutExpired:
            code = None
        self.assertEqual(code, 0, "Esc did not end the program")
        self.assertEqual(os.listdir(raw), [OWN_FILE])
        with open(os.path.join(raw, OWN_FILE), "rb") as f:
            self.assertEqual(f.read(), OWN_BYTES)


def windows_path(path):
    """A Linux path as wine's drive Z: names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def midi_notes(path):
    """(milliseconds, note) of every note-on, read by mido (tempo honoured)."""
    import mido
    notes, now = [], 0.0
    for message in mido.MidiFile(path):
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            notes.append((now * 1000, message.note))
    return notes


class RecordingUnderWine(unittest.TestCase):
    """--record and --play with the words of the Linux program: a file played
    back is recorded at its own times and read back by mido; files Keyharp
    must not take are told in one line and nothing starts."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="keyharp-wine-midi-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def keyharp(self, *args, **popen):
        return subprocess.Popen([WINE_RUN, WINE_DIR, EXE, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace", **popen)

    def test_5_a_file_played_back_is_recorded_at_its_times(self):
        import mido
        known = os.path.join(self.dir, "known.mid")
        song = mido.MidiFile(type=1, ticks_per_beat=480)
        song.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)]))
        # 120 bpm: 288 ticks are 300 ms; channel 3, a note below the piano.
        # The first note, c5, only warms up the path a note takes: on an
        # emulated machine the first run of any code is slow, and the design
        # lets a slow note be late alone. The timing is measured after it.
        song.tracks.append(mido.MidiTrack([
            mido.Message("note_on", note=72, velocity=90, time=0, channel=2),
            mido.Message("note_on", note=60, velocity=90, time=288, channel=2),
            mido.Message("note_on", note=64, velocity=90, time=288, channel=2),
            mido.Message("note_on", note=5, velocity=90, time=0, channel=2),
            mido.Message("note_on", note=67, velocity=90, time=288, channel=2)]))
        song.save(known)
        recorded = os.path.join(self.dir, "song.mid")
        recorder = sm.Recorder(types.SimpleNamespace(server=os.environ["PULSE_SERVER"]))
        self.addCleanup(recorder.close)
        self.assertTrue(recorder.wait_for_data(10))
        proc = self.keyharp("--record", windows_path(recorded), "--play=" + windows_path(known))
        try:
            window = visible_window("Keyharp")
            self.assertIsNotNone(window, "the Keyharp window did not show")
            self.assertFalse(os.path.exists(recorded), "the file is made at the close")
            # The last note, g4, heard: the playback is over.
            g4 = 440 * 2 ** (-2 / 12)

            def last_heard():
                now = time.time_ns()
                level = recorder.level(g4, now - 300_000_000, now)
                around = [recorder.level(semitones(g4, n), now - 300_000_000, now) for n in (-1, 1)]
                return level > 0.0005 and level > 5 * max(around)
            self.assertTrue(sm.wait_until(last_heard, 30, 0.05), "the playback's last note was not heard")
            self.assertTrue(activate(window))
            run("xdotool", "key", "Escape")
            out, _ = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, out)
        told = [l for l in out.splitlines() if l.startswith("keyharp")]
        self.assertEqual(len(told), 1, out)  # the one note outside the piano, counted
        self.assertIn("1", told[0])
        notes = midi_notes(recorded)
        self.assertEqual([n for _, n in notes], [72, 60, 64, 67])
        notes = notes[1:]
        # Recorded at the times the notes sounded: the gaps in the file are the
        # gaps heard at the monitor. When each sounds is the playback's, held
        # to its file by the Linux test; under wine a busy machine wakes the
        # playback late now and then, and the recording must show it as it was.
        # The note is noted when its voice is asked for; the way to the monitor
        # takes some tens of ms more or less on a busy machine.
        heard = recorder.onsets([440 * 2 ** (n / 12) for n in (-9, -5, -2)])  # c4, e4, g4
        recorded_ms = [ms - notes[0][0] for ms, _ in notes]
        self.assertNotIn(None, heard, f"heard {heard}")
        for ms, at in zip(recorded_ms, heard):
            self.assertAlmostEqual(ms, at - heard[0], delta=50,
                                   msg=f"recorded {recorded_ms} ms, heard {[h - heard[0] for h in heard]} ms")
        self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".part")], [])

    def test_6_files_keyharp_must_not_take_are_told_before_the_window(self):
        mine = os.path.join(self.dir, "mine.mid")
        with open(mine, "wb") as f:
            f.write(b"the user's own bytes")
        not_midi = os.path.join(self.dir, "notes.mid")
        with open(not_midi, "wb") as f:
            f.write(b"RIFF....WAVEfmt not MIDI")
        cases = [
            ("a file to record to that exists", ["--record", windows_path(mine)]),
            ("a folder that is not there", ["--record", windows_path(os.path.join(self.dir, "gone", "x.mid"))]),
            ("a file to play that is not MIDI", ["--play", windows_path(not_midi)]),
        ]
        for what, args in cases:
            with self.subTest(what):
                proc = self.keyharp(*args)
                out, _ = proc.communicate(timeout=120)
                lines = [l for l in out.splitlines() if l.startswith("keyharp")]
                self.assertEqual(proc.returncode, 1, out)
                self.assertEqual(len(lines), 1, out)
                self.assertIn(args[1], lines[0])
        with open(mine, "rb") as f:
            self.assertEqual(f.read(), b"the user's own bytes")
        self.assertEqual(sorted(os.listdir(self.dir)), ["mine.mid", "notes.mid"])


class TheDownload(unittest.TestCase):
    """What the zip holds, unpacked into FOLDER by main()."""
    folder = ""

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def test_0_both_programs_their_checksums_the_credits_and_licences(self):
        names = set(os.listdir(self.folder))
        for name in ("keyharp.exe", "keyharp-32bit.exe", "README.txt", "SAMPLE-CREDITS.txt"):
            self.assertIn(name, names)
        for name, bits in (("keyharp.exe", 64), ("keyharp-32bit.exe", 32)):
            self.assertEqual(pe.PeImage(os.path.join(self.folder, name)).bits, bits, name)

        readme = self.read("README.txt")
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""), "README.txt: lines not ended as on Windows")
        text = readme.decode("utf-8")
        self.assertNotIn("@", text, "README.txt: a placeholder left")
        for name in ("keyharp.exe", "keyharp-32bit.exe"):
            digest = hashlib.sha256(self.read(name)).hexdigest()
            self.assertRegex(text, rf"{digest}\s+{name}", f"README.txt: no SHA-256 of {name}")
        self.assertIn("1507", text, "README.txt: no oldest Windows")

        credits = self.read("SAMPLE-CREDITS.txt").decode("utf-8")
        self.assertIn("Alexander Holm", credits)
        self.assertIn("Creative Commons Attribution 3.0", credits)
        if "LICENSE.txt" in names:
            self.assertIn("MIT", self.read("LICENSE.txt").decode("utf-8"))
            self.assertIn("LICENSE.txt", text)
        else:
            self.assertIn("not part of this download", text)


def unpack(zip_path):
    """Unpacks the download beside itself; returns the folder it holds."""
    work = tempfile.mkdtemp(prefix="download-", dir=os.path.dirname(zip_path))
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(work)
        tops = {name.split("/")[0] for name in z.namelist()}
    if len(tops) != 1:
        raise RuntimeError(f"{zip_path}: not one folder at the top but {sorted(tops)}")
    return work, os.path.join(work, tops.pop())


def main():
    global WINE_DIR, EXE
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    WINE_DIR, EXE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not EXE.endswith(".zip"):
        return run_tests(["__main__.KeyharpUnderWine", "__main__.RecordingUnderWine"])
    work, TheDownload.folder = unpack(EXE)
    try:
        code = run_tests(["__main__.TheDownload"])
        for program in sys.argv[3:] or ["keyharp.exe"]:
            EXE = os.path.join(TheDownload.folder, program)
            print(f"--- {program}", file=sys.stderr)
            code = max(code, run_tests(
                ["__main__.KeyharpUnderWine.test_2_keys_in_keyharps_window_play_their_notes",
                 "__main__.KeyharpUnderWine.test_4_esc_closes_and_takes_the_samples_but_not_the_users_file"]))
        return code
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_tests(names):
    missing = [p for p in ("wine", "xdotool", "xwininfo", "import", "parec") if shutil.which(p) is None]
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER") or missing:
        if os.environ.get("KEYHARP_TEST_SERVICES") == "1":
            print(f"missing: {missing or 'DISPLAY or PULSE_SERVER'}", file=sys.stderr)
            return 1
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
