#!/usr/bin/env python3
"""Key call to first sound at the monitor: the Windows output (WASAPI, under
wine) against the Linux one (PulseAudio) in the same run, both driven through
tests/support/output_probe.cpp on one private PulseAudio null sink, their
notes taken in turns so that both see the same machine load.

  output_latency_bench.py --linux PROBE --windows PROBE.exe --wine-dir DIR [--notes N]

DIR is the Windows build's wine folder (tools/wine-run.sh makes its prefix).
The time of a note is the probe's wall clock just before it hands the voice
to the output; the time of its sound is when the first loud frame reached
the monitor recorder. Prints medians and the ratio."""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
import sound_monitor as sm  # noqa: E402


def note_latency(probe, recorder):
    reply = probe.command("tone 440 0.15 8000")
    if not reply or reply[0] != "started":
        raise RuntimeError(f"probe answered {reply}")
    at = int(reply[1])
    if not sm.wait_until(lambda: recorder.first_sound(at) is not None, 10):
        raise RuntimeError("a note was not heard")
    latency = (recorder.first_sound(at) - at) / 1e6
    probe.command("wait_idle 10000")
    # Quiet again at the monitor before the next note, so it finds its own start.
    sm.wait_until(lambda: (recorder.last_sound(at) or 0) < time.time_ns() - 100_000_000, 10)
    return latency


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--wine-dir", required=True)
    parser.add_argument("--notes", type=int, default=25)
    parser.add_argument("--wine-run", default=os.path.join(HERE, "..", "..", "tools", "wine-run.sh"))
    args = parser.parse_args()
    wine_run = args.wine_run
    pulse = sm.PrivatePulse()
    recorder = sm.Recorder(pulse)
    try:
        if not recorder.wait_for_data(10):
            raise RuntimeError("the monitor gives nothing")
        probes = sm.output_probes(args.linux, args.windows, wine_run, args.wine_dir, pulse)
        figures = {name: [] for name in probes}
        first = {}
        for name, probe in probes.items():
            first[name] = note_latency(probe, recorder)  # connects, starts the stream
        for _ in range(args.notes):
            for name, probe in probes.items():
                figures[name].append(note_latency(probe, recorder))
        for probe in probes.values():
            probe.close()
    finally:
        recorder.close()
        pulse.close()

    for name, values in figures.items():
        print(f"{name}: first note {first[name]:.1f} ms; median of {len(values)} {statistics.median(values):.1f} ms "
              f"(min {min(values):.1f}, max {max(values):.1f})")
    ratio = statistics.median(figures["wine-wasapi"]) / statistics.median(figures["linux-pulse"])
    print(f"ratio wine-wasapi / linux-pulse: {ratio:.2f}")


if __name__ == "__main__":
    main()
