"""DAT files for the test scripts: 64-byte frames of eight (amplitude, frequency field) pairs."""
import struct


def write_dat(path, frames):
    """Each frame lists up to eight (amplitude, frequency field) pairs; missing slots are zero."""
    with open(path, "wb") as out:
        for frame in frames:
            fields = []
            for slot in range(8):
                fields += list(frame[slot]) if slot < len(frame) else [0, 0]
            out.write(struct.pack("<16i", *fields))
