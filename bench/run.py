#!/usr/bin/env python3
"""Benchmark runner: generates the data, runs every case several times in
fresh directories, checks what each run wrote, and prints median wall
times, the target ratios with PASS/FAIL, the growth table and peak memory,
and draws the charts.

    python3 bench/run.py BUILDDIR      (bash bench/run.sh BUILDDIR; make bench)

bench/run.sh builds the C programs of bench/peers into BUILDDIR/bench-peers
first. Data goes to BUILDDIR/bench-data (the mail index is kept between
runs, the growth files are made for each run and removed after it),
scratch directories to BUILDDIR/bench-work, the report to
BUILDDIR/bench-results.txt, the figures to BUILDDIR/bench-results.json and
the charts to BUILDDIR/bench-charts.

Settings, from the environment:
  BENCH_RUNS      runs per mail case (default 7), after one untimed warm-up
                  round; the growth cases take fewer at the large sizes
  BENCH_MAX       the largest growth size (default 10000000; 1000000 or
                  100000 for a quick run: the targets of the sizes left out
                  are then reported as not measured)
  BENCH_PEER_MAX  the largest growth size at which the peers run too
                  (default 1000000)
  BENCH_KV_REQUESTS       requests a worker makes in each key-value case at
                          matched durability (default 100000)
  BENCH_KV_SYNC_REQUESTS  the same with a sync after every write (default
                          2000)
The key-value cases (bench/kv_bench.py) run at 10^5 and 10^6 records, those
up to BENCH_MAX: BENCH_MAX=100000 is the quick run of a few minutes.
Exit code 0 when every target measured is met, 1 when one is not, 2 on an
error.
"""
import hashlib
import json
import math
import os
import platform
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import charts  # noqa: E402
import kv_bench  # noqa: E402


def read_layout(name):
    """The key segments of a layout in bench/layouts, as rmutil create takes them."""
    with open(os.path.join(HERE, "layouts", name + ".keys")) as keys:
        return [segment for line in keys if not line.startswith("#") for segment in line.split()]


MAIL_INDEX_SEGMENTS = read_layout("mail")
GROWTH_SEGMENTS = read_layout("growth")
GROWTH_KEYS = 8
STATION_FILE = ["18", "1024", "1:6:0x0002", "7:2:0x000E:0"]
FORWARDING_FILE = ["19", "1024", "1:6:0x0002"]
MAIL_RECORDS = 65535
GROWTH_SIZES = (10 ** 4, 10 ** 5, 10 ** 6, 10 ** 7)
SQLITE_LAYOUTS = ("rowid", "pk")
# The sources the SQLite purge reads: a rowid table in physical order (its
# key-0 order through an index), or one clustered on key 0. The fix reads
# in physical order, from the rowid table.
SQLITE_PURGE_SOURCES = (("", "rowid"), (" from-clustered", "clustered"))
LMDB_MODES = (("lmdb", []), ("lmdb writemap", ["--writemap"]))
MAIL_VARIANTS = (("", "MAILINDX.BTR"), (" prefix", "PREFIX.BTR"))


class BenchError(Exception):
    pass


MEASURE = None  # BUILDDIR/bench-peers/measure, set by Bench


def run_child(argv, cwd, stdin_path=None, stdout_path=os.devnull):
    """Runs argv in cwd through measure; returns (wall seconds, peak RSS in KiB)."""
    stderr_path = os.path.join(cwd, "bench.stderr")
    result_path = os.path.join(cwd, "bench.result")
    # Write back what preparing the run left dirty (fresh copies of the input,
    # the previous run's output), so that no case pays for another's writes.
    os.sync()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execv(MEASURE, [MEASURE, result_path, stdin_path or os.devnull, stdout_path,
                               stderr_path] + list(argv))
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise BenchError("measure could not run %s in %s" % (" ".join(argv), cwd))
    with open(result_path) as result:
        seconds, peak, code = result.read().split()
    os.remove(result_path)
    if int(code) != 0:
        with open(stderr_path, "rb") as errors:
            message = errors.read().decode("latin-1", "replace").strip()
        raise BenchError("%s exited with %s in %s: %s" % (" ".join(argv), code, cwd, message))
    return float(seconds), int(peak)


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def growth_runs(count, runs):
    """Fewer runs at the large sizes: ten million records take minutes a run."""
    return {10 ** 4: runs, 10 ** 5: min(5, runs), 10 ** 6: min(3, runs)}.get(count, min(2, runs))


class Bench:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.bin = os.path.join(self.build, "bin")
        self.peers = os.path.join(self.build, "bench-peers")
        global MEASURE
        MEASURE = self.peer("measure")
        self.data = os.path.join(self.build, "bench-data")
        self.growth = os.path.join(self.data, "growth")
        self.work = os.path.join(self.build, "bench-work")
        self.runs = int(os.environ.get("BENCH_RUNS", "7"))
        self.max_size = int(os.environ.get("BENCH_MAX", "10000000"))
        self.peer_max = int(os.environ.get("BENCH_PEER_MAX", "1000000"))
        self.cases = []     # (case, runs, one run), in the order they are reported
        self.results = {}   # case -> list of seconds
        self.peaks = {}     # case -> list of peak KiB
        self.expected = {}  # mail variant -> digest of its records saved in key-0 order
        self.growth_figures = {}  # case -> {records: {"seconds", "peak_kib", "file_bytes"}}
        self.counter = 0
        self.lines = []
        self.kv = None

    def say(self, line=""):
        print(line, flush=True)
        self.lines.append(line)

    def program(self, name):
        path = os.path.join(self.bin, name)
        if not os.access(path, os.X_OK):
            raise BenchError("%s is missing: build first" % path)
        return path

    def peer(self, name):
        path = os.path.join(self.peers, name)
        if not os.access(path, os.X_OK):
            raise BenchError("%s is missing: bench/run.sh builds it" % path)
        return path

    def rmutil(self, cwd, *arguments):
        run_child([self.program("rmutil")] + list(arguments), cwd)

    def clear_work(self):
        """Removes the runs' directories as soon as they are checked: files
        kept from earlier runs would fill the page cache, and every later
        run would pay for reclaiming it (cp most of all)."""
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def fresh_directory(self, *files):
        """A new run directory; files are (name in data, name in the run)."""
        self.counter += 1
        directory = os.path.join(self.work, "run%04d" % self.counter)
        os.makedirs(directory)
        for source, name in files:
            shutil.copyfile(os.path.join(self.data, source), os.path.join(directory, name))
        return directory

    # --- data -------------------------------------------------------------
    def prepare(self):
        digest = hashlib.sha256()
        for name in ("generate.py", "run.py"):
            with open(os.path.join(HERE, name), "rb") as source:
                digest.update(source.read())
        for name in sorted(os.listdir(self.peers)):
            digest.update(open(os.path.join(self.peers, name), "rb").read())
        stamp = os.path.join(self.data, "stamp")
        wanted = digest.hexdigest() + " " + self.bin
        if not (os.path.exists(stamp) and open(stamp).read() == wanted):
            self.make_mail_data()
            with open(stamp, "w") as out:
                out.write(wanted)
        else:
            self.say("data: %s (kept from an earlier run)" % self.data)
        for variant, name in MAIL_VARIANTS:
            self.expected[variant] = file_digest(os.path.join(self.data, "expected%s.unl"
                                                              % variant.strip()))

    def make_mail_data(self):
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.data)
        self.say("data: generating into %s" % self.data)
        run_child([sys.executable, os.path.join(HERE, "generate.py"), self.data], self.data)
        for variant, name in MAIL_VARIANTS:
            unload = "mailindx%s.unl" % variant.replace(" ", "-")
            self.rmutil(self.data, "create", name, "275", "1024", *MAIL_INDEX_SEGMENTS)
            self.rmutil(self.data, "load", name, unload)
            # What every copy must hold: these records, saved in key-0 order.
            self.rmutil(self.data, "save", name, "expected%s.unl" % variant.strip())
        # The peers copy the varied index; the shared prefix is the project's own case.
        for _, layout in SQLITE_PURGE_SOURCES:
            run_child([self.peer("sqlite_peer"), "load", layout, "mail", "mailindx.unl",
                       "source-%s.sqlite" % layout], self.data)
        run_child([self.peer("lmdb_peer"), "load", "mail", "mailindx.unl", "source-varied.lmdb"],
                  self.data)
        self.rmutil(self.data, "create", "BULLSTNS.BTR", *STATION_FILE)
        self.rmutil(self.data, "load", "BULLSTNS.BTR", "stations.unl")
        self.rmutil(self.data, "create", "BULLFWDS.BTR", *FORWARDING_FILE)
        with open(os.path.join(self.data, "answer"), "w") as answer:
            answer.write("FWD.LST\n")

    def record_count(self, directory, name):
        output = os.path.join(directory, "stat.out")
        run_child([self.program("rmutil"), "stat", name], directory, stdout_path=output)
        for line in open(output, encoding="latin-1"):
            if line.startswith("records:"):
                return int(line.split(":")[1])
        raise BenchError("rmutil stat %s shows no record count" % name)

    def check_copy(self, case, variant, unload):
        """Every copy must hold exactly the records of its source, byte for byte."""
        if file_digest(unload) != self.expected[variant]:
            raise BenchError("%s did not write the %d records of its source (see %s)"
                             % (case, MAIL_RECORDS, unload))

    # --- cases ------------------------------------------------------------
    def measure(self, case, runs, one_run, warm_up=True):
        self.cases.append((case, runs, one_run, warm_up))

    def run_rounds(self):
        """Runs the cases in rounds, each round every case once, so that a
        change in the machine's load from one minute to the next falls on
        the cases compared with each other alike, not on one of them."""
        # A first round brings the programs and their input into the
        # caches; it is not counted.
        for _, _, one_run, warm_up in self.cases:
            if warm_up:
                one_run(-1)
                self.clear_work()
        for case, _, _, _ in self.cases:
            self.results[case] = []
        for attempt in range(max(runs for _, runs, _, _ in self.cases)):
            for case, runs, one_run, _ in self.cases:
                if attempt < runs:
                    elapsed, peak = one_run(attempt)
                    self.results[case].append(elapsed)
                    self.peaks.setdefault(case, []).append(peak)
                    self.clear_work()
        for case, _, _, _ in self.cases:
            self.say("  %-34s %s" % (case, " ".join("%.3f" % t for t in self.results[case])))
        self.cases = []

    def case_cp(self):
        def one(_):
            directory = self.fresh_directory()
            return run_child(["/bin/cp", os.path.join(self.data, "MAILINDX.BTR"),
                              "MAILINDX.BTR"], directory)
        self.measure("cp", self.runs, one)

    def case_floor(self, case, program):
        def one(_):
            directory = self.fresh_directory()
            measured = run_child([self.peer(program), os.path.join(self.data, "MAILINDX.BTR"),
                                  "MAILINDX.BTR"], directory)
            if file_digest(os.path.join(directory, "MAILINDX.BTR")) != self.source_digest:
                raise BenchError("%s did not copy MAILINDX.BTR" % program)
            return measured
        self.source_digest = file_digest(os.path.join(self.data, "MAILINDX.BTR"))
        self.measure(case, self.runs, one)

    def case_mail_utility(self, name, variant, source):
        case = name + variant

        def one(_):
            directory = self.fresh_directory((source, "MAILINDX.BTR"))
            measured = run_child([self.program(name)], directory)
            self.rmutil(directory, "save", "MAILINDX.NEW", "copy.unl")
            self.check_copy(case, variant, os.path.join(directory, "copy.unl"))
            sizes = sum(os.path.getsize(os.path.join(directory, f))
                        for f in ("MAILINDX.BTR", "MAILINDX.NEW"))
            self.mail_file_bytes = sizes
            return measured
        self.measure(case, self.runs, one)

    def case_sqlite(self, work, layout, source_name, source_layout):
        case = "sqlite %s%s %s" % (layout, source_name, work)
        variant = ""
        source = os.path.join(self.data, "source-%s.sqlite" % source_layout)

        def one(_):
            directory = self.fresh_directory()
            measured = run_child([self.peer("sqlite_peer"), work, layout, source, "copy.sqlite"],
                                 directory)
            run_child([self.peer("sqlite_peer"), "save", "copy.sqlite", "copy.unl"], directory)
            self.check_copy(case, variant, os.path.join(directory, "copy.unl"))
            return measured
        self.measure(case, self.runs, one)

    def case_lmdb(self, work, mode, flags, variant):
        case = "%s %s%s" % (mode, work, variant)
        source = os.path.join(self.data, "source-%s.lmdb" % (variant.strip() or "varied"))

        def one(_):
            directory = self.fresh_directory()
            measured = run_child([self.peer("lmdb_peer")] + flags + [work, source, "copy.lmdb"],
                                 directory)
            run_child([self.peer("lmdb_peer"), "save", "copy.lmdb", "copy.unl"], directory)
            self.check_copy(case, variant, os.path.join(directory, "copy.unl"))
            return measured
        self.measure(case, self.runs, one)

    def case_fwdload(self):
        def one(_):
            directory = self.fresh_directory(("BULLSTNS.BTR", "BULLSTNS.BTR"),
                                             ("BULLFWDS.BTR", "BULLFWDS.BTR"),
                                             ("FWD.LST", "FWD.LST"))
            measured = run_child([self.program("fwdload")], directory,
                                 stdin_path=os.path.join(self.data, "answer"))
            if self.record_count(directory, "BULLFWDS.BTR") == 0:
                raise BenchError("fwdload stored no forwarding record")
            return measured
        self.measure("fwdload 99 x 500", self.runs, one)

    def mail_cases(self):
        self.case_cp()
        self.case_floor("floor", "floor")
        self.case_floor("floor read whole", "floor_read_whole")
        for variant, source in MAIL_VARIANTS:
            for name in ("mailpurge", "mailfix"):
                self.case_mail_utility(name, variant, source)
        for work in ("purge", "fix"):
            sources = SQLITE_PURGE_SOURCES if work == "purge" else SQLITE_PURGE_SOURCES[:1]
            for layout in SQLITE_LAYOUTS:
                for source_name, source_layout in sources:
                    self.case_sqlite(work, layout, source_name, source_layout)
            for mode, flags in LMDB_MODES:
                self.case_lmdb(work, mode, flags, "")
        self.case_fwdload()
        self.run_rounds()

    # --- growth -----------------------------------------------------------
    def growth_size(self, count):
        """Load and save of count records on the mail layout with its eight
        keys, in shuffled order, beside the peers up to BENCH_PEER_MAX. The
        first load's file is the one every save reads."""
        shutil.rmtree(self.growth, ignore_errors=True)
        os.makedirs(self.growth)
        unload = os.path.join(self.growth, "mail.unl")
        run_child([self.peer("mailgen"), str(count), unload], self.growth)
        unload_bytes = os.path.getsize(unload)
        runs = growth_runs(count, self.runs)
        sources = {}

        def keep(tag, directory, name):
            if tag not in sources:
                sources[tag] = os.path.join(self.growth, name)
                for entry in os.listdir(directory):
                    if entry.startswith(name):
                        os.rename(os.path.join(directory, entry), os.path.join(self.growth, entry))

        def check_saved(case, path):
            # Every record is 275 bytes, so a save of all of them has the
            # size of the unload file they were loaded from.
            if os.path.getsize(path) != unload_bytes:
                raise BenchError("%s at %d records did not write every record" % (case, count))

        def rmutil_load(_):
            directory = self.fresh_directory()
            self.rmutil(directory, "create", "GROWTH.BTR", "275", "1024", *GROWTH_SEGMENTS)
            measured = run_child([self.program("rmutil"), "load", "GROWTH.BTR", unload], directory)
            if self.record_count(directory, "GROWTH.BTR") != count:
                raise BenchError("rmutil load did not load %d records" % count)
            self.note_file("rmutil load", count, os.path.join(directory, "GROWTH.BTR"))
            keep("rmutil", directory, "GROWTH.BTR")
            return measured

        def rmutil_save(_):
            directory = self.fresh_directory()
            measured = run_child([self.program("rmutil"), "save", sources["rmutil"], "saved.unl"],
                                 directory)
            check_saved("rmutil save", os.path.join(directory, "saved.unl"))
            self.note_file("rmutil save", count, sources["rmutil"])
            return measured

        def peer_load(case, argv, name):
            def one(_):
                directory = self.fresh_directory()
                measured = run_child(argv + [unload, name], directory)
                self.note_file(case, count, os.path.join(directory, name))
                keep(case, directory, name)
                return measured
            return one

        def peer_save(case, program, load_case):
            def one(_):
                directory = self.fresh_directory()
                measured = run_child([program, "save", sources[load_case], "saved.unl"],
                                     directory)
                check_saved(case, os.path.join(directory, "saved.unl"))
                return measured
            return one

        # Every size gets its untimed round: without it the first load of
        # a size takes the memory the machine gave back since the size
        # before, and at ten million records (two runs) that one load is
        # half the median.
        self.measure("rmutil load", runs, rmutil_load, True)
        self.measure("rmutil save", runs, rmutil_save, True)
        if count <= self.peer_max:
            # SQLite takes minutes for a million records: one run there.
            peer_runs, peer_warm_up = (runs, True) if count < 10 ** 6 else (1, False)
            sqlite, lmdb = self.peer("sqlite_peer"), self.peer("lmdb_peer")
            self.measure("sqlite pk load", peer_runs,
                         peer_load("sqlite pk load", [sqlite, "load", "pk", "wide"], "G.sqlite"),
                         peer_warm_up)
            self.measure("sqlite pk save", peer_runs,
                         peer_save("sqlite pk save", sqlite, "sqlite pk load"), peer_warm_up)
            self.measure("lmdb writemap load", peer_runs,
                         peer_load("lmdb writemap load", [lmdb, "--writemap", "load", "wide"],
                                   "G.lmdb"), peer_warm_up)
            self.measure("lmdb writemap save", peer_runs,
                         peer_save("lmdb writemap save", lmdb, "lmdb writemap load"), peer_warm_up)
        self.say("growth, %s records (rmutil %d runs):" % (charts.count_name(count), runs))
        cases = [case for case, _, _, _ in self.cases]
        self.run_rounds()
        for case in cases:
            figures = self.growth_figures.setdefault(case, {})
            figures[count] = {"seconds": statistics.median(self.results.pop(case)),
                              "peak_kib": max(self.peaks.pop(case)),
                              "file_bytes": self.file_bytes.get((case, count), 0)}
        shutil.rmtree(self.growth, ignore_errors=True)

    def note_file(self, case, count, path):
        self.file_bytes[(case, count)] = os.path.getsize(path)

    def growth_cases(self):
        self.file_bytes = {}
        for count in GROWTH_SIZES:
            if count <= self.max_size:
                self.growth_size(count)

    # --- key-value workloads ---------------------------------------------
    def kv_cases(self):
        self.kv = kv_bench.KvBench(
            self.peer("kv_driver"), self.data, os.path.join(self.work, "kv"), self.say,
            [size for size in kv_bench.SIZES if size <= self.max_size],
            int(os.environ.get("BENCH_KV_REQUESTS", "100000")),
            int(os.environ.get("BENCH_KV_SYNC_REQUESTS", "2000")))
        try:
            self.kv.run()
        except kv_bench.KvError as error:
            raise BenchError(str(error))

    # --- report -----------------------------------------------------------
    def median(self, case):
        return statistics.median(self.results[case])

    def best(self, prefix, work, variant=""):
        names = [case for case in self.results
                 if case.startswith(prefix) and case.endswith(" " + work + variant)]
        return min(names, key=self.median)

    def checks(self):
        """(target, measured, relation, limit); measured None when not run."""
        m = self.median
        rows = []
        for utility, work in (("mailpurge", "purge"), ("mailfix", "fix")):
            rows.append(("%s / floor" % utility, m(utility) / m("floor"), "<=", 2))
        for utility, work in (("mailpurge", "purge"), ("mailfix", "fix")):
            for peer, limit in (("sqlite", 15), ("lmdb", 6)):
                best = self.best(peer, work)
                rows.append(("best %s %s / %s" % (peer, work, utility),
                             m(best) / m(utility), ">=", limit))
        rows.append(("mailfix prefix / mailfix", m("mailfix prefix") / m("mailfix"), "<=", 1.3))
        for case in ("rmutil load", "rmutil save"):
            figures = self.growth_figures.get(case, {})
            for small in (10 ** 5, 10 ** 6):
                large = small * 10
                value = None
                if small in figures and large in figures:
                    value = figures[large]["seconds"] / figures[small]["seconds"]
                rows.append(("%s %s / %s" % (case, charts.count_name(large), charts.count_name(small)),
                             value, "<=", 11))
        for case in ("rmutil load", "rmutil save"):
            at = self.growth_figures.get(case, {}).get(10 ** 7)
            value = limit = None
            if at:
                value = at["peak_kib"] * 1024 / 1e6
                limit = (at["file_bytes"] + 32 * GROWTH_KEYS * 10 ** 7) / 1e6
            rows.append(("%s 10^7 peak memory MB" % case, value, "<=", limit))
        purge_limit = (3 * self.mail_file_bytes + 16 * 1024 * 1024) / 1e6
        rows.append(("mailpurge peak memory MB", max(self.peaks["mailpurge"]) * 1024 / 1e6, "<=",
                     purge_limit))
        rows.append(("fwdload / mailpurge", m("fwdload 99 x 500") / m("mailpurge"), "<=", 1))
        return rows

    def report(self):
        self.say()
        self.say("%-34s %5s %10s %10s %10s %9s" % ("case", "runs", "median s", "min s", "max s",
                                                     "/ floor"))
        for case, times in self.results.items():
            self.say("%-34s %5d %10.3f %10.3f %10.3f %9.2f" % (
                case, len(times), statistics.median(times), min(times), max(times),
                statistics.median(times) / self.median("floor")))
        failed = 0
        rows = self.checks()
        kv_rows = self.kv.targets() if self.kv else []
        self.say()
        self.say("%-40s %10s %12s  %s" % ("target", "measured", "limit", "result"))
        for name, value, relation, limit in rows + kv_rows:
            if isinstance(value, str):
                # A case that did not get to its end: said above, and missed.
                failed += 1
                self.say("%-40s %10s %3s %8.4g  FAIL" % (name, "failed", relation, limit))
                continue
            if value is None or limit is None:
                self.say("%-40s %10s %3s %8s  not measured (BENCH_MAX)" % (name, "-", relation,
                                                                           "-" if limit is None
                                                                           else "%g" % limit))
                continue
            met = value <= limit if relation == "<=" else value >= limit
            failed += not met
            self.say("%-40s %10.2f %3s %8.4g  %s" % (name, value, relation, limit,
                                                     "PASS" if met else "FAIL"))
        self.growth_table()
        self.say()
        self.say("all targets measured were met" if not failed else "%d target(s) NOT met" % failed)
        with open(os.path.join(self.build, "bench-results.txt"), "w") as out:
            out.write("\n".join(self.lines) + "\n")
        self.save_figures(rows, kv_rows)
        return 1 if failed else 0

    def growth_table(self):
        self.say()
        self.say("growth: median seconds, exponent per decade (time ~ records^e), peak memory")
        header = "%-20s" % "case"
        sizes = [count for count in GROWTH_SIZES if count <= self.max_size]
        for count in sizes:
            header += " %17s" % charts.count_name(count)
        self.say(header)
        for case, figures in self.growth_figures.items():
            line = "%-20s" % (case + " s")
            previous = None
            for count in sizes:
                at = figures.get(count)
                if at is None:
                    line += " %17s" % "-"
                    continue
                exponent = ""
                if previous is not None:
                    exponent = "(e %.2f)" % math.log10(at["seconds"] / previous)
                line += " %8.3f %8s" % (at["seconds"], exponent)
                previous = at["seconds"]
            self.say(line)
        for case, figures in self.growth_figures.items():
            line = "%-20s" % (case + " MB")
            for count in sizes:
                at = figures.get(count)
                line += " %17s" % ("-" if at is None else "%.1f" % (at["peak_kib"] * 1024 / 1e6))
            self.say(line)
        line = "%-20s" % "file + 256 B/rec MB"
        for count in sizes:
            at = self.growth_figures.get("rmutil load", {}).get(count)
            line += " %17s" % ("-" if at is None else "%.1f" % (
                (at["file_bytes"] + 32 * GROWTH_KEYS * count) / 1e6))
        self.say(line)

    def save_figures(self, rows, kv_rows):
        figures = {
            "when": time.strftime("%Y-%m-%d %H:%M:%S"),
            "machine": machine_description(),
            "floor": self.median("floor"),
            "mail": {case: self.median(case) for case in self.results},
            "growth": {case: {str(count): at for count, at in figures.items()}
                       for case, figures in self.growth_figures.items()},
            "targets": [list(row) for row in rows],
            # Apart from "targets", whose names are the columns of the record of runs.
            "kv": self.kv.figures() if self.kv else {},
            "kv_targets": [list(row) for row in kv_rows],
        }
        with open(os.path.join(self.build, "bench-results.json"), "w") as out:
            json.dump(figures, out, indent=1)
        directory = os.path.join(self.build, "bench-charts")
        os.makedirs(directory, exist_ok=True)
        charts.draw_all(figures, directory)
        self.say("charts: %s" % directory)

    def main(self):
        self.say("bench: %s, %d runs per mail case, growth to %s records (peers to %s), %s" % (
            self.build, self.runs, charts.count_name(self.max_size),
            charts.count_name(self.peer_max), time.strftime("%Y-%m-%d %H:%M:%S")))
        self.say("machine: " + machine_description())
        self.prepare()
        self.clear_work()
        self.say("runs (seconds):")
        self.mail_cases()
        self.growth_cases()
        self.kv_cases()
        shutil.rmtree(self.work, ignore_errors=True)
        return self.report()


def machine_description():
    model = ""
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2 ** 30
    load = os.getloadavg()[0]
    return "%s, %d CPUs, %.0f GiB, Linux %s, load %.1f at start" % (
        model or platform.machine(), os.cpu_count(), memory, platform.release(), load)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: run.py BUILDDIR")
    try:
        sys.exit(Bench(sys.argv[1]).main())
    except BenchError as error:
        print("bench: " + str(error), file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
