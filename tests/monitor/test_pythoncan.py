"""Reads a candump log and a Vector ASC trace back with python-can, a reader
written elsewhere, and prints one line per message for the C++ side to compare."""
import sys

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


if __name__ == "__main__":
    main()
