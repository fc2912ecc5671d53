#!/usr/bin/env python3
"""Writes the benchmark's input data into a directory, deterministically:

  mailindx.unl     65,535 mail index records (275 bytes): the header record
                   and messages 1..65534, in a shuffled physical order
  mailindx-prefix.unl  the same records, but every MsgId begins with the
                   same eight bytes "MSG@STN0" (the shared-prefix case)
  stations.unl     99 station records (18 bytes), STN01..STN99, numbers 1..99
  FWD.LST          a forward list: each of the 99 stations lists 500 forward
                   names out of a pool of 2,000 (about 50,000 lines)

    python3 bench/generate.py DIRECTORY
"""
import os
import random
import struct
import sys

MAIL_RECORDS = 65535
STATIONS = 99
NAMES_PER_STATION = 500
FORWARD_NAME_POOL = 2000

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
WORDS = ("meeting club swap sale radio antenna repair weekend notice board rules "
         "question answer help wanted found lost report weather net contest field day "
         "bulletin update software modem packet node station link schedule").split()


def text(value, width):
    raw = value.encode("latin-1")[:width]
    return raw + b" " * (width - len(raw))


def counted(value, capacity, filler=b"\0"):
    raw = value.encode("latin-1")[:capacity]
    return bytes([len(raw)]) + raw + filler * (capacity - len(raw))


def name6(rng):
    return "".join(rng.choice(ALPHABET[:26]) for _ in range(rng.randint(3, 6)))


def write_unload(path, records):
    with open(path, "wb") as out:
        for record in records:
            out.write(b"%d," % len(record))
            out.write(record)
            out.write(b"\r\n")
        out.write(b"\x1a")


def header_record(next_number):
    record = (struct.pack("<H", 0) + text("", 12) + b" H" + struct.pack("<H", 0)
              + text(" HDR", 6) + text("", 18) + struct.pack("<H", 0)
              + text("", 64) + text("", 6) + struct.pack("<H", 0) + text("", 6)
              + bytes(16) + struct.pack("<H", next_number)
              + counted("Header Record", 80) + counted("", 40) + bytes(13))
    assert len(record) == 275
    return record


def varied_msg_id(number, origin):
    return "%d@%s" % (number, origin)


def prefixed_msg_id(number, _):
    return "MSG@STN0%04X" % number


def mail_records(rng, msg_id_of):
    users = sorted({name6(rng) for _ in range(3000)})
    boards = sorted({name6(rng) for _ in range(40)})
    origins = ["STN%02d" % n for n in range(1, STATIONS + 1)]
    numbers = list(range(1, MAIL_RECORDS))
    rng.shuffle(numbers)
    records = [header_record(MAIL_RECORDS)]
    for number in numbers:
        origin = rng.choice(origins)
        bulletin = rng.random() < 0.6
        msg_id = "" if rng.random() < 0.15 else msg_id_of(number, origin)
        board, board_number = (rng.choice(boards), rng.randint(1, 9999)) if bulletin else ("", 0)
        title = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 9))).capitalize()
        station_set = bytearray(13)
        for station in rng.sample(range(1, STATIONS + 1), rng.randint(0, 6)):
            station_set[station // 8] |= 1 << (station % 8)
        record = (struct.pack("<H", number) + text(msg_id, 12)
                  + (b"B" if bulletin else b"P") + rng.choice((b"N", b"Y", b"K", b"F"))
                  + struct.pack("<H", rng.getrandbits(16))
                  + text("ALL" if bulletin else rng.choice(users), 6)
                  + text(rng.choice(users), 6) + text(origin, 6) + text(board, 6)
                  + struct.pack("<H", board_number)
                  + text(title.upper()[:32], 32) + text("", 32)
                  + text(rng.choice(users), 6) + struct.pack("<H", rng.getrandbits(16))
                  + text(rng.choice(origins), 6)
                  + struct.pack("<IIII", rng.getrandbits(32), rng.randint(0, 100000),
                                rng.getrandbits(32), 700000000 + number)
                  + struct.pack("<H", rng.getrandbits(16))
                  + counted(title, 80) + counted("@" + origin + ".BBS", 40) + bytes(station_set))
        assert len(record) == 275
        records.append(record)
    return records


def station_records():
    for number in range(1, STATIONS + 1):
        yield text("STN%02d" % number, 6) + struct.pack("<H", number) + bytes(10)


def forward_list(rng):
    pool = sorted({"FN" + "".join(rng.choice(ALPHABET) for _ in range(4))
                   for _ in range(FORWARD_NAME_POOL * 2)})[:FORWARD_NAME_POOL]
    lines = []
    for number in range(1, STATIONS + 1):
        lines.append("F STN%02d" % number)
        lines.extend("$" + name for name in rng.sample(pool, NAMES_PER_STATION))
        lines.append("---")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate.py DIRECTORY")
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    write_unload(os.path.join(target, "mailindx.unl"),
                 mail_records(random.Random(1993), varied_msg_id))
    write_unload(os.path.join(target, "mailindx-prefix.unl"),
                 mail_records(random.Random(1993), prefixed_msg_id))
    write_unload(os.path.join(target, "stations.unl"), station_records())
    with open(os.path.join(target, "FWD.LST"), "wb") as out:
        out.write(forward_list(random.Random(99)))


if __name__ == "__main__":
    main()
