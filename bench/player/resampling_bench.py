#!/usr/bin/env python3
"""How clean a note reaches the device: the energy above 5.5 kHz, where the
11,025 Hz samples have nothing of their own and only a converter's images
can be, against the note's own, at the monitor of a private PulseAudio null
sink. The Windows output (WASAPI, under wine) against the Linux one
(PulseAudio) on the same sample files, in turns, in the same run.

  resampling_bench.py --linux PROBE --windows PROBE.exe --wine-dir DIR
                      [--rounds N] [--samples data/raw/a4.wav data/raw/c7.wav]

Also plays 16 loud notes at once through each output and reports the share
of the monitor's frames at full scale (clipped). Figures only."""

import argparse
import os
import statistics
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import sound_monitor as sm  # noqa: E402

EDGE_HZ = 5512.5  # half of 11,025 Hz


def play_and_record(probe, recorder, paths, windows):
    """Plays paths at once; the monitor's mono samples from the call until quiet."""
    start = time.time_ns()
    for path in paths:
        reply = probe.command("play " + (("Z:" + os.path.abspath(path)) if windows else os.path.abspath(path)))
        if not reply or reply[0] != "played" or reply[1] != "1":
            raise RuntimeError(f"the probe did not play {path}: {reply}")
    probe.command("wait_idle 20000")
    # Everything played has reached the monitor, and quiet follows.
    if not sm.wait_until(lambda: recorder.first_sound(start, 0.002) is not None, 10):
        raise RuntimeError(f"{paths[0]} was not heard")
    sm.wait_until(lambda: recorder.last_sound(start, 0.002) < time.time_ns() - 300_000_000, 20)
    samples, _ = recorder.samples(start)
    return samples


def images_db(samples):
    """Energy above the samples' band edge against the energy below, in dB,
    over the note's loud part."""
    loud = np.nonzero(np.abs(samples) > 0.002)[0]
    if len(loud) == 0:
        raise RuntimeError("nothing was heard")
    note = samples[loud[0]:loud[-1] + 1].astype(np.float64)
    spectrum = np.abs(np.fft.rfft(note * np.hanning(len(note)))) ** 2
    hz = np.fft.rfftfreq(len(note), 1 / sm.RATE)
    above = spectrum[hz > EDGE_HZ].sum()
    below = spectrum[(hz > 20) & (hz <= EDGE_HZ)].sum()
    return 10 * np.log10(max(above, 1e-30) / below)


def clipped_share(samples):
    # The monitor's mono is the mean of two full-scale channels.
    return float(np.mean(np.abs(samples) >= 32767 / 32768.0)) if len(samples) else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--samples", nargs="+",
                        default=[os.path.join(ROOT, "data", "raw", n) for n in ("a4.wav", "c7.wav")])
    parser.add_argument("--wine-run", default=os.path.join(ROOT, "tools", "wine-run.sh"))
    args = parser.parse_args()
    loud = sorted(os.path.join(os.path.dirname(args.samples[0]), f)
                  for f in os.listdir(os.path.dirname(args.samples[0])) if f.endswith(".wav"))[20:36]

    pulse = sm.PrivatePulse()
    recorder = sm.Recorder(pulse)
    try:
        if not recorder.wait_for_data(10):
            raise RuntimeError("the monitor gives nothing")
        probes = {name: (probe, name.startswith("wine"))
                  for name, probe in sm.output_probes(args.linux, args.windows, args.wine_run, args.wine_dir,
                                                      pulse).items()}
        figures = {(name, s): [] for name in probes for s in args.samples}
        clipping = {}
        for name, (probe, windows) in probes.items():
            play_and_record(probe, recorder, args.samples[:1], windows)  # connects, starts the stream
        for _ in range(args.rounds):
            for sample in args.samples:
                for name, (probe, windows) in probes.items():
                    figures[(name, sample)].append(images_db(play_and_record(probe, recorder, [sample], windows)))
        for name, (probe, windows) in probes.items():
            clipping[name] = clipped_share(play_and_record(probe, recorder, loud, windows))
        for probe, _ in probes.values():
            probe.close()
    finally:
        recorder.close()
        pulse.close()

    print(f"Energy above {EDGE_HZ:.0f} Hz against the note's own, at the monitor (median of {args.rounds}; "
          "goal for the Windows output: -60 dB or lower)")
    for sample in args.samples:
        linux = statistics.median(figures[("linux-pulse", sample)])
        wine = statistics.median(figures[("wine-wasapi", sample)])
        print(f"  {os.path.basename(sample)}: linux-pulse {linux:6.1f} dB   wine-wasapi {wine:6.1f} dB   "
              f"difference {wine - linux:+.1f} dB")
    print(f"16 samples at once ({os.path.basename(loud[0])}..{os.path.basename(loud[-1])}): frames at full scale: "
          + ", ".join(f"{name} {share * 100:.2f} %" for name, share in clipping.items()))


if __name__ == "__main__":
    main()
