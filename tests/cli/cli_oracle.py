"""python-can on the other side of zentaro-cli's files: `make PATH COUNT` writes a
capture through python-can's own writer (format from the suffix); `dump PATH` prints
what python-can reads from a file, one message a line. `blftexts PATH` prints the
comment objects of a BLF file, read here from the published layout (python-can
passes them over)."""
import struct
import sys
import zlib

import can


def describe(msg):
    data = "-" if msg.is_remote_frame or not msg.data else bytes(msg.data).hex().upper()
    kind = ("E" if msg.is_extended_id else "S") + ("R" if msg.is_remote_frame else "-")
    direction = "Rx" if msg.is_rx else "Tx"
    return f"{msg.arbitration_id:X} {kind} {msg.dlc} {data} {direction} {msg.timestamp:.6f}"


def make(path, count):
    start = 1765000000.125000
    with can.Logger(path) as writer:
        for i in range(count):
            ext = i % 3 == 0
            ident = (0x18FEF100 + i % 7) if ext else (0x100 + i % 11)
            when = start + i * 0.000731
            if i % 13 == 5:
                msg = can.Message(timestamp=when, arbitration_id=ident, is_extended_id=ext, is_remote_frame=True,
                                  dlc=i % 9, is_rx=i % 4 != 0)
            else:
                data = bytes((i * 7 + k) % 256 for k in range(i % 9))
                msg = can.Message(timestamp=when, arbitration_id=ident, is_extended_id=ext, data=data,
                                  is_rx=i % 4 != 0)
            writer.on_message_received(msg)


def dump(path):
    if path.endswith(".asc"):
        reader = can.ASCReader(path, relative_timestamp=False)
    else:
        reader = can.LogReader(path)
    for msg in reader:
        print(describe(msg))


def objects(data):
    pos = 0
    while pos + 16 <= len(data):
        signature, header_size, _, size, kind = struct.unpack_from("<4sHHII", data, pos)
        if signature != b"LOBJ" or size < 16:
            break
        yield kind, data[pos:pos + size]
        pos += size
        padding = size % 4
        if padding and data[pos:pos + padding] == b"\0" * padding:
            pos += padding


def blf_texts(path):
    with open(path, "rb") as file:
        data = file.read()
    header_size = struct.unpack_from("<I", data, 4)[0]
    for kind, container in objects(data[header_size:]):
        if kind != 10:
            continue
        method = struct.unpack_from("<H", container, 16)[0]
        inner = container[32:] if method == 0 else zlib.decompress(container[32:])
        for inner_kind, obj in objects(inner):
            if inner_kind == 65:
                nanos = struct.unpack_from("<Q", obj, 24)[0]
                length = struct.unpack_from("<I", obj, 32 + 8)[0]
                text = obj[48:48 + length].decode()
                print(f"{nanos / 1e9:.6f} {text}")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "blftexts":
        blf_texts(sys.argv[2])
    else:
        dump(sys.argv[2])
