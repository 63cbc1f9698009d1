"""Reads a candump log and a Vector ASC trace back with python-can, a reader
written elsewhere, and prints one line per message for the C++ side to compare.
Then writes the ASC messages again with python-can's own writer and prints the
event fields (all but the time) of both files, line by line."""
import os
import sys
import tempfile

import can


def describe(kind, msg):
    data = "-" if msg.is_remote_frame or not msg.data else bytes(msg.data).hex().upper()
    print(f"{kind} {msg.arbitration_id:X} {int(msg.is_extended_id)} {int(msg.is_remote_frame)} "
          f"{msg.dlc} {data} {int(msg.is_rx)} {msg.timestamp:.6f}")


def main():
    log_path, asc_path = sys.argv[1:3]
    for msg in can.LogReader(log_path):
        describe("log", msg)
    for msg in can.LogReader(asc_path):
        describe("asc", msg)
    # The header's date must parse too: absolute times start from it.
    first = next(iter(can.ASCReader(asc_path, relative_timestamp=False)))
    print(f"asc-start {first.timestamp:.6f}")

    with tempfile.TemporaryDirectory() as folder:
        rewritten = os.path.join(folder, "rewritten.asc")
        with can.ASCWriter(rewritten) as writer:
            for msg in can.ASCReader(asc_path):
                writer.on_message_received(msg)
        for kind, path in (("ours", asc_path), ("theirs", rewritten)):
            for fields in event_fields(path):
                print(kind, " ".join(fields))


def event_fields(path):
    """The fields after the time of each frame event."""
    with open(path, encoding="ascii") as trace:
        for line in trace:
            fields = line.split()
            if len(fields) > 3 and fields[1].isdigit() and fields[3] in ("Rx", "Tx"):
                yield fields[1:]


if __name__ == "__main__":
    main()
