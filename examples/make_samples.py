#!/usr/bin/env python3
"""Writes the demo's sample data: unload files for the three files of the
older layout (BBSBULL.BTR, BBSUSER.BTR, MAILFILE.BTR) and for the four of
the current layout (MAILINDX.BTR, USERFILE.BTR, BULLSTNS.BTR, BULLFWDS.BTR),
in rmutil's unload format, into the directory given (default: beside this
script). They stand for what a board's old system writes out when its data
moves over; the README's migration commands load them.

The records tell a small story, which examples/demo.sh follows:
- stations: NORTH, SOUTH and EAST forward bulletins; HUB has no number;
  FAR has a number above 99; STHOLD, an old name of SOUTH, still carries
  SOUTH's number and is refused; "west" was typed in lower case.
- users: five users, BOB listed twice (the second is refused), "dave" in
  lower case, and the odd values of the two-character value text.
- mail: six messages without a header record; message 5 arrived a second
  time under another number with the MsgId of message 3 and is refused.

Run it again after changing the story; tests/shipping_test.cpp checks that
the .unl files beside it are what this script writes.
"""
import os
import struct
import sys


def text(value, width):
    """A fixed-width character field, blank-filled on the right."""
    raw = value.encode("latin-1")
    assert len(raw) <= width, value
    return raw + b" " * (width - len(raw))


def counted(value, capacity):
    """A length-prefixed text field of up to `capacity` characters."""
    raw = value.encode("latin-1")
    assert len(raw) <= 255
    body = raw[:capacity] + b"\0" * (capacity - min(len(raw), capacity))
    return bytes([len(raw)]) + body


def dos_date(year, month, day):
    return (year - 1980) << 9 | month << 5 | day


def dos_time(hour, minute, second):
    return hour << 11 | minute << 5 | second // 2


def unload(records):
    """rmutil's unload format: length, comma, bytes, CR LF; Ctrl-Z at the end."""
    out = bytearray()
    for record in records:
        out += str(len(record)).encode("ascii") + b"," + record + b"\r\n"
    out += b"\x1a"
    return bytes(out)


# BBSBULL.BTR, 18 bytes: OldStationNumber, OldStationName, 10 bytes not read.
def old_bulletin(number, name, rest=b""):
    record = struct.pack("<h", number) + text(name, 6) + rest.ljust(10, b"\0")
    assert len(record) == 18
    return record


STATIONS = [
    old_bulletin(3, "EAST"),
    old_bulletin(120, "FAR"),
    old_bulletin(0, "HUB"),
    old_bulletin(1, "NORTH"),
    old_bulletin(2, "SOUTH"),
    old_bulletin(2, "STHOLD"),
    old_bulletin(4, "west"),
]


# BBSUSER.BTR, 41 bytes.
def old_user(user_id, value_text, stamps, words, note, flags):
    (d1, t1), (d2, t2), (d3, t3) = stamps
    record = (text(user_id, 6) + counted(value_text, 2)
              + struct.pack("<HHH", d1, t1, words[0])
              + struct.pack("<HHHH", d2, t2, d3, t3)
              + struct.pack("<HH", words[1], words[2])
              + counted(note, 12) + bytes([flags]))
    assert len(record) == 41
    return record


def stamp(year, month, day, hour, minute, second):
    return dos_date(year, month, day), dos_time(hour, minute, second)


USERS = [
    old_user("ALICE", "12", [stamp(1991, 3, 14, 9, 30, 0), stamp(1993, 6, 1, 20, 15, 40),
                             stamp(1993, 6, 2, 7, 5, 12)], [10, 200, 3], "Ham radio", 0x01),
    old_user("BOB", "-1", [stamp(1990, 11, 2, 18, 0, 0), stamp(1993, 5, 30, 22, 41, 8),
                           stamp(1993, 5, 31, 0, 2, 30)], [4, 17, 0], "Chess club", 0x00),
    old_user("BOB", "7", [stamp(1992, 1, 9, 12, 0, 0), stamp(1992, 1, 9, 12, 0, 0),
                          stamp(1992, 1, 9, 12, 0, 0)], [1, 1, 1], "Second BOB", 0x00),
    old_user("CAROL", "$A", [stamp(1992, 7, 4, 10, 10, 10), stamp(1993, 6, 1, 8, 0, 0),
                             stamp(1993, 6, 1, 8, 30, 0)], [55, 1024, 9], "Gardening", 0x03),
    old_user("SYSOP", " 9", [stamp(1989, 1, 1, 0, 0, 0), stamp(1993, 6, 2, 23, 59, 58),
                             stamp(1993, 6, 3, 0, 0, 0)], [999, 65535, 1], "System oper.", 0xFF),
    old_user("dave", "1 ", [stamp(1993, 2, 28, 16, 45, 0), stamp(1993, 4, 1, 12, 0, 0),
                            stamp(1993, 4, 1, 12, 1, 0)], [0, 0, 0], "typed lower", 0x00),
]


# MAILFILE.BTR, 211 bytes.
def old_mail(number, msg_id, code_a, code_b, to, sender, origin, board, board_number,
             title, subject_line, stations=()):
    station_set = bytearray(13)
    for station in stations:
        station_set[station // 8] |= 1 << (station % 8)
    record = (struct.pack("<H", number) + text(msg_id, 12) + text(code_a, 1) + text(code_b, 1)
              + struct.pack("<H", 0x0100 + number)
              + text(to, 6) + text(sender, 6) + text(origin, 6) + text(board, 6)
              + struct.pack("<H", board_number)
              + text("LOCAL", 6) + struct.pack("<H", 2) + text("", 6)
              + struct.pack("<IIII", 1000 * number, 2048 + number, 0, 740000000 + number)
              + struct.pack("<H", 0)
              + counted(title, 80) + counted(subject_line, 40) + bytes(station_set))
    assert len(record) == 211
    return record


MESSAGES = [
    old_mail(1, "", "P", "Y", "ALL", "SYSOP", "NORTH", "", 0,
             "Welcome to the board", "Please read the rules"),
    old_mail(2, "2001@NORTH", "B", "N", "ALL", "ALICE", "NORTH", "SALES", 1,
             "Meeting Thursday", "Club house, 8 pm", (1, 2)),
    old_mail(3, "3001@SOUTH", "B", "N", "ALL", "BOB", "SOUTH", "SALES", 2,
             "Re: Meeting Thursday", "I will bring the projector", (1, 2, 3)),
    old_mail(5, "3001@SOUTH", "B", "N", "ALL", "BOB", "SOUTH", "SALES", 2,
             "Re: Meeting Thursday", "I will bring the projector", (1, 2, 3)),
    old_mail(7, "7001@EAST", "B", "N", "ALL", "CAROL", "EAST", "SWAP", 1,
             "Swap meet on Saturday", "Tables are free", (3,)),
    old_mail(8, "", "P", "N", "CAROL", "dave", "NORTH", "", 0,
             "Hello from a new user", "Is this thing on?"),
]


# The current layout, as a board that already runs it hands it over.

# MAILINDX.BTR, 275 bytes: the old record with two 32-character text fields
# after WordB, and a header record (message number 0) that holds the next
# message number in WordD.
def mail_index(old):
    return old[:44] + text("", 32) + text("", 32) + old[44:]


def mail_header(next_number):
    record = bytearray(mail_index(old_mail(0, "", " ", " ", " HDR", "", "", "", 0, "", "")))
    record[138:140] = struct.pack("<H", next_number)
    return bytes(record)


MAIL_INDEX = [mail_header(9)] + [mail_index(m) for m in MESSAGES if m[:2] != struct.pack("<H", 5)]


# USERFILE.BTR, 110 bytes; the 70 bytes at the end are the board's own.
def user(user_id, value, stamps, words, note, flags):
    record = text(user_id, 6) + bytes([value])
    for date, time in stamps:
        record += struct.pack("<HH", time, date)
    record += struct.pack("<HHH", *words) + counted(note, 12) + bytes([flags, 0]) + bytes(70)
    assert len(record) == 110
    return record


CURRENT_USERS = [
    user("ALICE", 12, [stamp(1991, 3, 14, 9, 30, 0), stamp(1993, 6, 1, 20, 15, 40),
                       stamp(1993, 6, 2, 7, 5, 12)], [10, 200, 3], "Ham radio", 0x01),
    user("BOB", 255, [stamp(1990, 11, 2, 18, 0, 0), stamp(1993, 5, 30, 22, 41, 8),
                      stamp(1993, 5, 31, 0, 2, 30)], [4, 17, 0], "Chess club", 0x00),
    user("CAROL", 10, [stamp(1992, 7, 4, 10, 10, 10), stamp(1993, 6, 1, 8, 0, 0),
                       stamp(1993, 6, 1, 8, 30, 0)], [55, 1024, 9], "Gardening", 0x03),
    user("SYSOP", 9, [stamp(1989, 1, 1, 0, 0, 0), stamp(1993, 6, 2, 23, 59, 58),
                      stamp(1993, 6, 3, 0, 0, 0)], [999, 65535, 1], "System oper.", 0xFF),
]


# BULLSTNS.BTR, 18 bytes: StationName, StationNumber, 10 spare bytes.
def station(name, number):
    return text(name, 6) + struct.pack("<h", number) + bytes(10)


CURRENT_STATIONS = [station("NORTH", 1), station("SOUTH", 2), station("EAST", 3), station("HUB", 0)]


# BULLFWDS.BTR, 19 bytes: the forward name and the set of its stations.
def forwarding(name, stations):
    station_set = bytearray(13)
    for number in stations:
        station_set[number // 8] |= 1 << (number % 8)
    return text(name, 6) + bytes(station_set)


FORWARDS = [forwarding("ALL", (1, 2)), forwarding("NEWS", (1,))]

UNLOAD_FILES = (
    ("BBSBULL.unl", STATIONS), ("BBSUSER.unl", USERS), ("MAILFILE.unl", MESSAGES),
    ("MAILINDX.unl", MAIL_INDEX), ("USERFILE.unl", CURRENT_USERS),
    ("BULLSTNS.unl", CURRENT_STATIONS), ("BULLFWDS.unl", FORWARDS),
)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(target, exist_ok=True)
    for name, records in UNLOAD_FILES:
        with open(os.path.join(target, name), "wb") as out:
            out.write(unload(records))


if __name__ == "__main__":
    main()
