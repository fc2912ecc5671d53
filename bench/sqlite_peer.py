#!/usr/bin/env python3
"""The SQLite peer of mailpurge: the same copy of the mail index, done with
SQLite. Two steps, so that only the copy is timed:

  sqlite_peer.py prepare UNLOAD SOURCE.db  build a database of the records
  sqlite_peer.py copy SOURCE.db TARGET.db  copy every row, in message-number
                                           order, into a new database file in
                                           one transaction, with the mail
                                           index's eight keys as indexes;
                                           prints the seconds the copy took

The copy is timed from opening the new file to its commit and close, so
Python's start-up is not counted against SQLite.
"""
import os
import sqlite3
import sys
import time

BLANK_ID = b" " * 12
BLANK_NAME = b" " * 6

SCHEMA = [
    """CREATE TABLE mail(msg_number INTEGER PRIMARY KEY, msg_id BLOB, code_a BLOB,
       code_b BLOB, name_a BLOB, name_b BLOB, name_c BLOB, name_d BLOB,
       word_b INTEGER, record BLOB NOT NULL)""",
    # key 0 is the primary key; keys 1..7 as the mail index has them,
    # the null keys as partial indexes.
    "CREATE UNIQUE INDEX key1 ON mail(msg_id) WHERE msg_id <> x'%s'" % BLANK_ID.hex(),
    "CREATE INDEX key2 ON mail(code_a, msg_number)",
    "CREATE INDEX key3 ON mail(code_b, msg_number)",
    "CREATE INDEX key4 ON mail(name_d, word_b) WHERE NOT (name_d = x'%s' AND word_b = 0)"
    % BLANK_NAME.hex(),
    "CREATE INDEX key5 ON mail(name_a)",
    "CREATE INDEX key6 ON mail(name_b)",
    "CREATE INDEX key7 ON mail(name_c)",
]


def read_unload(path):
    with open(path, "rb") as source:
        data = source.read()
    at = 0
    while at < len(data) and data[at] != 26:
        comma = data.index(b",", at)
        length = int(data[at:comma])
        yield data[comma + 1:comma + 1 + length]
        at = comma + 1 + length + 2


def row(record):
    return (int.from_bytes(record[0:2], "little"), record[2:14], record[14:15], record[15:16],
            record[18:24], record[24:30], record[30:36], record[36:42],
            int.from_bytes(record[42:44], "little"), record)


def fresh(path):
    for suffix in ("", "-journal", "-wal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    return sqlite3.connect(path, isolation_level=None)


def prepare(unload, source):
    db = fresh(source)
    db.execute("BEGIN")
    for statement in SCHEMA:
        db.execute(statement)
    db.executemany("INSERT INTO mail VALUES (?,?,?,?,?,?,?,?,?,?)",
                   (row(record) for record in read_unload(unload)))
    db.execute("COMMIT")
    db.close()


def copy(source, target):
    reader = sqlite3.connect(source)
    started = time.perf_counter()
    db = fresh(target)
    db.execute("BEGIN")
    for statement in SCHEMA:
        db.execute(statement)
    # Row by row, as mailpurge does it: read in key order, insert each.
    rows = reader.execute("SELECT * FROM mail ORDER BY msg_number")
    db.executemany("INSERT INTO mail VALUES (?,?,?,?,?,?,?,?,?,?)", rows)
    db.execute("COMMIT")
    db.close()
    elapsed = time.perf_counter() - started
    reader.close()
    print("%.6f" % elapsed)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("prepare", "copy"):
        sys.exit(__doc__)
    (prepare if sys.argv[1] == "prepare" else copy)(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
