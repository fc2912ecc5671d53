"""The record manager of the BBS file utilities, for Python scripts.

Reads and writes the board's data files (USERFILE.BTR, MAILINDX.BTR, ...)
through the installed C library, libbbsrm.so.1, with ctypes: there is
nothing to compile.

    import bbsrm
    with bbsrm.open("USERFILE.BTR") as users:       # read-only, shared
        for record in users.records():              # key 0 order
            print(record[:6].decode("cp437"), record[6])

Records and key values are bytes (any bytes-like object is taken). A key
value holds the key's segments side by side, at least the key's length; a
binary key segment is an unsigned little-endian integer
(struct.pack("<H", n) for a 2-byte one). Every failure raises bbsrm.Error,
whose .status is the library's status (bbsrm.KEY_NOT_FOUND, ...) and whose
.reason says why: which link was refused, which spellings of a name clash,
or the status's text. A file a script leaves open is closed when it exits.
A forked child opens the files it needs anew: its parent's are the
parent's, and neither used nor closed in the child.

Threads: a File is one handle of the library; the library serves any number
of threads, each with handles of its own. A File serialises its own calls,
so one shared by mistake is not damaged, but its position (what Get Next,
update and delete go on from) is then anyone's: give each thread its own.
Calls into the library let other Python threads run meanwhile.

The library is found by, in this order: the environment variable
BBSRM_LIBRARY (the path of a libbbsrm.so.1, and no other then); the
library installed beside this module by the same `make install`; the
dynamic linker's own search for libbbsrm.so.1.
"""

import atexit
import ctypes
import os
import sys
import threading
import weakref

__all__ = [
    "Error",
    "File",
    "create",
    "open",
    "status_text",
    "use_process_services",
    "version",
    "version_number",
]

# From the directory this module is installed in to the library's: filled
# in by the build (an uninstalled copy has the placeholder and leaves it to
# the other ways of finding the library).
_LIBRARY_FROM_MODULE = "@BBSRM_LIBRARY_FROM_MODULE@"
_LIBRARY_NAME = "libbbsrm.so.1"

# Statuses, as bbsrm.h names them.
SUCCESS = 0
INVALID_OPERATION = 1
IO_ERROR = 2  # also: the file or the record is damaged
FILE_NOT_OPEN = 3
KEY_NOT_FOUND = 4
DUPLICATE_KEY = 5
INVALID_KEY_NUMBER = 6
DIFFERENT_KEY_NUMBER = 7
INVALID_POSITIONING = 8  # update, delete or Get Next without a current record
END_OF_FILE = 9
KEY_NOT_MODIFIABLE = 10
INVALID_FILE_NAME = 11
FILE_NOT_FOUND = 12
DISK_FULL = 18
KEY_BUFFER_TOO_SHORT = 21
DATA_BUFFER_LENGTH = 22  # a record of the wrong length
PAGE_SIZE_ERROR = 24
CREATE_IO_ERROR = 25  # also: create without replace over an existing file
NUMBER_OF_KEYS = 26
INVALID_KEY_POSITION = 27
INVALID_RECORD_LENGTH = 28
INVALID_KEY_LENGTH = 29
NOT_RECORD_MANAGER_FILE = 30
ACCESS_DENIED = 46  # the system refuses the file, or a write to a read-only open
RECORD_CHANGED = 80  # another handle changed or deleted the record since this one read it
FILE_LOCKED = 85

# Key flags of a segment.
KEY_DUPLICATES = 0x0001
KEY_MODIFIABLE = 0x0002
KEY_BINARY = 0x0004  # an unsigned little-endian integer
KEY_NULL = 0x0008  # records whose key is all null value are left out of it
KEY_SEGMENTED = 0x0010  # the key goes on in the next segment

# What the library may do to the whole process, each only when asked: see
# use_process_services.
SERVICE_MAPPING_GUARD = 0x1  # a file cut short under a mapping ends the program with exit 2 and a line, not SIGBUS
SERVICE_EXIT_FLUSH = 0x2  # accelerated files left open are flushed at exit()

# The library's open modes, by the names open() takes.
_OPEN_MODES = {"w": 0, "accelerated": -1, "r": -2}

_INT_MIN = -(2**31)
_INT_MAX = 2**31 - 1
_UINT16_MAX = 0xFFFF


class Error(Exception):
    """A request the record manager refused or could not do.

    .status is the library's status, .reason the text that says why, .name
    the file concerned (None when there is none)."""

    def __init__(self, status, reason, name=None):
        self.status = status
        self.reason = reason
        self.name = name
        where = "" if name is None else "%s: " % name
        super().__init__("%s%s (status %d)" % (where, reason, status))


class _KeySegment(ctypes.Structure):
    _fields_ = [
        ("position", ctypes.c_uint16),
        ("length", ctypes.c_uint16),
        ("flags", ctypes.c_uint16),
        ("null_value", ctypes.c_uint8),
    ]


_size_p = ctypes.POINTER(ctypes.c_size_t)
_handle_p = ctypes.POINTER(ctypes.c_void_p)
_status = ctypes.c_int
_read = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, _size_p]
# (file, key, key value, key length, record, capacity, length)
_read_from = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t] + _read[2:]

# Every call this module makes: (result, arguments, needed). A library of
# this major version without a call that is not needed (one older than the
# call) still serves the others; using the missing one raises Error.
_CALLS = {
    "bbsrm_status_text": (ctypes.c_char_p, [ctypes.c_int], True),
    "bbsrm_version": (ctypes.c_char_p, [], True),
    "bbsrm_version_number": (ctypes.c_int, [], False),
    "bbsrm_last_reason": (ctypes.c_char_p, [], False),
    "bbsrm_create": (
        _status,
        [ctypes.c_char_p, ctypes.c_uint16, ctypes.c_uint16, ctypes.POINTER(_KeySegment), ctypes.c_size_t, ctypes.c_int],
        True,
    ),
    "bbsrm_open": (_status, [ctypes.c_char_p, ctypes.c_int, _handle_p], True),
    "bbsrm_close": (_status, [ctypes.c_void_p], True),
    "bbsrm_record_length": (ctypes.c_uint16, [ctypes.c_void_p], True),
    "bbsrm_record_count": (ctypes.c_uint64, [ctypes.c_void_p], True),
    "bbsrm_get_first": (_status, _read, True),
    "bbsrm_get_next": (_status, _read, True),
    "bbsrm_get_equal": (_status, _read_from, True),
    "bbsrm_step_next": (_status, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, _size_p], True),
    "bbsrm_insert": (_status, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t], True),
    "bbsrm_update": (_status, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t], True),
    "bbsrm_get_greater": (_status, _read_from, False),
    "bbsrm_get_greater_or_equal": (_status, _read_from, False),
    "bbsrm_get_less": (_status, _read_from, False),
    "bbsrm_get_less_or_equal": (_status, _read_from, False),
    "bbsrm_get_last": (_status, _read, False),
    "bbsrm_get_previous": (_status, _read, False),
    "bbsrm_delete": (_status, [ctypes.c_void_p], False),
    "bbsrm_sync": (_status, [ctypes.c_void_p], False),
    "bbsrm_use_process_services": (_status, [ctypes.c_uint], False),
}


def _library_candidates():
    named = os.environ.get("BBSRM_LIBRARY")
    if named:
        return [named]
    candidates = []
    if not _LIBRARY_FROM_MODULE.startswith("@"):
        here = os.path.dirname(os.path.abspath(__file__))
        candidates.append(os.path.normpath(os.path.join(here, _LIBRARY_FROM_MODULE, _LIBRARY_NAME)))
    candidates.append(_LIBRARY_NAME)
    return candidates


def _load_library():
    failures = []
    for candidate in _library_candidates():
        # A path that is not there is passed over quietly: only the last
        # resort, the linker's search, takes a bare name.
        if os.sep in candidate and not os.path.exists(candidate):
            failures.append("%s: no such file" % candidate)
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as failure:
            failures.append(str(failure))
    raise ImportError("bbsrm: cannot load %s (%s)" % (_LIBRARY_NAME, "; ".join(failures)))


def _bind(library):
    calls = {}
    for name, (result, arguments, needed) in _CALLS.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            if needed:
                raise ImportError("bbsrm: %s has no %s" % (library._name, name)) from None
            continue
        function.restype = result
        function.argtypes = arguments
        calls[name] = function
    return calls


_library = _load_library()
_c = _bind(_library)

# Bumped in a forked child: the handles its parent opened are the parent's
# alone (their locks are), so the child neither uses nor closes them.
_process_generation = 0


def _after_fork_in_child():
    global _process_generation, _open_files_lock
    _process_generation += 1
    # Another thread of the parent may have held it at the fork.
    _open_files_lock = threading.RLock()


os.register_at_fork(after_in_child=_after_fork_in_child)

# The files open now, closed at exit if the script did not: Python promises
# no finaliser then, and an accelerated open's writes, the mark that says
# the file was closed cleanly and its lock go with the close.
_open_files = weakref.WeakSet()
_open_files_lock = threading.RLock()


def _close_at_exit():
    with _open_files_lock:
        files = list(_open_files)
    for file in files:
        try:
            file.close()
        except Error as failure:
            sys.stderr.write("bbsrm: closing at exit: %s\n" % failure)


atexit.register(_close_at_exit)


def status_text(status):
    """The library's text for a status ("key value not found"); "unknown
    status" for one it does not have."""
    if isinstance(status, bool) or not isinstance(status, int):
        raise TypeError("a status is an int, not %s" % type(status).__name__)
    if not _INT_MIN <= status <= _INT_MAX:
        status = -1  # no status: ctypes would cut it down to one
    return _c["bbsrm_status_text"](status).decode("utf-8", "replace")


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _c["bbsrm_version"]().decode("ascii", "replace")


def version_number():
    """The library's version as MAJOR * 10000 + MINOR * 100 + PATCH."""
    return _call("bbsrm_version_number")()


def use_process_services(services):
    """Lets the library act on the whole process (SERVICE_* bits), for the
    rest of its life; ask before the first open. SERVICE_MAPPING_GUARD
    turns a file that another program, ignoring the lock, cuts short under
    this one into exit status 2 and a line naming it, where the process
    would otherwise die of SIGBUS. (Files a script leaves open are closed
    at its exit anyway.)"""
    services = _whole_number(services, 0, 0xFFFFFFFF, INVALID_OPERATION, "services")
    status = _call("bbsrm_use_process_services")(services)
    if status != SUCCESS:
        raise _failure(status, None)


def _call(name, file_name=None):
    function = _c.get(name)
    if function is None:
        raise Error(INVALID_OPERATION, "libbbsrm %s has no %s" % (version(), name), file_name)
    return function


def _failure(status, name, refusable=False):
    """The Error for a status just returned on this thread. The library
    tells the reason of a refusal by open or create alone, and keeps it
    until the thread's next one: another call's failure gets the status's
    text, never an older refusal's reason."""
    reason = b""
    last_reason = _c.get("bbsrm_last_reason")
    if refusable and last_reason is not None:
        reason = last_reason() or b""
    text = reason.decode("utf-8", "replace") if reason else status_text(status)
    return Error(status, text, name)


def _file_name(name):
    """The name as the library takes it: str, bytes or a path object."""
    encoded = os.fsencode(os.fspath(name))
    if b"\0" in encoded:
        raise Error(INVALID_FILE_NAME, "a file name cannot hold a NUL byte", os.fsdecode(encoded))
    return encoded


def _whole_number(value, low, high, status, what, name=None):
    """An int argument within the range its C type holds: ctypes would cut
    a bigger one down to another, valid-looking value."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__))
    if not low <= value <= high:
        raise Error(status, "%s %d is out of range" % (what, value), name)
    return value


def _bytes_of(value, what):
    if isinstance(value, (str, int)):
        raise TypeError("%s must be bytes-like, not %s" % (what, type(value).__name__))
    return memoryview(value).tobytes()


def _segments(segments):
    described = list(segments)
    array = (_KeySegment * max(len(described), 1))()
    for index, segment in enumerate(described):
        fields = tuple(segment)
        if len(fields) not in (3, 4):
            raise TypeError("segment %d must be (position, length, flags[, null_value])" % index)
        position, length, flags = fields[:3]
        null_value = fields[3] if len(fields) == 4 else 0
        array[index].position = _whole_number(position, 0, _UINT16_MAX, INVALID_KEY_POSITION, "key position")
        array[index].length = _whole_number(length, 0, _UINT16_MAX, INVALID_KEY_LENGTH, "key length")
        array[index].flags = _whole_number(flags, 0, _UINT16_MAX, INVALID_KEY_POSITION, "key flags")
        array[index].null_value = _whole_number(null_value, 0, 0xFF, INVALID_KEY_POSITION, "null value")
    return array, len(described)


def create(name, record_length, page_size, segments, replace=False):
    """Creates the file `name` empty: records of `record_length` bytes,
    pages of `page_size` (a multiple of 512 from 512 to 4096) and one key
    per segment, or per run of segments joined by KEY_SEGMENTED, numbered
    from 0. A segment is (position, length, flags[, null_value]), positions
    counting from 1. An existing file is replaced, atomically, only with
    `replace`; otherwise Error CREATE_IO_ERROR. Leaves no file open."""
    encoded = _file_name(name)
    shown = os.fsdecode(encoded)
    record_length = _whole_number(record_length, 0, _UINT16_MAX, INVALID_RECORD_LENGTH, "record length", shown)
    page_size = _whole_number(page_size, 0, _UINT16_MAX, PAGE_SIZE_ERROR, "page size", shown)
    array, count = _segments(segments)
    status = _c["bbsrm_create"](encoded, record_length, page_size, array, count, 1 if replace else 0)
    if status != SUCCESS:
        raise _failure(status, shown, refusable=True)


def open(name, mode="r"):  # noqa: A001 - the module's own open, as bbsrm.open
    """Opens the file `name` and returns its File, which is also a context
    manager that closes it. Modes: "r" reads only, "w" reads and writes
    (each write reaches the system before the call returns), both shared
    with other handles, threads and programs; "accelerated" holds the file
    alone and buffers the writes until close. A name differing from the
    file's only in letter case finds it, as on DOS."""
    if mode not in _OPEN_MODES:
        raise ValueError('mode must be "r", "w" or "accelerated", not %r' % (mode,))
    encoded = _file_name(name)
    return File._open(encoded, os.fsdecode(encoded), mode)


class File:
    """An open file of the record manager: one handle of the library.

    Reads return the record as bytes and make it the current record, which
    update and delete act on and Get Next and Get Previous go on from."""

    def __init__(self):
        raise TypeError("files are opened by bbsrm.open")

    @classmethod
    def _open(cls, encoded, name, mode):
        file = cls.__new__(cls)
        file.name = name
        file.mode = mode
        file._lock = threading.Lock()
        file._handle = ctypes.c_void_p()
        file._positioned = False
        file._generation = _process_generation
        status = _c["bbsrm_open"](encoded, _OPEN_MODES[mode], ctypes.byref(file._handle))
        if status != SUCCESS:
            file._handle = None
            raise _failure(status, name, refusable=True)
        file._record = ctypes.create_string_buffer(max(_c["bbsrm_record_length"](file._handle), 1))
        file._length = ctypes.c_size_t()
        with _open_files_lock:
            _open_files.add(file)
        return file

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<bbsrm.File %r mode %r, %s>" % (self.name, self.mode, state)

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.close()
        return False

    def __del__(self):
        # A file dropped unclosed must not keep its lock for the rest of
        # the program; what the close says can no longer reach anyone. The
        # set of open files has let it go already.
        try:
            self._close(forget=False)
        except Exception:
            pass

    @property
    def closed(self):
        return getattr(self, "_handle", None) is None

    def close(self):
        """Closes the file (an accelerated open's writes reach the disk
        now). Closing a closed file does nothing."""
        self._close(forget=True)

    def _close(self, forget):
        if self._generation != _process_generation:
            self._handle = None  # the parent's: only forgotten here
            return
        with self._lock:
            if self._handle is None:
                return
            handle, self._handle = self._handle, None
            status = _c["bbsrm_close"](handle)
        if forget:
            with _open_files_lock:
                _open_files.discard(self)
        if status != SUCCESS:
            raise _failure(status, self.name)

    def _using(self):
        """The lock of this handle's calls, for a handle this process may
        use: in a forked child the parent's lock may have been held by
        another of its threads at the fork, and stays so."""
        if self._generation != _process_generation:
            raise Error(FILE_NOT_OPEN, "opened by the parent of this forked process; open it anew here", self.name)
        return self._lock

    def _open_handle(self):
        if self._handle is None:
            raise Error(FILE_NOT_OPEN, status_text(FILE_NOT_OPEN), self.name)
        return self._handle

    @property
    def record_length(self):
        with self._using():
            return _c["bbsrm_record_length"](self._open_handle())

    def __len__(self):
        """The number of records in the file."""
        with self._using():
            return _c["bbsrm_record_count"](self._open_handle())

    def _read(self, name, *arguments):
        """One read into this handle's record buffer, as bytes."""
        function = _call(name, self.name)
        with self._using():
            handle = self._open_handle()
            status = function(handle, *arguments, self._record, len(self._record), ctypes.byref(self._length))
            if status != SUCCESS:
                raise _failure(status, self.name)
            self._positioned = True
            return self._record.raw[: self._length.value]

    def _read_by_key(self, name, key):
        return self._read(name, _whole_number(key, _INT_MIN, _INT_MAX, INVALID_KEY_NUMBER, "key", self.name))

    def _read_from(self, name, key_value, key):
        key = _whole_number(key, _INT_MIN, _INT_MAX, INVALID_KEY_NUMBER, "key", self.name)
        value = _bytes_of(key_value, "key value")
        return self._read(name, key, value, len(value))

    def get_first(self, key=0):
        """The first record in the order of key `key`."""
        return self._read_by_key("bbsrm_get_first", key)

    def get_next(self, key=0):
        """The record after the current one in the order of key `key`."""
        return self._read_by_key("bbsrm_get_next", key)

    def get_last(self, key=0):
        """The last record in the order of key `key`."""
        return self._read_by_key("bbsrm_get_last", key)

    def get_previous(self, key=0):
        """The record before the current one in the order of key `key`."""
        return self._read_by_key("bbsrm_get_previous", key)

    def get_equal(self, key_value, key=0):
        """The first record whose key `key` is `key_value`; Error
        KEY_NOT_FOUND when there is none."""
        return self._read_from("bbsrm_get_equal", key_value, key)

    def get_greater(self, key_value, key=0):
        """The first record whose key `key` is above `key_value`."""
        return self._read_from("bbsrm_get_greater", key_value, key)

    def get_greater_or_equal(self, key_value, key=0):
        """The first record whose key `key` is at least `key_value`."""
        return self._read_from("bbsrm_get_greater_or_equal", key_value, key)

    def get_less(self, key_value, key=0):
        """The last record whose key `key` is below `key_value`."""
        return self._read_from("bbsrm_get_less", key_value, key)

    def get_less_or_equal(self, key_value, key=0):
        """The last record whose key `key` is at most `key_value`."""
        return self._read_from("bbsrm_get_less_or_equal", key_value, key)

    def step_next(self):
        """The next record in physical order (that of insertion), the first
        one on a handle that has not read or written yet."""
        return self._read("bbsrm_step_next")

    def records(self, key=0, physical=False):
        """Every record, as bytes: in the order of key `key` (duplicates in
        the order they were inserted; records left out of a null key are
        not in its order), or with physical=True in physical order. The
        walk moves this handle's current record, so update and delete
        inside the loop act on the record just given."""
        if physical:
            return self._physical_walk()
        return self._walk_by_key(key)

    def _walk_by_key(self, key):
        try:
            record = self.get_first(key)
        except Error as failure:
            if failure.status == END_OF_FILE:
                return
            raise
        while True:
            yield record
            try:
                record = self.get_next(key)
            except Error as failure:
                if failure.status == END_OF_FILE:
                    return
                raise

    def _physical_walk(self):
        # Step Next goes on from the current record, and no call takes a
        # handle back to the start: a walk begun on a positioned handle
        # would silently miss the records before it.
        if self._positioned:
            raise Error(
                INVALID_POSITIONING,
                "a walk in physical order starts at the first record only on a handle "
                "that has not read or written yet; open another for it",
                self.name,
            )
        while True:
            try:
                record = self.step_next()
            except Error as failure:
                if failure.status == END_OF_FILE:
                    return
                raise
            yield record

    def _write(self, name, record):
        function = _call(name, self.name)
        data = _bytes_of(record, "record")
        with self._using():
            status = function(self._open_handle(), data, len(data))
            if status != SUCCESS:
                raise _failure(status, self.name)
            self._positioned = True

    def insert(self, record):
        """Stores a record (exactly record_length bytes) and makes it the
        current one. A clash on a unique key stores nothing: Error
        DUPLICATE_KEY."""
        self._write("bbsrm_insert", record)

    def update(self, record):
        """Replaces the current record by `record`."""
        self._write("bbsrm_update", record)

    def _request(self, name):
        function = _call(name, self.name)
        with self._using():
            status = function(self._open_handle())
            if status != SUCCESS:
                raise _failure(status, self.name)

    def delete(self):
        """Removes the current record from the file and every key; Get Next
        and Get Previous go on from where it stood."""
        self._request("bbsrm_delete")

    def sync(self):
        """Returns when every write that returned before it is on the disk,
        so that a power cut loses none of them."""
        self._request("bbsrm_sync")
