"""Sound tests driven from outside the program under test: a private
PulseAudio server with a null sink, a recorder of its monitor, tone
measurements, and a line-driven probe process (tests/support/output_probe.cpp,
run natively or under wine).

Everything started here is private to the run: the server gets its own
runtime folder (and the D-Bus session bus of the caller's environment, which
tools/with-test-services.sh makes private), and is stopped on close."""

import os
import queue
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import numpy as np

RATE = 44100


def accepts(path):
    """Whether a server answers at the socket. The file appears when the
    server binds it, a moment before it listens: a client in between is
    refused."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


class PrivatePulse:
    """A PulseAudio server with one null sink "nullsink" on a socket of its own.
    kill() ends it at once; start() brings it back on the same socket."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="keyharp-pulse-")
        self.socket = os.path.join(self.dir, "native")
        self.server = "unix:" + self.socket
        self.proc = None
        self.bus = None
        # A bus of its own: the server claims a well-known name on it.
        bus_socket = os.path.join(self.dir, "bus")
        self.bus_address = "unix:path=" + bus_socket
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="", DISPLAY="")
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
             "--address=" + self.bus_address],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: accepts(bus_socket), 10):
            self.close()
            raise RuntimeError("dbus-daemon did not start")
        self.start()

    def start(self):
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        # Everything it could find its way out by points into dir or nowhere.
        env = dict(os.environ, PULSE_RUNTIME_PATH=self.dir, PULSE_STATE_PATH=self.dir, HOME=self.dir,
                   XDG_RUNTIME_DIR=self.dir, DBUS_SESSION_BUS_ADDRESS=self.bus_address, DISPLAY="")
        env.pop("PULSE_SERVER", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "-n", "--log-level=error",
             "--load=module-null-sink sink_name=nullsink rate=44100 channels=2",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not accepts(self.socket):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("PulseAudio did not start")
            time.sleep(0.01)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.proc = None

    def pause(self, paused):
        """Stops the server in its tracks (it answers nothing) or lets it go on."""
        self.proc.send_signal(signal.SIGSTOP if paused else signal.SIGCONT)

    def close(self):
        self.kill()
        if self.bus:
            self.bus.kill()
            self.bus.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Recorder:
    """Records the monitor as 16-bit stereo at 44.1 kHz from creation until
    close(), noting when each block arrived (wall clock, ns)."""

    def __init__(self, pulse, source="nullsink.monitor"):
        env = dict(os.environ, PULSE_SERVER=pulse.server)
        self.proc = subprocess.Popen(
            ["parec", "-d", source, "--format=s16le", "--rate=44100", "--channels=2",
             "--latency-msec=5", "--raw"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.blocks = []  # (arrival ns, mono float array)
        self.total = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                return
            now = time.time_ns()
            pending += chunk
            whole = len(pending) // 4 * 4
            frames = np.frombuffer(pending[:whole], dtype="<i2").reshape(-1, 2).astype(np.float32)
            pending = pending[whole:]
            with self.lock:
                self.blocks.append((now, self.total, frames.mean(axis=1) / 32768.0))
                self.total += len(frames)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.thread.join(5)
        self.proc.stdout.close()

    def frames(self):
        with self.lock:
            return self.total

    def wait_for_data(self, timeout=10):
        """An idle null sink runs ahead, so a new recorder gets nothing for a
        while: wait for the first bytes before playing anything."""
        return wait_until(lambda: self.frames() > 0, timeout)

    def _snapshot(self):
        with self.lock:
            return list(self.blocks)

    def samples(self, start_ns=None):
        """Mono samples, with the wall-clock time of each, from start_ns on."""
        blocks = self._snapshot()
        if not blocks:
            return np.zeros(0, np.float32), np.zeros(0, np.int64)
        times = []
        for arrival, _, frames in blocks:
            n = len(frames)
            # The block's last frame is taken to have arrived with it.
            times.append(arrival - ((n - 1 - np.arange(n)) * 1e9 / RATE).astype(np.int64))
        samples = np.concatenate([b[2] for b in blocks])
        times = np.concatenate(times)
        if start_ns is not None:
            keep = times >= start_ns
            samples, times = samples[keep], times[keep]
        return samples, times

    def first_sound(self, after_ns, threshold=0.02):
        """Wall-clock time (ns) of the first frame after after_ns louder than threshold, or None."""
        samples, times = self.samples(after_ns)
        loud = np.nonzero(np.abs(samples) > threshold)[0]
        return int(times[loud[0]]) if len(loud) else None

    def last_sound(self, after_ns, threshold=0.02):
        samples, times = self.samples(after_ns)
        loud = np.nonzero(np.abs(samples) > threshold)[0]
        return int(times[loud[-1]]) if len(loud) else None

    def onsets(self, pitches, window_ms=40, step_ms=2, share=0.3):
        """For each pitch (hz), when it first sounds: the middle of the first
        window in which its level reaches share of its loudest, in ms from the
        start of the recording, counted in frames (exact however late the
        blocks arrived). None for a pitch never heard."""
        blocks = self._snapshot()
        samples = np.concatenate([b[2] for b in blocks]) if blocks else np.zeros(0, np.float32)
        window, step = int(RATE * window_ms / 1000), max(1, int(RATE * step_ms / 1000))
        starts = range(0, max(0, len(samples) - window), step)
        found = []
        for hz in pitches:
            levels = np.array([tone_level(samples[s:s + window], hz) for s in starts])
            if len(levels) == 0 or levels.max() < 0.001:
                found.append(None)
                continue
            first = int(np.nonzero(levels >= share * levels.max())[0][0])
            found.append((starts[first] + window / 2) * 1000 / RATE)
        return found

    def level(self, hz, from_ns, to_ns):
        """Amplitude (0..1 of full scale) of the component at hz between the two times."""
        samples, times = self.samples(from_ns)
        samples = samples[times < to_ns]
        return tone_level(samples, hz)

    def strongest_level(self, hz, after_ns, span_ms=1500, window_ms=200, step_ms=20):
        """The level at hz in the loudest window_ms of the span_ms that follow
        the first sound after after_ns, counted in frames from that sound (so
        exact however late the blocks arrived). A stream that stalls now and
        then still shows its pitch in the frames between the stalls."""
        samples, _ = self.samples(after_ns)
        loud = np.nonzero(np.abs(samples) > 0.02)[0]
        if not len(loud):
            return 0.0
        samples = samples[loud[0]:loud[0] + int(RATE * span_ms / 1000)]
        window, step = int(RATE * window_ms / 1000), max(1, int(RATE * step_ms / 1000))
        return max((tone_level(samples[s:s + window], hz)
                    for s in range(0, max(1, len(samples) - window + 1), step)), default=0.0)

    def covered_until(self):
        """The wall-clock time up to which the recording reaches."""
        blocks = self._snapshot()
        return blocks[-1][0] if blocks else 0


def write_tone_wav(path, hz, seconds, amplitude=8000, rate=11025):
    """A RIFF WAVE file laid out like the bank's samples: 16-bit stereo, an
    18-byte "fmt " chunk, a LIST chunk, then "data"."""
    t = np.arange(int(seconds * rate)) / rate
    mono = np.round(amplitude * np.sin(2 * np.pi * hz * t)).astype("<i2")
    data = np.repeat(mono, 2).tobytes()
    fmt = struct.pack("<HHIIHHH", 1, 2, rate, rate * 4, 4, 16, 0)
    info = b"INFO" + b"ISFT" + struct.pack("<I", 8) + b"keyharp\0"
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"LIST" + struct.pack("<I", len(info)) + info
            + b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def tone_level(samples, hz, rate=RATE):
    if len(samples) < 64:
        return 0.0
    window = np.hanning(len(samples))
    t = np.arange(len(samples)) / rate
    component = np.sum(samples * window * np.exp(-2j * np.pi * hz * t))
    return float(2 * abs(component) / np.sum(window))


def wait_until(predicate, timeout, step=0.01):
    deadline = time.monotonic() + timeout
    while True:
        if predicate():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(step)


class Probe:
    """The output probe as a child process; command() sends one line and
    returns the reply's words (None when no reply came within timeout)."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.replies = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.replies.put(line.split())
        self.replies.put(None)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def reply(self, timeout=20):
        try:
            return self.replies.get(timeout=timeout)
        except queue.Empty:
            return None

    def command(self, line, timeout=20):
        self.send(line)
        return self.reply(timeout)

    def close(self, timeout=20):
        try:
            self.send("quit")
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.proc.stdout.close()


def output_probes(linux, windows, wine_run, wine_dir, pulse):
    """The Linux output's probe and the Windows one under wine, both playing
    to pulse, by the names the benches print."""
    env = dict(os.environ, PULSE_SERVER=pulse.server)
    return {
        "linux-pulse": Probe([linux], env),
        "wine-wasapi": Probe([wine_run, wine_dir, windows], env),
    }


def wine_env(prefix, pulse):
    """The environment for a wine process with a private prefix (and HOME) that
    plays to the given server."""
    home = os.path.join(prefix, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, WINEPREFIX=os.path.join(prefix, "wine"), HOME=home, WINEDEBUG="-all",
               PULSE_SERVER=pulse.server)
    env.pop("DISPLAY", None)
    return env
