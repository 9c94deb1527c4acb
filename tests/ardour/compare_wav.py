#!/usr/bin/env python3
"""The largest sample difference between a host's export and a reference render, in dBFS.

Usage: compare_wav.py EXPORT.wav REFERENCE.wav SHIFT [LIMIT_DB]

REFERENCE is read from frame SHIFT on, so a render that keeps the plug-in's latency (--no-align) lines up
with an export the host compensated. The two are compared over the export's length; where the reference
ends first the missing frames count as silence. Prints the difference at SHIFT and, when it is over
LIMIT_DB (default -100), the shift near SHIFT at which the two agree best, to tell a misalignment from a
difference in the audio. Exits 1 when the difference at SHIFT is over LIMIT_DB.

Reads WAV (and RF64) files of 16-, 24- or 32-bit integers or 32- or 64-bit floats with the standard library
alone.
"""
import array
import math
import struct
import sys

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE
SEARCH_FRAMES = 2048  # the excerpt the shift search looks at, around the reference's loudest frame
SEARCH_REACH = 1024  # how far from the expected shift it looks, in frames


def chunks(data):
    offset = 12
    while offset + 8 <= len(data):
        tag, size = struct.unpack_from("<4sI", data, offset)
        yield tag, offset + 8, size
        offset += 8 + size + (size & 1)


def read_wav(path):
    """The file's interleaved samples as floats, and its channel count."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        sys.exit(f"{path} is not a WAV file")
    fmt = body = None
    long_size = None
    for tag, start, size in chunks(data):
        if tag == b"ds64":
            long_size = struct.unpack_from("<Q", data, start + 8)[0]
        elif tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, start)
            if fmt[0] == EXTENSIBLE:
                fmt = (struct.unpack_from("<H", data, start + 24)[0],) + fmt[1:]
        elif tag == b"data":
            if size == 0xFFFFFFFF and long_size is not None:
                size = long_size
            body = data[start:start + size]
    if fmt is None or body is None:
        sys.exit(f"{path} has no fmt or data chunk")
    code, channels, _, _, _, bits = fmt
    return decode(body, code, bits, path), channels


def decode(body, code, bits, path):
    if code == FLOAT and bits in (32, 64):
        samples = array.array("f" if bits == 32 else "d")
        samples.frombytes(body[: len(body) - len(body) % samples.itemsize])
        return samples
    if code == PCM and bits in (16, 32):
        samples = array.array("h" if bits == 16 else "i")
        samples.frombytes(body[: len(body) - len(body) % samples.itemsize])
        scale = 1.0 / (1 << (bits - 1))
        return array.array("d", (s * scale for s in samples))
    if code == PCM and bits == 24:
        scale = 1.0 / (1 << 23)
        return array.array(
            "d", (int.from_bytes(body[i:i + 3], "little", signed=True) * scale for i in range(0, len(body) - 2, 3))
        )
    sys.exit(f"{path}: format {code} with {bits} bits is not read here")


def largest_difference(export, reference, channels, shift, first=0, last=None):
    """The largest |export - reference| over export frames [first, last), reference frame = export + shift."""
    last = len(export) // channels if last is None else last
    worst = 0.0
    for i in range(first * channels, last * channels):
        j = i + shift * channels
        ref = reference[j] if 0 <= j < len(reference) else 0.0
        worst = max(worst, abs(export[i] - ref))
    return worst


def dbfs(value):
    return 20.0 * math.log10(value) if value > 0.0 else -math.inf


def best_shift(export, reference, channels, around):
    """The shift within SEARCH_REACH frames of `around` at which an excerpt of the two agrees best."""
    frames = len(export) // channels
    loudest = max(range(len(reference)), key=lambda i: abs(reference[i])) // channels
    first = max(0, min(loudest - around - SEARCH_FRAMES // 2, frames - SEARCH_FRAMES))
    last = min(frames, first + SEARCH_FRAMES)
    shifts = range(around - SEARCH_REACH, around + SEARCH_REACH + 1)
    return min(shifts, key=lambda s: largest_difference(export, reference, channels, s, first, last))


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__.strip().splitlines()[2])
    export, channels = read_wav(sys.argv[1])
    reference, reference_channels = read_wav(sys.argv[2])
    shift = int(sys.argv[3])
    limit = float(sys.argv[4]) if len(sys.argv) == 5 else -100.0
    if channels != reference_channels:
        sys.exit(f"the export has {channels} channels, the reference {reference_channels}")

    difference = dbfs(largest_difference(export, reference, channels, shift))
    print(f"largest difference at a shift of {shift} frames: {difference:.1f} dBFS (limit {limit:.0f} dBFS)")
    if difference <= limit:
        return 0
    best = best_shift(export, reference, channels, shift)
    at_best = dbfs(largest_difference(export, reference, channels, best))
    print(f"the two agree best at a shift of {best} frames: {at_best:.1f} dBFS")
    return 1


if __name__ == "__main__":
    sys.exit(main())
