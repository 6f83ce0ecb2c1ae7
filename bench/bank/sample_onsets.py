#!/usr/bin/python3
"""Per key, how soon each piano sample is heard: the first frame above
-47 dBFS of the samples at a git revision against those of a folder, and what
each start carries above 4 kHz (a cut that clicks shows there).

    sample_onsets.py OLD_REVISION [NEW_FOLDER=data/raw]

Above 4 kHz: the energy of each file played from silence, from 32 frames
before its start to 5 ms past the new file's first frame above -47 dBFS (the
old file lined up with the new one on the note), new against old in dB: both
hold the same attack, so a start that clicks shows as a rise.
Figures only. Needs Debian's python3-numpy.
"""

import math
import os
import subprocess
import sys

import numpy as np

RATE = 11025
AUDIBLE = 32768 * 10 ** (-47 / 20)
LETTERS = ["c", "cm", "d", "dm", "e", "f", "fm", "g", "gm", "a", "am", "b"]


def keys():
    return [LETTERS[m % 12][0] + str(m // 12 - 1) + LETTERS[m % 12][1:] for m in range(21, 109)]


def frames_of(data):
    at = 12
    while at + 8 <= len(data):
        ident, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if ident == b"data":
            pcm = np.frombuffer(data[at + 8:at + 8 + size], dtype="<i2")
            return pcm.reshape(-1, 2).astype(np.float64)
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk")


def first_audible(frames):
    return int(np.argmax(np.abs(frames).max(axis=1) > AUDIBLE))


def lag(old, new):
    """How many frames later the old file's note comes than the new one's."""
    # The same recording cut at another frame: the shift that leaves the
    # least difference (a correlation peak would also match a period later).
    part = new[100:1100]
    misses = [float(np.sum((old[k + 100:k + 1100] - part) ** 2)) for k in range(0, 64)]
    return int(np.argmin(misses))


def start_high_db(frames, end):
    lead = 256
    part = np.vstack([np.zeros((lead, 2)), frames[: int(0.2 * RATE)] / 32768])
    size = 1 << int(math.ceil(math.log2(len(part))))
    spectrum = np.fft.rfft(part, size, axis=0)
    spectrum[np.arange(size // 2 + 1) * RATE / size < 4000] = 0
    high = np.fft.irfft(spectrum, size, axis=0)
    end = lead + end
    return 10 * math.log10(float(np.sum(high[lead - 32: end] ** 2)) + 1e-30)


def main():
    revision = sys.argv[1]
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                          text=True).stdout.strip()
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "data", "raw")
    old_ms, new_ms, rises = [], [], []
    print("key   first above -47 dBFS, ms     above 4 kHz at the start")
    print("        old     new    earlier     new - old, dB")
    for name in keys():
        old = frames_of(subprocess.run(["git", "-C", root, "show", "%s:data/raw/%s.wav" % (revision, name)],
                                       check=True, capture_output=True).stdout)
        with open(os.path.join(folder, name + ".wav"), "rb") as f:
            new = frames_of(f.read())
        o, n = 1000 * first_audible(old) / RATE, 1000 * first_audible(new) / RATE
        end = first_audible(new) + int(0.005 * RATE)
        rise = start_high_db(new, end) - start_high_db(old, end + lag(old, new))
        old_ms.append(o)
        new_ms.append(n)
        rises.append(rise)
        print("%-4s  %6.2f  %6.2f  %6.2f       %+6.2f" % (name, o, n, o - n, rise))
    old_ms, new_ms, rises = np.array(old_ms), np.array(new_ms), np.array(rises)
    print("all 88: old median %.2f ms (%.2f .. %.2f), new median %.2f ms (%.2f .. %.2f), "
          "earlier by %.2f ms at the median" % (np.median(old_ms), old_ms.min(), old_ms.max(), np.median(new_ms),
                                                new_ms.min(), new_ms.max(), np.median(old_ms - new_ms)))
    print("above 4 kHz at the start, new - old: median %+.2f dB, largest %+.2f dB (%s) "
          "(goal: no rise, <= +0.5 dB)" % (np.median(rises), rises.max(), keys()[int(np.argmax(rises))]))


if __name__ == "__main__":
    main()
