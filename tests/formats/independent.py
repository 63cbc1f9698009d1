"""python-can, a reader and writer written elsewhere, on the other side of the
round trips: `write DIR` writes a candump log, an ASC trace, a BLF file and PCAN
traces (versions 2.1 and 1.0, the ones its writer knows; it leaves remote frames
out of them) and prints what python-can reads back from each; `read FILE` prints
what python-can reads from a file (Zentaro's, or one cut short); `plain-blf FILE`
writes a BLF file whose containers are not compressed. One line per message, as
the C++ side describes its rows. A trace's times are offsets from its first message."""
import os
import sys

import can


def describe(msg):
    data = "-" if msg.is_remote_frame or not msg.data else bytes(msg.data).hex().upper()
    kind = ("E" if msg.is_extended_id else "S") + ("R" if msg.is_remote_frame else "-")
    direction = "Rx" if msg.is_rx else "Tx"
    return f"{msg.arbitration_id:X} {kind} {msg.dlc} {data} {direction} {msg.timestamp:.6f}"


def messages():
    start = 1700000000.250000
    table = [
        (0x000, False, False, b"", True),
        (0x7FF, False, False, b"\xAA", False),
        (0x1FFFFFFF, True, False, b"\x01\x02", True),
        (0x123, False, False, b"\x11\x22\x33", False),
        (0x5, True, False, b"\xDE\xAD\xBE\xEF", True),
        (0x100, False, False, bytes(range(1, 9)), True),
        (0x101, True, False, bytes([0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0]), False),
        (0x123, False, True, 3, True),
        (0x800, True, True, 0, False),
        (0x7FF, False, True, 8, True),
    ]
    out = []
    for i in range(1200):
        ident, ext, rtr, data, rx = table[i % len(table)]
        when = start + i * 0.001250 + (i // len(table)) * 3.0
        if rtr:
            msg = can.Message(timestamp=when, arbitration_id=ident, is_extended_id=ext, is_remote_frame=True,
                              dlc=data, is_rx=rx, channel=0)
        else:
            msg = can.Message(timestamp=when, arbitration_id=ident, is_extended_id=ext, data=data, is_rx=rx,
                              channel=0)
        out.append(msg)
    return out


def read(path):
    if path.endswith(".blf"):
        return can.BLFReader(path)
    if path.endswith(".trc"):
        return can.TRCReader(path)
    if path.endswith(".asc"):
        return can.ASCReader(path, relative_timestamp=False)
    return can.CanutilsLogReader(path)


def main():
    if sys.argv[1] == "write":
        folder = sys.argv[2]
        for name in ("python.log", "python.asc", "python.blf", "python.trc", "python-v10.trc"):
            path = os.path.join(folder, name)
            with can.Logger(path) as writer:
                if name == "python-v10.trc":
                    writer.file_version = can.TRCFileVersion.V1_0
                for msg in messages():
                    writer.on_message_received(msg)
            print(f"file {name}")
            for msg in read(path):
                print(describe(msg))
    elif sys.argv[1] == "plain-blf":
        with can.BLFWriter(sys.argv[2], compression_level=0) as writer:
            for msg in messages() * 4:
                writer.on_message_received(msg)
    else:
        for msg in read(sys.argv[2]):
            print(describe(msg))


if __name__ == "__main__":
    main()
