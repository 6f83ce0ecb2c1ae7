#!/usr/bin/env python3
"""Writes the fuzzers' seed files into tests/fuzz/corpus/ from the real samples.

    python3 tests/fuzz/make_seeds.py

wave/   real samples whole and cut short, and a few small files in layouts the
        sample bank does not use (data before fmt, odd chunks, 8-bit, 24-bit,
        the extensible format record).
unpack/ small archives: the bank's own layout with one real sample, stored and
        deflated entries, a folder entry by Unix attributes, names that point
        outside the folder, names the bank refuses (not a sample, in capitals,
        outside the sound folder or below it), an encrypted entry, zip64
        records.
midi/   small MIDI files: format 0 with running status, format 1 with a tempo
        map and a change of tempo, system exclusive and meta events, an SMPTE
        division, and files cut short or not MIDI at all.

The output is deterministic, so running it again changes nothing in git unless
the samples or this script changed. The replay test (corpus_replay_test.cpp)
states what each seed is expected to give.
"""
import io
import pathlib
import struct
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "data" / "raw"
CORPUS = ROOT / "tests" / "fuzz" / "corpus"
DATE = (2026, 1, 1, 0, 0, 0)

MSDOS_FOLDER = 0x10
MSDOS_ARCHIVE = 0x20
UNIX_FOLDER = (0o040755 << 16)
UNIX_FILE = (0o100644 << 16)


def chunk(cid: bytes, body: bytes, pad: bool = True) -> bytes:
    out = cid + struct.pack("<I", len(body)) + body
    if pad and len(body) % 2:
        out += b"\0"
    return out


def riff(*chunks: bytes) -> bytes:
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm_fmt(channels: int, rate: int, bits: int, extra: bytes = b"\0\0") -> bytes:
    block = channels * bits // 8
    return struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits) + extra


def extensible_fmt(channels: int, rate: int, bits: int) -> bytes:
    block = channels * bits // 8
    guid = struct.pack("<H", 1) + bytes.fromhex("0000000010008000 00aa00389b71".replace(" ", ""))
    return (struct.pack("<HHIIHH", 0xFFFE, channels, rate, rate * block, block, bits) +
            struct.pack("<HHI", 22, bits, 0x3) + guid)


def real_sample(name: str) -> bytes:
    return (SAMPLES / name).read_bytes()


def trimmed_sample(name: str, data_bytes: int) -> bytes:
    """A real sample with its chunks kept and its data cut to data_bytes, sizes rewritten."""
    original = real_sample(name)
    at, chunks = 12, []
    while at + 8 <= len(original):
        cid = original[at:at + 4]
        size = struct.unpack_from("<I", original, at + 4)[0]
        body = original[at + 8:at + 8 + size]
        if cid == b"data":
            body = body[:data_bytes]
        chunks.append(chunk(cid, body))
        at += 8 + size + (size & 1)
    return riff(*chunks)


def write_wave_seeds(folder: pathlib.Path) -> None:
    seeds = {
        "a0.wav": real_sample("a0.wav"),
        "c4m.wav": real_sample("c4m.wav"),
        # Cut in the middle of its data: the data chunk claims more than there is.
        "a4_cut.wav": real_sample("a4.wav")[:20000],
        # Cut one byte into its data.
        "g7_one_byte.wav": real_sample("g7.wav")[:81],
        "data_before_fmt.wav": riff(chunk(b"data", bytes(range(64))), chunk(b"junk", b"odd"),
                                    chunk(b"fmt ", pcm_fmt(2, 11025, 16))),
        "mono8.wav": riff(chunk(b"fmt ", pcm_fmt(1, 8000, 8, b"")), chunk(b"data", bytes(range(0, 255, 5)))),
        "stereo24.wav": riff(chunk(b"fmt ", pcm_fmt(2, 48000, 24)),
                             chunk(b"data", bytes((i * 37) & 0xFF for i in range(6 * 20)))),
        "extensible32.wav": riff(chunk(b"fmt ", extensible_fmt(2, 44100, 32)),
                                 chunk(b"data", bytes((i * 91) & 0xFF for i in range(8 * 16)))),
    }
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def info(name: str, attributes: int, system: int = 0, stored: bool = False) -> zipfile.ZipInfo:
    zi = zipfile.ZipInfo(name, DATE)
    zi.create_system = system
    zi.external_attr = attributes
    zi.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    return zi


def archive(entries, zip64: bool = False) -> bytes:
    """entries: (ZipInfo, bytes) in central-directory order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compresslevel=9) as z:
        for zi, data in entries:
            with z.open(zi, "w", force_zip64=zip64) as f:
                f.write(data)
    return buffer.getvalue()


def folder_entry(name: str) -> tuple:
    return info(name, MSDOS_FOLDER, stored=True), b""


def file_entry(name: str, data: bytes, stored: bool = False) -> tuple:
    return info(name, MSDOS_ARCHIVE, stored=stored), data


def mark_encrypted(data: bytes, name: str) -> bytes:
    """Sets the encryption flag of the entry name in its local and central headers
    (zipfile itself cannot write encrypted entries and clears the flag)."""
    out = bytearray(data)
    encoded = name.encode()
    for signature, name_at, flag_at in ((b"PK\x03\x04", 30, 6), (b"PK\x01\x02", 46, 8)):
        at = out.find(signature)
        while at >= 0:
            if out[at + name_at:at + name_at + len(encoded)] == encoded:
                out[at + flag_at] |= 0x1
            at = out.find(signature, at + 4)
    return bytes(out)


def write_unpack_seeds(folder: pathlib.Path) -> None:
    small = trimmed_sample("c5.wav", 4000)
    seeds = {
        # The embedded archive's layout, with one real sample whole and one trimmed.
        "bank_one_sample.zip": archive([folder_entry("raw/"), file_entry("raw/a0.wav", real_sample("a0.wav"))]),
        "bank_small_sample.zip": archive([folder_entry("raw/"), file_entry("raw/c5.wav", small)]),
        "stored_and_deflated.zip": archive([
            folder_entry("raw/"),
            file_entry("raw/c5.wav", small[:600], stored=True),
            file_entry("raw/d5.wav", small[:600]),
            file_entry("raw/e5.wav", b"", stored=True),
        ]),
        # Made on Unix: folders known by the mode in the high half only, one without its "/".
        "unix_folders.zip": archive([
            (info("raw/", UNIX_FOLDER, system=3, stored=True), b""),
            (info("raw/c5.wav", UNIX_FILE, system=3), small[:300]),
            (info("raw/sub", UNIX_FOLDER, system=3, stored=True), b""),
        ]),
        "dot_dot.zip": archive([folder_entry("raw/"), file_entry("raw/../../escaped.wav", b"out"),
                                file_entry("../escaped.wav", b"out")]),
        "absolute.zip": archive([file_entry("/keyharp-fuzz-absolute.wav", b"out")]),
        "file_before_folder.zip": archive([file_entry("raw/c5.wav", small[:300]), folder_entry("raw/")]),
        "encrypted.zip": mark_encrypted(archive([folder_entry("raw/"), file_entry("raw/c5.wav", b"secret")]),
                                        "raw/c5.wav"),
        "zip64.zip": archive([folder_entry("raw/"), file_entry("raw/c5.wav", small[:500])], zip64=True),
        # Names the bank refuses: anything but a sample, by its own name, in the sound folder.
        "samples_then_stray.zip": archive([folder_entry("raw/"), file_entry("raw/a0.wav", small[:400]),
                                           file_entry("raw/c8.wav", small[:400]),
                                           file_entry("raw/notes.txt", b"not a sample")]),
        "sample_in_capitals.zip": archive([folder_entry("raw/"), file_entry("raw/C5.WAV", small[:300])]),
        "sample_outside_folder.zip": archive([folder_entry("raw/"), file_entry("c5.wav", small[:300])]),
        # A file, not a folder, by the sound folder's own name.
        "file_named_as_folder.zip": archive([folder_entry("raw/"), file_entry("raw/", b"not a folder")]),
        "sample_in_sub_folder.zip": archive([folder_entry("raw/"), folder_entry("raw/x/"),
                                             file_entry("raw/x/c5.wav", small[:300])]),
        "not_a_zip.wav": small[:200],
    }
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def midi_chunk(cid: bytes, body: bytes) -> bytes:
    return cid + struct.pack(">I", len(body)) + body


def midi_file(fmt: int, division: int, *tracks: bytes) -> bytes:
    header = midi_chunk(b"MThd", struct.pack(">HHH", fmt, len(tracks), division))
    return header + b"".join(midi_chunk(b"MTrk", t) for t in tracks)


END = b"\x00\xff\x2f\x00"


def write_midi_seeds(folder: pathlib.Path) -> None:
    running = b"\x00\x90\x3c\x60\x83\x60\x3c\x00\x00\x40\x50\x87\x40\x40\x00" + END
    tempo_map = (b"\x00\xff\x51\x03\x07\xa1\x20\x87\x68\xff\x51\x03\x0f\x42\x40"
                 b"\x00\xff\x58\x04\x04\x02\x18\x08" + END)
    notes = b"\x00\x90\x3c\x60\x84\x58\x43\x60\x83\x10\x93\x48\x60\x81\x7a\x80\x3c\x40" + END
    extras = (b"\x00\xf0\x03\x7e\x7f\xf7\x00\xff\x03\x05piano\x00\xc0\x05\x00\xb0\x07\x64"
              b"\x00\xe0\x00\x40\x00\xd0\x10\x0a\x95\x15\x7f\x00\x95\x6c\x7f" + END)
    seeds = {
        "format0_running.mid": midi_file(0, 480, running),
        "format1_tempo_map.mid": midi_file(1, 500, tempo_map, notes),
        "sysex_meta_channels.mid": midi_file(0, 96, extras),
        "smpte.mid": midi_file(0, 0xE728, notes),
        "cut_short.mid": midi_file(1, 500, tempo_map, notes)[:-9],
        "not_midi.mid": b"RIFF\x04\x00\x00\x00WAVEfmt ",
    }
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def main() -> None:
    for sub, write in (("wave", write_wave_seeds), ("unpack", write_unpack_seeds), ("midi", write_midi_seeds)):
        folder = CORPUS / sub
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        write(folder)


if __name__ == "__main__":
    main()
