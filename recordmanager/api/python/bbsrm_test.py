"""The Python module bbsrm over the built library, on files the board's
utilities made: what a board's script relies on when it reads and writes
them. rmutil, which reads the files through the engine itself, tells what
the files hold.

Run by ctest with BBSRM_LIBRARY (the built libbbsrm.so.1), BBSRM_MODULE_DIR
(where the build configured bbsrm.py), BBS_SOURCE_DIR and BBS_BINARY_DIR.
"""

import bisect
import ctypes
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE = os.environ["BBS_SOURCE_DIR"]
BIN = os.path.join(os.environ["BBS_BINARY_DIR"], "bin")
MODULE_DIR = os.environ["BBSRM_MODULE_DIR"]
LIBRARY = os.environ["BBSRM_LIBRARY"]
sys.path.insert(0, MODULE_DIR)
sys.path.insert(0, os.path.join(SOURCE, "examples"))

import bbsrm  # noqa: E402
import make_samples  # noqa: E402

USER_LENGTH = 110


def library_has(*calls):
    """Skips a test of calls the library under test does not have yet."""
    library = ctypes.CDLL(LIBRARY)
    missing = [call for call in calls if not hasattr(library, call)]
    return unittest.skipIf(missing, "libbbsrm has no %s yet" % ", ".join(missing))


RANGE_CALLS = ("bbsrm_get_greater", "bbsrm_get_greater_or_equal", "bbsrm_get_less", "bbsrm_get_less_or_equal",
               "bbsrm_get_last", "bbsrm_get_previous")


# The programs carry their own sanitizer runtime, where python3 has one
# preloaded to serve a sanitized library.
PROGRAM_ENVIRONMENT = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def run(program, *arguments, cwd, stdin=b""):
    done = subprocess.run([os.path.join(BIN, program), *arguments], cwd=cwd, input=stdin, capture_output=True,
                          env=PROGRAM_ENVIRONMENT)
    if done.returncode != 0:
        raise AssertionError("%s %s: exit %d\n%s%s" % (program, " ".join(arguments), done.returncode,
                                                      done.stdout.decode("latin-1"), done.stderr.decode("latin-1")))
    return done.stdout


def parse_unload(data):
    """Records of rmutil's unload format: length, comma, bytes, CR LF; Ctrl-Z."""
    records, at = [], 0
    while at < len(data) and data[at] != 0x1A:
        comma = data.index(b",", at)
        length = int(data[at:comma])
        records.append(data[comma + 1:comma + 1 + length])
        assert data[comma + 1 + length:comma + 3 + length] == b"\r\n"
        at = comma + 3 + length
    return records


def saved(path, *order):
    """What rmutil save reads from the file: its records, in key order
    (--key N) or physical order (--physical)."""
    return parse_unload(run("rmutil", "save", os.path.basename(path), "-", *order, cwd=os.path.dirname(path)))


def key_runs(path):
    """The file's keys, each a list of (offset, length) segments, from the
    create arguments rmutil stat --spec gives."""
    spec = run("rmutil", "stat", "--spec", os.path.basename(path), cwd=os.path.dirname(path)).decode().split()
    keys, current = [], []
    for segment in spec[2:]:
        position, length, flags = (int(field, 0) for field in segment.split(":")[:3])
        current.append((position - 1, length))
        if not flags & bbsrm.KEY_SEGMENTED:
            keys.append(current)
            current = []
    return keys


def key_value(record, segments):
    return b"".join(record[offset:offset + length] for offset, length in segments)


def old_users(count, rng):
    """An old user file's records: `count` users in no order, a few
    identifiers twice (userconv refuses the second)."""
    identifiers = ["U%05d" % number for number in rng.sample(range(100000), count)]
    identifiers += rng.sample(identifiers, 5)
    rng.shuffle(identifiers)
    stamps = [make_samples.stamp(1993, 6, 1, 8, 0, 0)] * 3
    return [make_samples.old_user(identifier, str(rng.randrange(100)), stamps, [1, 2, 3], "note", 0)
            for identifier in identifiers]


def old_messages(count, rng):
    """An old mail file's records: messages numbered with gaps, MsgIds some
    blank (left out of their null key) and some repeated (refused), and
    addressees, senders and boards many share."""
    numbers = sorted(rng.sample(range(1, 3000), count))
    names = ["ALL", "SYSOP", "ALICE", "BOB", "CAROL", "dave"]
    messages = []
    for number in numbers:
        msg_id = rng.choice(["", "%d@NORTH" % number, "%d@NORTH" % (number % 40)])
        messages.append(make_samples.old_mail(number, msg_id, rng.choice("BPT"), rng.choice("NY"), rng.choice(names),
                                              rng.choice(names), "NORTH", rng.choice(["", "SALES", "SWAP"]),
                                              rng.randrange(4), "Title %d" % number, "Subject"))
    return messages


def write_unload(path, records):
    with open(path, "wb") as out:
        out.write(make_samples.unload(records))


def make_board_files(directory):
    """USERFILE.BTR by userconv and MAILINDX.BTR by mailconv, from old files
    rmutil built as the README's migration steps do."""
    rng = random.Random(1993)
    write_unload(os.path.join(directory, "BBSUSER.unl"), old_users(300, rng))
    write_unload(os.path.join(directory, "MAILFILE.unl"), old_messages(400, rng))
    run("rmutil", "create", "BBSUSER.BTR", "41", "1024", "1:6:0x0001", cwd=directory)
    run("rmutil", "load", "BBSUSER.BTR", "BBSUSER.unl", cwd=directory)
    assert b"User Conversion done!" in run("userconv", cwd=directory)
    run("rmutil", "create", "MAILFILE.BTR", "211", "1024", "1:2:0x0004", cwd=directory)
    run("rmutil", "load", "MAILFILE.BTR", "MAILFILE.unl", cwd=directory)
    assert b"MAIL Conversion done!" in run("mailconv", cwd=directory)


class BoardFiles(unittest.TestCase):
    """Each test works on its own copies of the files the utilities made."""

    @classmethod
    def setUpClass(cls):
        cls._made = tempfile.mkdtemp(prefix="bbsrm-python-")
        make_board_files(cls._made)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls._made)

    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="bbsrm-python-")
        self.addCleanup(scratch.cleanup)
        self.directory = scratch.name
        for name in ("USERFILE.BTR", "MAILINDX.BTR"):
            shutil.copy(os.path.join(self._made, name), self.directory)
        self.users = os.path.join(self.directory, "USERFILE.BTR")
        self.mail = os.path.join(self.directory, "MAILINDX.BTR")

    def assertFails(self, status, call, *arguments):
        with self.assertRaises(bbsrm.Error) as raised:
            call(*arguments)
        self.assertEqual(raised.exception.status, status, str(raised.exception))
        return raised.exception

    def new_user(self, identifier, value=7):
        return identifier.encode("ascii").ljust(6) + bytes([value]) + bytes(USER_LENGTH - 7)


class Reading(BoardFiles):
    def test_every_record_in_every_key_order_and_in_physical_order(self):
        for path in (self.users, self.mail):
            keys = key_runs(path)
            self.assertGreater(len(saved(path, "--physical")), 200)
            with bbsrm.open(path) as file:
                self.assertEqual(len(file), len(saved(path, "--physical")))
                for key in range(len(keys)):
                    with self.subTest(file=os.path.basename(path), key=key):
                        self.assertEqual(list(file.records(key)), saved(path, "--key", str(key)))
            with bbsrm.open(path) as file:
                self.assertEqual(list(file.records(physical=True)), saved(path, "--physical"))

    def test_get_equal_finds_the_first_of_each_key_value_and_walks_on(self):
        for path in (self.users, self.mail):
            keys = key_runs(path)
            with bbsrm.open(path) as file:
                for key, segments in enumerate(keys):
                    ordered = saved(path, "--key", str(key))
                    values = [key_value(record, segments) for record in ordered]
                    for at, value in enumerate(values):
                        if at > 0 and values[at - 1] == value:
                            continue
                        with self.subTest(file=os.path.basename(path), key=key, value=value):
                            self.assertEqual(file.get_equal(value, key), ordered[at])
                            following = ordered[at + 1] if at + 1 < len(ordered) else None
                            if following is not None:
                                self.assertEqual(file.get_next(key), following)

    def test_a_physical_walk_on_a_handle_already_positioned_is_refused_not_cut_short(self):
        with bbsrm.open(self.users) as file:
            file.get_equal(saved(self.users, "--key", "0")[-1][:6])
            self.assertFails(bbsrm.INVALID_POSITIONING, lambda: list(file.records(physical=True)))

    def test_key_numbers_and_values_of_the_wrong_kind(self):
        with bbsrm.open(self.users) as file:
            first = file.get_first()
            # ctypes would cut 2**32 down to key 0 and read on as if asked.
            for key in (1, -1, 2**32, 2**63):
                with self.subTest(key=key):
                    self.assertFails(bbsrm.INVALID_KEY_NUMBER, file.get_first, key)
            self.assertFails(bbsrm.KEY_BUFFER_TOO_SHORT, file.get_equal, first[:5])
            self.assertEqual(file.get_equal(bytearray(first[:6])), first)
            self.assertEqual(file.get_equal(memoryview(first)[:6]), first)
            for wrong in ("ALICE ", 5, None):
                with self.subTest(wrong=wrong), self.assertRaises(TypeError):
                    file.get_equal(wrong)


@library_has(*RANGE_CALLS)
class RangeReads(BoardFiles):
    def check_range_reads(self, file, key, ordered, places, probe, place):
        """The four range reads from the key value `probe` against the
        key-ordered records, whose places in the key's order are `places`
        (`place` is the probe's), and a step on from each: forwards after
        the greater reads, backwards after the less reads."""
        low = bisect.bisect_left(places, place)
        high = bisect.bisect_right(places, place)
        cases = ((file.get_greater_or_equal, low, file.get_next, 1),
                 (file.get_greater, high, file.get_next, 1),
                 (file.get_less, low - 1, file.get_previous, -1),
                 (file.get_less_or_equal, high - 1, file.get_previous, -1))
        for read, at, step, direction in cases:
            with self.subTest(key=key, probe=probe, read=read.__name__):
                if not 0 <= at < len(ordered):
                    self.assertFails(bbsrm.END_OF_FILE, read, probe, key)
                    continue
                self.assertEqual(read(probe, key), ordered[at])
                beyond = at + direction
                if 0 <= beyond < len(ordered):
                    self.assertEqual(step(key), ordered[beyond])
                else:
                    self.assertFails(bbsrm.END_OF_FILE, step, key)

    def test_range_reads_on_the_user_identifier_from_every_place(self):
        ordered = saved(self.users, "--key", "0")
        values = [record[:6] for record in ordered]
        self.assertEqual(values, sorted(values))
        probes = set(values) | {b"\x00" * 6, b"\xff" * 6, b"U", b"U50000", b"V     "}
        probes |= {value[:5] + bytes([value[5] + 1]) for value in values}
        probes |= {value[:5] + bytes([value[5] - 1]) for value in values}
        with bbsrm.open(self.users) as file:
            for probe in sorted(probes):
                if len(probe) < 6:
                    self.assertFails(bbsrm.KEY_BUFFER_TOO_SHORT, file.get_greater, probe)
                    continue
                self.check_range_reads(file, 0, ordered, values, probe, probe)

    def test_range_reads_on_the_binary_message_number_across_its_gaps(self):
        ordered = saved(self.mail, "--key", "0")
        numbers = [struct.unpack_from("<H", record)[0] for record in ordered]
        self.assertEqual(numbers, sorted(numbers))
        with bbsrm.open(self.mail) as file:
            for number in range(0, max(numbers) + 2, 3):
                self.check_range_reads(file, 0, ordered, numbers, struct.pack("<H", number), number)

    def test_duplicates_come_in_insertion_order_forwards_and_reversed_backwards(self):
        keys = key_runs(self.mail)
        with bbsrm.open(self.mail) as file:
            for key, segments in enumerate(keys):
                ordered = saved(self.mail, "--key", str(key))
                backwards = [file.get_last(key)]
                while True:
                    try:
                        backwards.append(file.get_previous(key))
                    except bbsrm.Error as failure:
                        self.assertEqual(failure.status, bbsrm.END_OF_FILE)
                        break
                with self.subTest(key=key):
                    self.assertEqual(backwards, ordered[::-1])
                    # Each value's run backwards from its last, in reverse.
                    values = [key_value(record, segments) for record in ordered]
                    value = values[len(values) // 2]
                    run_of = [record for record, v in zip(ordered, values) if v == value]
                    got = [file.get_less_or_equal(value, key)]
                    while len(got) < len(run_of):
                        got.append(file.get_previous(key))
                    self.assertEqual(got, run_of[::-1])


class Writing(BoardFiles):
    def test_insert_update_and_their_refusals_leave_the_file_as_rmutil_sees_it(self):
        before = saved(self.users, "--key", "0")
        existing = before[len(before) // 2]
        with bbsrm.open(self.users, "w") as file:
            file.insert(self.new_user("NEWBIE"))
            file.get_equal(existing[:6])
            changed = existing[:6] + bytes([200]) + existing[7:]
            file.update(changed)
        after = saved(self.users, "--key", "0")
        expected = sorted([changed if record == existing else record for record in before] + [self.new_user("NEWBIE")])
        self.assertEqual(after, expected)

    def test_refusals_carry_their_status_and_text_and_change_nothing(self):
        before = saved(self.users, "--physical")
        first = before[0]
        with bbsrm.open(self.users, "w") as file:
            fresh_cases = [(bbsrm.INVALID_POSITIONING, file.update, first)]
            for status, call, *arguments in fresh_cases:
                self.assertFails(status, call, *arguments)
            cases = [
                (bbsrm.DUPLICATE_KEY, file.insert, first),
                (bbsrm.DATA_BUFFER_LENGTH, file.insert, first[:-1]),
                (bbsrm.DATA_BUFFER_LENGTH, file.insert, first + b"\0"),
                (bbsrm.KEY_NOT_FOUND, file.get_equal, b"NOBODY"),
                (bbsrm.KEY_NOT_MODIFIABLE, lambda: (file.get_equal(first[:6]), file.update(b"OTHER " + first[6:]))),
                (bbsrm.DATA_BUFFER_LENGTH, lambda: (file.get_equal(first[:6]), file.update(first[:50]))),
            ]
            for status, call, *arguments in cases:
                with self.subTest(status=status):
                    failure = self.assertFails(status, call, *arguments)
                    self.assertEqual(failure.reason, bbsrm.status_text(status))
                    self.assertEqual(failure.name, self.users)
                    self.assertIn("(status %d)" % status, str(failure))
        self.assertEqual(saved(self.users, "--physical"), before)

    def test_a_read_only_open_refuses_every_write(self):
        before = saved(self.users, "--physical")
        with bbsrm.open(self.users, "r") as file:
            record = file.get_first()
            self.assertFails(bbsrm.ACCESS_DENIED, file.insert, self.new_user("NEWBIE"))
            self.assertFails(bbsrm.ACCESS_DENIED, file.update, record)
            if hasattr(ctypes.CDLL(LIBRARY), "bbsrm_delete"):
                self.assertFails(bbsrm.ACCESS_DENIED, file.delete)
        self.assertEqual(saved(self.users, "--physical"), before)

    def test_reads_past_either_end(self):
        with bbsrm.open(self.users) as file:
            ordered = saved(self.users, "--key", "0")
            file.get_equal(ordered[-1][:6])
            self.assertFails(bbsrm.END_OF_FILE, file.get_next)
            if hasattr(ctypes.CDLL(LIBRARY), "bbsrm_get_previous"):
                self.assertEqual(file.get_first(), ordered[0])
                self.assertFails(bbsrm.END_OF_FILE, file.get_previous)

    @library_has("bbsrm_delete")
    def test_delete_takes_the_record_out_of_every_key_and_the_walk_goes_on(self):
        keys = key_runs(self.mail)
        before = {key: saved(self.mail, "--key", str(key)) for key in range(len(keys))}
        physical = saved(self.mail, "--physical")
        with bbsrm.open(self.mail, "w") as file:
            self.assertFails(bbsrm.INVALID_POSITIONING, file.delete)
            ordered = before[0]
            victim = file.get_equal(ordered[10][:2])
            file.delete()
            self.assertFails(bbsrm.RECORD_CHANGED, file.delete)
            self.assertEqual(file.get_next(), ordered[11])
            self.assertFails(bbsrm.KEY_NOT_FOUND, file.get_equal, victim[:2])
        for key in range(len(keys)):
            self.assertEqual(saved(self.mail, "--key", str(key)), [r for r in before[key] if r != victim])
        self.assertEqual(saved(self.mail, "--physical"), [r for r in physical if r != victim])

    @library_has("bbsrm_delete")
    def test_update_and_delete_inside_a_walk_act_on_the_record_just_given(self):
        with bbsrm.open(self.users, "w") as file:
            for record in file.records():
                if record[6] % 2:
                    file.delete()
                else:
                    file.update(record[:6] + bytes([record[6] + 100]) + record[7:])
        kept = saved(self.users, "--key", "0")
        original = saved(os.path.join(self._made, "USERFILE.BTR"), "--key", "0")
        self.assertEqual(kept, [r[:6] + bytes([r[6] + 100]) + r[7:] for r in original if r[6] % 2 == 0])

    def test_a_record_another_handle_changed_is_not_written_over(self):
        with bbsrm.open(self.users, "w") as mine, bbsrm.open(self.users, "w") as theirs:
            record = mine.get_first()
            theirs.get_equal(record[:6])
            theirs.update(record[:6] + b"\x01" + record[7:])
            self.assertFails(bbsrm.RECORD_CHANGED, mine.update, record[:6] + b"\x02" + record[7:])
        self.assertEqual(saved(self.users, "--key", "0")[0][6], 1)

    @library_has("bbsrm_sync")
    def test_sync_keeps_every_write_and_needs_an_open_file(self):
        with bbsrm.open(self.users, "w") as file:
            file.insert(self.new_user("SYNCED"))
            file.sync()
            self.assertIn(self.new_user("SYNCED"), saved(self.users, "--physical"))
        self.assertFails(bbsrm.FILE_NOT_OPEN, file.sync)


class Creating(BoardFiles):
    def test_create_takes_segment_tuples_as_rmutil_describes_them(self):
        path = os.path.join(self.directory, "NAMES.BTR")
        segments = [(1, 6, bbsrm.KEY_MODIFIABLE), (7, 2, bbsrm.KEY_BINARY | bbsrm.KEY_SEGMENTED),
                    (9, 3, bbsrm.KEY_NULL | bbsrm.KEY_DUPLICATES, 0x20)]
        bbsrm.create(path, 16, 512, segments)
        spec = run("rmutil", "stat", "--spec", "NAMES.BTR", cwd=self.directory).decode().split()
        self.assertEqual(spec, ["16", "512", "1:6:0x0002:0x00", "7:2:0x0014:0x00", "9:3:0x0009:0x20"])
        self.assertFails(bbsrm.CREATE_IO_ERROR, bbsrm.create, path, 16, 512, segments)
        with bbsrm.open(path, "w") as file:
            file.insert(b"ALICE " + struct.pack("<H", 300) + b"   " + bytes(5))
        bbsrm.create(path, 20, 1024, segments, replace=True)
        with bbsrm.open(path) as file:
            self.assertEqual((len(file), file.record_length), (0, 20))

    @library_has("bbsrm_last_reason")
    def test_a_create_refused_by_the_link_rules_says_which_link(self):
        link = os.path.join(self.directory, "DANGLING.BTR")
        target = os.path.join(self.directory, "nowhere.BTR")
        os.symlink(target, link)
        failure = self.assertFails(bbsrm.INVALID_FILE_NAME, bbsrm.create, link, 16, 512, [(1, 6, 0)], True)
        self.assertIn(link, failure.reason)
        self.assertIn("missing file", failure.reason)
        self.assertFalse(os.path.lexists(target))

    def test_create_refuses_what_its_fields_cannot_hold_instead_of_cutting_it_down(self):
        path = os.path.join(self.directory, "NEW.BTR")
        cases = [
            # 65536 + 16 would be cut to a valid 16.
            (bbsrm.INVALID_RECORD_LENGTH, (path, 65536 + 16, 512, [(1, 6, 0)])),
            (bbsrm.PAGE_SIZE_ERROR, (path, 16, 65536 + 512, [(1, 6, 0)])),
            (bbsrm.INVALID_KEY_POSITION, (path, 16, 512, [(65536 + 1, 6, 0)])),
            (bbsrm.INVALID_KEY_LENGTH, (path, 16, 512, [(1, 65536 + 6, 0)])),
            (bbsrm.INVALID_KEY_POSITION, (path, 16, 512, [(1, 6, 0, 256 + 0x20)])),
            (bbsrm.INVALID_KEY_POSITION, (path, 16, 512, [(1, 6, -1)])),
            (bbsrm.INVALID_FILE_NAME, (path + "\0.BTR", 16, 512, [(1, 6, 0)])),
        ]
        for status, arguments in cases:
            with self.subTest(status=status, arguments=arguments[1:]):
                self.assertFails(status, bbsrm.create, *arguments)
                self.assertFalse(os.path.exists(path))
        for segments in ([(1, 6)], [(1, 6, 0, 0, 0)], [6]):
            with self.subTest(segments=segments), self.assertRaises(TypeError):
                bbsrm.create(path, 16, 512, segments)
        self.assertFalse(os.path.exists(path))


class Opening(BoardFiles):
    def test_the_context_manager_closes_the_file_and_lets_it_go(self):
        with bbsrm.open(self.users, "accelerated") as file:
            file.insert(self.new_user("KEPT"))
            self.assertFalse(file.closed)
        self.assertTrue(file.closed)
        self.assertFails(bbsrm.FILE_NOT_OPEN, file.get_first)
        self.assertFails(bbsrm.FILE_NOT_OPEN, file.insert, self.new_user("LATE"))
        self.assertFails(bbsrm.FILE_NOT_OPEN, len, file)
        file.close()
        # An accelerated open holds the file alone: a second one would get 85.
        with self.assertRaises(ZeroDivisionError):
            with bbsrm.open(self.users, "accelerated") as again:
                self.assertEqual(again.get_equal(b"KEPT  "), self.new_user("KEPT"))
                raise ZeroDivisionError
        self.assertTrue(again.closed)
        with bbsrm.open(self.users, "accelerated"):
            pass

    def test_a_file_a_script_leaves_open_is_closed_at_its_exit(self):
        # A daemon thread's frame is never unwound, so nothing else would
        # close the file it holds.
        script = "\n".join([
            "import sys, threading, bbsrm",
            "opened = threading.Event()",
            "def hold():",
            "    file = bbsrm.open(sys.argv[1], 'accelerated')",
            "    file.insert(bytes.fromhex(sys.argv[2]))",
            "    opened.set()",
            "    threading.Event().wait()",
            "threading.Thread(target=hold, daemon=True).start()",
            "opened.wait()",
        ])
        environment = dict(os.environ, PYTHONPATH=MODULE_DIR)
        done = subprocess.run([sys.executable, "-c", script, self.users, self.new_user("EXITED").hex()],
                              env=environment, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        described = run("rmutil", "stat", "USERFILE.BTR", cwd=self.directory)
        self.assertIn(b"closed cleanly: yes", described)
        self.assertIn(self.new_user("EXITED"), saved(self.users, "--physical"))

    def test_a_forked_child_leaves_its_parent_s_files_to_the_parent(self):
        # The child tries the parent's file, closes it, opens its own and
        # exits as a script does (exit handlers run); the parent's
        # accelerated open must hold the file alone after that. Another
        # thread of the parent is in the middle of a call on the file at the
        # fork, holding what the file's calls take in turn.
        script = "\n".join([
            "import os, signal, sys, threading, bbsrm",
            "path, record = sys.argv[1], bytes.fromhex(sys.argv[2])",
            "parent = bbsrm.open(path, 'accelerated')",
            "parent.insert(record[:6].replace(b'PARENT', b'BEFORE') + record[6:])",
            "held, release = threading.Event(), threading.Event()",
            "def in_a_call():",
            "    with parent._lock:",
            "        held.set()",
            "        release.wait()",
            "other = threading.Thread(target=in_a_call)",
            "other.start()",
            "held.wait()",
            "child = os.fork()",
            "if child == 0:",
            "    signal.alarm(60)  # a child that hangs dies rather than outlive the test",
            "    try:",
            "        parent.get_first()",
            "        print('child read the parent handle')",
            "    except bbsrm.Error as failure:",
            "        print('child:', failure.status, 'fork' in failure.reason)",
            "    parent.close()",
            "    try:",
            "        bbsrm.open(path, 'r')",
            "    except bbsrm.Error as failure:",
            "        print('child open:', failure.status)",
            "    sys.exit(0)",
            "release.set()",
            "other.join()",
            "_, status = os.waitpid(child, 0)",
            "print('child exit:', status)",
            "try:",
            "    bbsrm.open(path, 'r')",
            "    print('the parent lost its hold')",
            "except bbsrm.Error as failure:",
            "    print('parent holds:', failure.status)",
            "parent.insert(record)",
            "parent.close()",
        ])
        environment = dict(os.environ, PYTHONPATH=MODULE_DIR)
        # A script that hangs fails here rather than at ctest's limit.
        done = subprocess.run([sys.executable, "-W", "ignore::DeprecationWarning", "-c", script, self.users,
                               self.new_user("PARENT").hex()], env=environment, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines(),
                         ["child: %d True" % bbsrm.FILE_NOT_OPEN, "child open: %d" % bbsrm.FILE_LOCKED, "child exit: 0",
                          "parent holds: %d" % bbsrm.FILE_LOCKED])
        self.assertEqual(done.stderr, b"")
        self.assertIn(b"closed cleanly: yes", run("rmutil", "stat", "USERFILE.BTR", cwd=self.directory))
        run("rmutil", "check", "USERFILE.BTR", cwd=self.directory)
        before = saved(os.path.join(self._made, "USERFILE.BTR"), "--physical")
        self.assertEqual(saved(self.users, "--physical"), before + [self.new_user("BEFORE"), self.new_user("PARENT")])

    def test_an_accelerated_open_holds_the_file_alone(self):
        with bbsrm.open(self.users, "accelerated"):
            self.assertFails(bbsrm.FILE_LOCKED, bbsrm.open, self.users, "r")

    def test_names_modes_and_missing_files(self):
        with bbsrm.open(os.path.join(self.directory, "userfile.btr")) as file:
            self.assertEqual(file.record_length, USER_LENGTH)
        with bbsrm.open(os.fsencode(self.users)) as file:
            self.assertEqual(len(file), len(saved(self.users, "--physical")))
        failure = self.assertFails(bbsrm.FILE_NOT_FOUND, bbsrm.open, os.path.join(self.directory, "NONE.BTR"))
        self.assertEqual(failure.reason, bbsrm.status_text(bbsrm.FILE_NOT_FOUND))
        self.assertFails(bbsrm.INVALID_FILE_NAME, bbsrm.open, self.users + "\0ignored")
        for mode in ("rw", "a", "", -2):
            with self.subTest(mode=mode), self.assertRaises(ValueError):
                bbsrm.open(self.users, mode)
        with self.assertRaises(TypeError):
            bbsrm.File()

    @library_has("bbsrm_last_reason")
    def test_a_name_spelled_two_ways_is_refused_with_both_spellings(self):
        os.rename(self.users, os.path.join(self.directory, "UserFile.btr"))
        shutil.copy(os.path.join(self.directory, "UserFile.btr"), os.path.join(self.directory, "userfile.btr"))
        with bbsrm.open(self.mail) as mail:
            with self.assertRaises(bbsrm.Error) as raised:
                bbsrm.open(self.users)
            failure = raised.exception
            self.assertNotEqual(failure.reason, bbsrm.status_text(failure.status))
            self.assertIn("UserFile.btr", failure.reason)
            self.assertIn("userfile.btr", failure.reason)
            self.assertIn(failure.reason, str(failure))
            # The reason belongs to that refusal, not to the failures after it.
            not_found = self.assertFails(bbsrm.KEY_NOT_FOUND, mail.get_equal, b"\xff\xff")
            self.assertEqual(not_found.reason, bbsrm.status_text(bbsrm.KEY_NOT_FOUND))
            missing = self.assertFails(bbsrm.FILE_NOT_FOUND, bbsrm.open, self.mail + "X")
            self.assertEqual(missing.reason, bbsrm.status_text(bbsrm.FILE_NOT_FOUND))

    @library_has("bbsrm_last_reason")
    @unittest.skipUnless(os.geteuid() == 0, "planting another account's link needs root")
    def test_a_link_planted_by_another_account_is_refused_with_a_reason_naming_it(self):
        import pwd

        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no account nobody to plant the link")
        shared = os.path.join(self.directory, "shared")
        os.mkdir(shared)
        os.chmod(self.directory, 0o755)
        os.chmod(shared, 0o777)
        link = os.path.join(shared, "USERFILE.BTR")
        child = os.fork()
        if child == 0:
            try:
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
                os.symlink(self.users, link)
                os._exit(0)
            except BaseException:
                os._exit(1)
        _, status = os.waitpid(child, 0)
        self.assertEqual(status, 0, "the account nobody could not plant the link")
        self.assertEqual(os.lstat(link).st_uid, nobody.pw_uid)
        failure = self.assertFails(bbsrm.INVALID_FILE_NAME, bbsrm.open, link, "w")
        self.assertIn(link, failure.reason)
        self.assertIn("not followed", failure.reason)


class Threads(BoardFiles):
    def test_two_threads_each_with_its_own_handle_read_and_write_one_file(self):
        original = saved(self.users, "--key", "0")
        added = [self.new_user("T%05d" % number) for number in range(200)]
        failures = []

        def write():
            with bbsrm.open(self.users, "w") as file:
                for record in added:
                    file.insert(record)

        def read():
            with bbsrm.open(self.users, "r") as file:
                for _ in range(20):
                    walk = list(file.records())
                    if walk != sorted(walk) or not set(original) <= set(walk) or not set(walk) <= set(original + added):
                        failures.append("a walk saw %d records out of order or not in the file" % len(walk))
                    file.get_equal(original[0][:6])

        self.run_threads(write, read, failures)
        self.assertEqual(saved(self.users, "--key", "0"), sorted(original + added))

    def test_one_handle_shared_by_mistake_still_gives_each_thread_its_record(self):
        ordered = saved(self.users, "--key", "0")
        failures = []
        with bbsrm.open(self.users) as file:

            def look_up(records):
                for _ in range(30):
                    for record in records:
                        if file.get_equal(record[:6]) != record:
                            failures.append("another thread's record came back")

            self.run_threads(lambda: look_up(ordered[::2]), lambda: look_up(ordered[1::2]), failures)

    def run_threads(self, first, second, failures):
        def guarded(work):
            try:
                work()
            except Exception as failure:  # a thread's failure must reach the test
                failures.append(repr(failure))

        threads = [threading.Thread(target=guarded, args=(work,)) for work in (first, second)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])


class Scripts(BoardFiles):
    def test_the_readme_script_lists_the_users(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
            text = readme.read()
        marker = "<!-- python users script"
        self.assertIn(marker, text)
        block = text[text.index(marker):]
        script = block[block.index("```python\n") + len("```python\n"):block.index("\n```", block.index("```python"))]
        self.assertEqual(len(script.strip().splitlines()), 5, script)
        environment = dict(os.environ, PYTHONPATH=MODULE_DIR)
        listed = subprocess.run([sys.executable, "-c", script], cwd=self.directory, env=environment,
                                capture_output=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        expected = "".join("%s %d\n" % (r[:6].decode("cp437"), r[6]) for r in saved(self.users, "--key", "0"))
        self.assertEqual(listed.stdout.decode("utf-8"), expected)

    def test_a_library_that_cannot_be_loaded_is_named_at_import(self):
        environment = dict(os.environ, PYTHONPATH=MODULE_DIR, BBSRM_LIBRARY=os.path.join(self.directory, "none.so.1"))
        failed = subprocess.run([sys.executable, "-c", "import bbsrm"], env=environment, capture_output=True)
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn(b"ImportError", failed.stderr)
        self.assertIn(os.fsencode(os.path.join(self.directory, "none.so.1")), failed.stderr)

    @library_has("bbsrm_use_process_services")
    def test_the_mapping_guard_turns_a_file_cut_short_into_a_clear_stop(self):
        self.assertFails(bbsrm.INVALID_OPERATION, bbsrm.use_process_services, 0x80)
        # Big enough to be mapped; cut short by "another program" while open.
        script = "\n".join([
            "import os, sys, bbsrm",
            "bbsrm.use_process_services(bbsrm.SERVICE_MAPPING_GUARD)",
            "bbsrm.create(sys.argv[1], 1000, 4096, [(1, 6, 0)])",
            "with bbsrm.open(sys.argv[1], 'w') as file:",
            "    for number in range(600): file.insert(b'%06d' % number + bytes(994))",
            "file = bbsrm.open(sys.argv[1])",
            "file.get_first()",
            "os.truncate(sys.argv[1], 8192)",
            "print(len(list(file.records())))",
        ])
        big = os.path.join(self.directory, "BIG.BTR")
        environment = dict(os.environ, PYTHONPATH=MODULE_DIR)
        done = subprocess.run([sys.executable, "-c", script, big], env=environment, capture_output=True)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stdout, b"")
        self.assertIn(b"BIG.BTR was cut short", done.stderr)

    def test_status_texts_are_the_library_s_and_no_number_is_cut_down_to_one(self):
        library = ctypes.CDLL(LIBRARY)
        library.bbsrm_status_text.restype = ctypes.c_char_p
        for status in (bbsrm.KEY_NOT_FOUND, bbsrm.RECORD_CHANGED, bbsrm.FILE_LOCKED):
            self.assertEqual(bbsrm.status_text(status), library.bbsrm_status_text(status).decode())
        self.assertEqual(bbsrm.status_text(2**32 + bbsrm.KEY_NOT_FOUND), library.bbsrm_status_text(-1).decode())
        self.assertNotEqual(bbsrm.status_text(2**32 + bbsrm.KEY_NOT_FOUND), bbsrm.status_text(bbsrm.KEY_NOT_FOUND))

    def test_the_version_is_the_library_s(self):
        library = ctypes.CDLL(LIBRARY)
        library.bbsrm_version.restype = ctypes.c_char_p
        self.assertEqual(bbsrm.version(), library.bbsrm_version().decode())
        major, minor, patch = (int(part) for part in bbsrm.version().split("."))
        if hasattr(library, "bbsrm_version_number"):
            self.assertEqual(bbsrm.version_number(), major * 10000 + minor * 100 + patch)
        else:
            self.assertFails(bbsrm.INVALID_OPERATION, bbsrm.version_number)


if __name__ == "__main__":
    unittest.main(verbosity=2)
