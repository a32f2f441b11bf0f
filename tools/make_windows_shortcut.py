#!/usr/bin/python3
"""Writes a Windows shortcut (.lnk) to a program in the shortcut's own folder.

    make_windows_shortcut.py OUT.lnk PROGRAM.exe DESCRIPTION

The shortcut holds only a path relative to itself (".\\PROGRAM.exe"): no item ID list and no link
information, which would pin an absolute path on the machine that made it. Windows (and wine)
then find the program beside the shortcut wherever the folder was unpacked. The bytes follow the
Shell Link binary file format as Microsoft publishes it: a 76-byte header, the string data, and
the empty extra data block; every field is written, none is left to chance, so the same arguments
give the same bytes.
"""
import os
import struct
import sys

# The header's class identifier, 00021401-0000-0000-C000-000000000046, in its on-disk byte order
# (the first three groups little-endian).
LINK_CLSID = bytes.fromhex("0114020000000000C000000000000046")

# LinkFlags
HAS_NAME = 0x00000004           # a description string follows
HAS_RELATIVE_PATH = 0x00000008  # a path relative to the shortcut follows
IS_UNICODE = 0x00000080         # the strings are UTF-16LE
FORCE_NO_LINK_INFO = 0x00000100 # never look for link information (there is none)

FILE_ATTRIBUTE_NORMAL = 0x00000080  # what the target is said to be when it has not been seen
SW_SHOWMINNOACTIVE = 7  # the console window starts minimised: the page is what the user sees


def string_data(text):
    """A StringData structure: a count of UTF-16 code units, then the units, no terminator."""
    encoded = text.encode("utf-16-le")
    units = len(encoded) // 2
    if units > 0xFFFF:
        raise SystemExit("make_windows_shortcut: string too long: %r" % text)
    return struct.pack("<H", units) + encoded


def shortcut(program, description):
    flags = HAS_NAME | HAS_RELATIVE_PATH | IS_UNICODE | FORCE_NO_LINK_INFO
    header = struct.pack(
        "<I16sIIQQQIiIHHII",
        0x4C,                   # HeaderSize: always 76
        LINK_CLSID,
        flags,
        FILE_ATTRIBUTE_NORMAL,  # FileAttributes of the target
        0, 0, 0,                # CreationTime, AccessTime, WriteTime: unknown
        0,                      # FileSize of the target: unknown
        0,                      # IconIndex: the program's first icon
        SW_SHOWMINNOACTIVE,     # ShowCommand
        0,                      # HotKey: none
        0, 0, 0)                # Reserved1, Reserved2, Reserved3
    assert len(header) == 76
    # StringData in the format's order: NAME_STRING, then RELATIVE_PATH.
    strings = string_data(description) + string_data(".\\" + program)
    terminal_block = struct.pack("<I", 0)  # ExtraData ends with a block size below 4
    return header + strings + terminal_block


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    out, program, description = sys.argv[1:]
    if "\\" in program or "/" in program or not program.lower().endswith(".exe"):
        raise SystemExit("make_windows_shortcut: PROGRAM must be a file name ending in .exe")
    with open(out + ".new", "wb") as f:
        f.write(shortcut(program, description))
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
