#!/usr/bin/python3
"""Checks the committed piano samples: names, chunk layout, length, tuning of
every key against equal temperament (a4 = 440 Hz), loudness, peaks, and how
soon each is heard (a silent lead-in is a late note).

    check_samples.py <folder>        exit 0 when every check passes

The pitch and loudness are measured here with methods of their own (a
direct DTFT peak search and a time-domain K-weighting filter), not with the
generator's code, so a fault in either one shows up as a disagreement.
"""

import math
import os
import struct
import sys

import numpy as np

RATE = 11025
CENTS_TOLERANCE = 10.0
LUFS_LOW, LUFS_HIGH = -23.5, -20.5
PEAK_CEILING = 10 ** (-1 / 20) * 32768
# The first frame above -47 dBFS: within this of the start for every key, and
# within the second bound at the median.
AUDIBLE = 10 ** (-47 / 20) * 32768
AUDIBLE_BY_MS, AUDIBLE_MEDIAN_MS = 1.1, 0.5
LETTERS = ["c", "cm", "d", "dm", "e", "f", "fm", "g", "gm", "a", "am", "b"]


def expected_keys():
    keys = {}
    for midi in range(21, 109):
        letter = LETTERS[midi % 12]
        keys[letter[0] + str(midi // 12 - 1) + letter[1:]] = 440.0 * 2 ** ((midi - 69) / 12)
    return keys


def read_layout(path):
    """The frames of a file with exactly fmt (18) / LIST (26) / data, or an
    error text."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, "not RIFF WAVE"
    if struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        return None, "RIFF size %d for %d bytes" % (struct.unpack("<I", data[4:8])[0], len(data))
    chunks, at = [], 12
    while at + 8 <= len(data):
        ident, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append((ident, size, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    if at != len(data):
        return None, "chunks do not end at the end of the file"
    layout = [(ident, size) for ident, size, _ in chunks]
    if [ident for ident, _ in layout] != [b"fmt ", b"LIST", b"data"]:
        return None, "chunks %r" % layout
    if layout[0][1] != 18 or layout[1][1] != 26:
        return None, "chunk sizes %r" % layout
    fmt = struct.unpack("<HHIIHHH", chunks[0][2])
    if fmt != (1, 2, RATE, RATE * 4, 4, 16, 0):
        return None, "fmt %r" % (fmt,)
    if chunks[1][2][:4] != b"INFO":
        return None, "LIST is not INFO"
    pcm = chunks[2][2]
    if len(pcm) % 4:
        return None, "data not whole frames"
    return np.frombuffer(pcm, dtype="<i2").reshape(-1, 2).astype(np.float64), None


def dtft_magnitude(signal, hz):
    n = np.arange(len(signal))
    return abs(np.dot(signal, np.exp(-2j * math.pi * hz / RATE * n)))


def peak_hz(signal, low, high):
    """Frequency of the largest DTFT magnitude in [low, high]: a coarse
    zero-padded FFT, then a golden-section search on the DTFT itself."""
    size = 1 << 19
    spectrum = np.abs(np.fft.rfft(signal, size))
    bins = np.arange(int(low * size / RATE), int(high * size / RATE) + 1)
    best = bins[np.argmax(spectrum[bins])] * RATE / size
    a, b = best - RATE / size, best + RATE / size
    ratio = (math.sqrt(5) - 1) / 2
    c, d = b - ratio * (b - a), a + ratio * (b - a)
    fc, fd = dtft_magnitude(signal, c), dtft_magnitude(signal, d)
    while b - a > 1e-4:
        if fc > fd:
            b, d, fd = d, c, fc
            c = b - ratio * (b - a)
            fc = dtft_magnitude(signal, c)
        else:
            a, c, fc = c, d, fd
            d = a + ratio * (b - a)
            fd = dtft_magnitude(signal, d)
    top = (a + b) / 2
    return top, dtft_magnitude(signal, top)


def pitch_cents(frames, nominal):
    """Amplitude-weighted deviation of the first partials (below 5 kHz, within
    30 dB of the strongest) from their equal-tempered places. The bass is
    heard through its partials, its fundamental being weak."""
    mono = frames.mean(axis=1)
    segment = mono[int(0.05 * RATE): int(1.75 * RATE)]
    segment = segment * np.hanning(len(segment))
    found = []
    for k in range(1, 5):
        centre = k * nominal
        if centre * 2 ** (150 / 1200) > 5000:
            break
        hz, magnitude = peak_hz(segment, centre * 2 ** (-150 / 1200), centre * 2 ** (150 / 1200))
        found.append((magnitude, 1200 * math.log2(hz / centre)))
    strongest = max(m for m, _ in found)
    kept = [(m, c) for m, c in found if m >= strongest * 10 ** (-30 / 20)]
    return sum(m * c for m, c in kept) / sum(m for m, _ in kept)


def biquad(x, b, a):
    """Direct form I over the first axis (time), all columns at once."""
    y = np.zeros_like(x)
    x1 = x2 = y1 = y2 = np.zeros(x.shape[1:])
    for i in range(len(x)):
        out = b[0] * x[i] + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2
        x2, x1, y2, y1 = x1, x[i], y1, out
        y[i] = out
    return y


def loudness(stack):
    """BS.1770 integrated loudness of each clip; stack is time x clip x 2."""
    k = math.tan(math.pi * 1681.974450955533 / RATE)
    q, vh = 0.7071752369554196, 10 ** (3.999843853973347 / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    y = biquad(stack, [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
               [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    k, q = math.tan(math.pi * 38.13547087602444 / RATE), 0.5003270373238773
    a0 = 1 + k / q + k * k
    y = biquad(y, [1, -2, 1], [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    block, step = int(0.4 * RATE), int(0.1 * RATE)
    starts = range(0, len(y) - block + 1, step)
    power = np.array([np.mean(y[s:s + block] ** 2, axis=0).sum(axis=-1) for s in starts])
    result = []
    for clip in power.T:
        gated = clip[-0.691 + 10 * np.log10(clip + 1e-30) > -70]
        relative = -0.691 + 10 * math.log10(gated.mean()) - 10
        gated = gated[-0.691 + 10 * np.log10(gated) > relative]
        result.append(-0.691 + 10 * math.log10(gated.mean()))
    return result


def main():
    folder = sys.argv[1]
    keys = expected_keys()
    problems = []
    wavs = sorted(f for f in os.listdir(folder) if f.endswith(".wav"))
    names = [f[:-4] for f in wavs]
    if sorted(names) != sorted(keys):
        problems.append("names: missing %s, unexpected %s" % (
            sorted(set(keys) - set(names)), sorted(set(names) - set(keys))))
    clips, heard = {}, {}
    for name in names:
        if name not in keys:
            continue
        frames, error = read_layout(os.path.join(folder, name + ".wav"))
        if error:
            problems.append("%s: %s" % (name, error))
            continue
        seconds = len(frames) / RATE
        if not 1.7 <= seconds <= 2.2:
            problems.append("%s: %.3f s long" % (name, seconds))
        if np.abs(frames).max() > PEAK_CEILING:
            problems.append("%s: peak %.2f dBFS" % (name, 20 * math.log10(np.abs(frames).max() / 32768)))
        # A click is a jump from or to silence at either end.
        if np.abs(frames[0]).max() > 64 or np.abs(frames[-1]).max() > 64:
            problems.append("%s: does not start and end near silence" % name)
        # A fade-in of a few frames, then the note at once.
        level = np.abs(frames).max(axis=1)
        heard_ms = 1000 * int(np.argmax(level > AUDIBLE)) / RATE if level.max() > AUDIBLE else math.inf
        if heard_ms > AUDIBLE_BY_MS:
            problems.append("%s: first heard %.2f ms into the file" % (name, heard_ms))
        heard[name] = heard_ms
        cents = pitch_cents(frames, keys[name])
        if abs(cents) > CENTS_TOLERANCE:
            problems.append("%s: %+.1f cents from equal temperament" % (name, cents))
        clips[name] = frames / 32768
        print("%-4s %+6.1f cents" % (name, cents))
    if heard and np.median(list(heard.values())) > AUDIBLE_MEDIAN_MS:
        problems.append("first heard %.2f ms into a file at the median" % np.median(list(heard.values())))
    if clips:
        length = min(len(c) for c in clips.values())
        order = sorted(clips)
        stack = np.stack([clips[n][:length] for n in order], axis=1)
        for name, lufs in zip(order, loudness(stack)):
            print("%-4s %6.1f LUFS" % (name, lufs))
            if not LUFS_LOW <= lufs <= LUFS_HIGH:
                problems.append("%s: %.1f LUFS" % (name, lufs))
    for problem in problems:
        print("FAIL", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
