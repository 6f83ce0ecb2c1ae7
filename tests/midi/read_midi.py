"""Reads a MIDI file with mido, a reader independent of Keyharp's, and prints
its kind and its notes with their times from the start, tempo honoured:
    file <type> <ticks per beat> <tracks>
    on|off <milliseconds> <note> <channel>
Exits 1 when mido cannot read the file."""

import sys

import mido


def main():
    try:
        song = mido.MidiFile(sys.argv[1])
    except Exception as error:  # any reading error is the answer
        print("error", error)
        return 1
    print("file", song.type, song.ticks_per_beat, len(song.tracks))
    now = 0.0
    for message in song:  # merged tracks, times in seconds
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            print("on %.3f %d %d" % (now * 1000, message.note, message.channel))
        elif message.type == "note_off" or message.type == "note_on":
            print("off %.3f %d %d" % (now * 1000, message.note, message.channel))
    return 0


if __name__ == "__main__":
    sys.exit(main())
