"""Works out message checksums with crcmod: the reference the checksums are compared with.

Usage: checksum_reference.py CASES
CASES has one case a line, space-separated: kind (crc, xor or sum), polynomial, initial
value, final XOR (hex), reflected (0 or 1), data ID bytes (0, 1 or 2), data ID (hex),
data ID place (before or after), covered bytes mask (hex), frame data (hex).
Prints the checksum of each case in decimal, one a line.
"""
import sys

import crcmod


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            kind, poly, init, xor_out, reflected, id_bytes, data_id, place, mask, data = line.split()
            data = bytes.fromhex(data)
            data_id = int(data_id, 16)
            ident = bytes([data_id & 0xFF, data_id >> 8][: int(id_bytes)])
            covered = bytes(b for i, b in enumerate(data) if int(mask, 16) >> i & 1)
            message = ident + covered if place == "before" else covered + ident
            if kind == "xor":
                value = 0
                for b in message:
                    value ^= b
            elif kind == "sum":
                value = sum(message)
            else:
                # crcmod starts from the value a zero-length message gives: the register's
                # first value XOR the final XOR; a reflected CRC's register runs reflected.
                xor_out = int(xor_out, 16)
                register = int(init, 16)
                if reflected == "1":
                    register = int("{:08b}".format(register)[::-1], 2)
                crc = crcmod.mkCrcFun(0x100 | int(poly, 16), initCrc=register ^ xor_out,
                                      rev=reflected == "1", xorOut=xor_out)
                value = crc(message)
            print(value)


main()
