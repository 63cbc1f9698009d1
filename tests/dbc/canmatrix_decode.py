"""Decodes frames with canmatrix: the reference the decoder is compared with.

Usage: canmatrix_decode.py DBC FRAMES
FRAMES has one frame a line: hex identifier, 1 when extended, hex data.
Prints one line per decoded signal, tab-separated:
frame index, signal name, raw value, physical value, value description.
"""
import sys

import canmatrix
import canmatrix.formats


def main():
    db = canmatrix.formats.loadp_flat(sys.argv[1])
    with open(sys.argv[2]) as frames:
        for index, line in enumerate(frames):
            ident, extended, data = line.split()
            frame_id = canmatrix.ArbitrationId(int(ident, 16), extended=extended == "1")
            frame = db.frame_by_id(frame_id)
            if frame is None and frame_id.extended:
                # A J1939 group answers any source address: look it up by PGN.
                group = db.frame_by_pgn(frame_id.pgn)
                if group is not None and group.is_j1939:
                    frame = group
            if frame is None:
                continue
            for name, value in frame.decode(bytes.fromhex(data)).items():
                raw = value.raw_value
                description = ""
                if not value.signal.is_float:
                    description = value.signal.values.get(int(raw), "")
                print("%d\t%s\t%s\t%s\t%s" % (index, name, repr(raw), value.phys_value, description))


main()
