#!/usr/bin/env python3
"""Benchmark runner: generates the data, runs every case several times in
fresh directories, and prints median wall times, the target ratios with
PASS/FAIL and mailpurge's peak memory.

    python3 bench/run.py BUILDDIR      (bash bench/run.sh BUILDDIR; make bench)

Data goes to BUILDDIR/bench-data (kept between runs, remade when the
generator changes), scratch directories to BUILDDIR/bench-work, and the
report also to BUILDDIR/bench-results.txt. BENCH_RUNS sets the number of
runs per case (default 7; the 655,350-record cases take at most 5), after
one untimed warm-up round. The cases run in rounds, each case once a round.
Exit code 0 when every target is met, 1 when one is not, 2 on an error.
"""
import hashlib
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

MAIL_INDEX_SEGMENTS = ["1:2:0x0004", "3:12:0x000A:0x20", "15:1:0x0013", "1:2:0x0007",
                       "16:1:0x0013", "1:2:0x0007", "37:6:0x001B:0x20", "43:2:0x000F:0",
                       "19:6:0x0003", "25:6:0x0003", "31:6:0x0003"]
USER_FILE = ["110", "1024", "1:6:0x0000"]
STATION_FILE = ["18", "1024", "1:6:0x0002", "7:2:0x000E:0"]
FORWARDING_FILE = ["19", "1024", "1:6:0x0002"]
SMALL, LARGE = 65535, 655350


class BenchError(Exception):
    pass


def run_child(argv, cwd, stdin_path=None, stdout_path=os.devnull):
    """Runs argv in cwd; returns (wall seconds, exit code, peak RSS in KiB)."""
    stderr_path = os.path.join(cwd, "bench.stderr")
    # Write back what preparing the run left dirty (fresh copies of the input,
    # the previous run's output), so that no case pays for another's writes.
    os.sync()
    started = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            fd_in = os.open(stdin_path or os.devnull, os.O_RDONLY)
            fd_out = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            fd_err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd_in, 0)
            os.dup2(fd_out, 1)
            os.dup2(fd_err, 2)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - started
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(stderr_path, "rb") as errors:
            message = errors.read().decode("latin-1", "replace").strip()
        raise BenchError("%s exited with %d in %s: %s" % (" ".join(argv), code, cwd, message))
    return elapsed, code, usage.ru_maxrss


class Bench:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.bin = os.path.join(self.build, "bin")
        self.data = os.path.join(self.build, "bench-data")
        self.work = os.path.join(self.build, "bench-work")
        self.runs = int(os.environ.get("BENCH_RUNS", "7"))
        self.cases = []     # (case, runs, one run), in the order they are reported
        self.results = {}   # case -> list of seconds
        self.peaks = {}     # case -> [(peak KiB, limit KiB)] of every run
        self.memory = {}    # case -> the highest of those
        self.counter = 0
        self.lines = []

    def say(self, line=""):
        print(line, flush=True)
        self.lines.append(line)

    def program(self, name):
        path = os.path.join(self.bin, name)
        if not os.access(path, os.X_OK):
            raise BenchError("%s is missing: build first" % path)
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
        self.counter += 1
        directory = os.path.join(self.work, "run%04d" % self.counter)
        os.makedirs(directory)
        for name in files:
            shutil.copyfile(os.path.join(self.data, name), os.path.join(directory, name))
        return directory

    # --- data -------------------------------------------------------------
    def prepare(self):
        digest = hashlib.sha256()
        for name in ("generate.py", "sqlite_peer.py"):
            with open(os.path.join(HERE, name), "rb") as source:
                digest.update(source.read())
        stamp = os.path.join(self.data, "stamp")
        wanted = digest.hexdigest() + " " + self.bin
        if os.path.exists(stamp) and open(stamp).read() == wanted:
            self.say("data: %s (kept from an earlier run)" % self.data)
            return
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.data)
        self.say("data: generating into %s" % self.data)
        python = sys.executable
        run_child([python, os.path.join(HERE, "generate.py"), self.data], self.data)
        self.rmutil(self.data, "create", "MAILINDX.BTR", "275", "1024", *MAIL_INDEX_SEGMENTS)
        self.rmutil(self.data, "load", "MAILINDX.BTR", "mailindx.unl")
        for count in (SMALL, LARGE):
            name = "USERS-%d.BTR" % count
            self.rmutil(self.data, "create", name, *USER_FILE)
            self.rmutil(self.data, "load", name, "users-%d.unl" % count)
        self.rmutil(self.data, "create", "BULLSTNS.BTR", *STATION_FILE)
        self.rmutil(self.data, "load", "BULLSTNS.BTR", "stations.unl")
        self.rmutil(self.data, "create", "BULLFWDS.BTR", *FORWARDING_FILE)
        with open(os.path.join(self.data, "answer"), "w") as answer:
            answer.write("FWD.LST\n")
        run_child([python, os.path.join(HERE, "sqlite_peer.py"), "prepare",
                   "mailindx.unl", "mailindx.sqlite"], self.data)
        with open(stamp, "w") as out:
            out.write(wanted)

    def record_count(self, directory, name):
        output = os.path.join(directory, "stat.out")
        run_child([self.program("rmutil"), "stat", name], directory, stdout_path=output)
        for line in open(output, encoding="latin-1"):
            if line.startswith("records:"):
                return int(line.split(":")[1])
        raise BenchError("rmutil stat %s shows no record count" % name)

    # --- cases ------------------------------------------------------------
    def measure(self, case, runs, one_run):
        self.cases.append((case, runs, one_run))

    def run_rounds(self):
        """Runs the cases in rounds, each round every case once, so that a
        change in the machine's load from one minute to the next falls on
        the cases compared with each other alike, not on one of them."""
        # A first round brings the programs and their input into the
        # caches; it is not counted.
        for _, _, one_run in self.cases:
            one_run(-1)
            self.clear_work()
        for case, _, _ in self.cases:
            self.results[case] = []
        for attempt in range(max(runs for _, runs, _ in self.cases)):
            for case, runs, one_run in self.cases:
                if attempt < runs:
                    self.results[case].append(one_run(attempt))
                    self.clear_work()
        for case, _, _ in self.cases:
            self.say("  %-34s %s" % (case, " ".join("%.3f" % t for t in self.results[case])))
        for case, peaks in self.peaks.items():
            self.memory[case] = max(peaks)

    def case_cp(self):
        def one(_):
            directory = self.fresh_directory()
            return run_child(["/bin/cp", os.path.join(self.data, "MAILINDX.BTR"),
                              "MAILINDX.BTR"], directory)[0]
        self.measure("cp MAILINDX.BTR", self.runs, one)

    def case_mail_utility(self, name):
        peaks = self.peaks.setdefault(name, [])

        def one(attempt):
            directory = self.fresh_directory("MAILINDX.BTR")
            elapsed, _, peak = run_child([self.program(name)], directory)
            copied = self.record_count(directory, "MAILINDX.NEW")
            if copied != SMALL:
                raise BenchError("%s wrote %d records, not %d" % (name, copied, SMALL))
            sizes = sum(os.path.getsize(os.path.join(directory, f))
                        for f in ("MAILINDX.BTR", "MAILINDX.NEW"))
            peaks.append((peak, 3 * sizes // 1024 + 16 * 1024))
            return elapsed
        self.measure(name, self.runs, one)

    def case_sqlite(self):
        def one(_):
            directory = self.fresh_directory()
            output = os.path.join(directory, "seconds")
            run_child([sys.executable, os.path.join(HERE, "sqlite_peer.py"), "copy",
                       os.path.join(self.data, "mailindx.sqlite"), "copy.sqlite"],
                      directory, stdout_path=output)
            return float(open(output).read())
        self.measure("sqlite copy (copy part only)", self.runs, one)

    def case_load(self, count):
        def one(_):
            directory = self.fresh_directory()
            self.rmutil(directory, "create", "USERS.BTR", *USER_FILE)
            elapsed = run_child([self.program("rmutil"), "load", "USERS.BTR",
                                 os.path.join(self.data, "users-%d.unl" % count)],
                                directory)[0]
            if self.record_count(directory, "USERS.BTR") != count:
                raise BenchError("rmutil load did not load %d records" % count)
            return elapsed
        self.measure("rmutil load %d" % count, self.runs if count == SMALL else min(5, self.runs), one)

    def case_save(self, count):
        def one(_):
            directory = self.fresh_directory()
            return run_child([self.program("rmutil"), "save",
                              os.path.join(self.data, "USERS-%d.BTR" % count), "saved.unl"],
                             directory)[0]
        self.measure("rmutil save %d" % count, self.runs if count == SMALL else min(5, self.runs), one)

    def case_fwdload(self):
        def one(_):
            directory = self.fresh_directory("BULLSTNS.BTR", "BULLFWDS.BTR", "FWD.LST")
            elapsed = run_child([self.program("fwdload")], directory,
                                stdin_path=os.path.join(self.data, "answer"))[0]
            if self.record_count(directory, "BULLFWDS.BTR") == 0:
                raise BenchError("fwdload stored no forwarding record")
            return elapsed
        self.measure("fwdload 99 x 500", self.runs, one)

    # --- report -----------------------------------------------------------
    def median(self, case):
        return statistics.median(self.results[case])

    def report(self):
        self.say()
        self.say("%-34s %5s %10s %10s %10s" % ("case", "runs", "median s", "min s", "max s"))
        for case, times in self.results.items():
            self.say("%-34s %5d %10.3f %10.3f %10.3f" % (case, len(times), statistics.median(times),
                                                           min(times), max(times)))
        m = self.median
        checks = [
            ("mailpurge / cp", m("mailpurge") / m("cp MAILINDX.BTR"), "<=", 10),
            ("mailfix / cp", m("mailfix") / m("cp MAILINDX.BTR"), "<=", 10),
            ("sqlite / mailpurge", m("sqlite copy (copy part only)") / m("mailpurge"), ">=", 10),
            ("sqlite / mailfix", m("sqlite copy (copy part only)") / m("mailfix"), ">=", 10),
            ("load %d / load %d" % (LARGE, SMALL),
             m("rmutil load %d" % LARGE) / m("rmutil load %d" % SMALL), "<=", 12),
            ("save %d / save %d" % (LARGE, SMALL),
             m("rmutil save %d" % LARGE) / m("rmutil save %d" % SMALL), "<=", 12),
            ("fwdload / mailpurge", m("fwdload 99 x 500") / m("mailpurge"), "<=", 1),
        ]
        self.say()
        self.say("%-34s %10s %10s  %s" % ("target", "measured", "limit", "result"))
        failed = 0
        for name, value, relation, limit in checks:
            met = value <= limit if relation == "<=" else value >= limit
            failed += not met
            self.say("%-34s %10.2f %7s %2g  %s" % (name, value, relation, limit,
                                                   "PASS" if met else "FAIL"))
        for name, (peak, limit) in self.memory.items():
            met = peak <= limit
            failed += not met and name == "mailpurge"
            self.say("%-34s %7.1f MB %7s %.1f MB  %s" % (
                "peak memory " + name, peak / 1024, "<=", limit / 1024,
                ("PASS" if met else "FAIL") if name == "mailpurge" else "(no target)"))
        self.say()
        self.say("all targets met" if not failed else "%d target(s) NOT met" % failed)
        with open(os.path.join(self.build, "bench-results.txt"), "w") as out:
            out.write("\n".join(self.lines) + "\n")
        return 1 if failed else 0

    def main(self):
        self.say("bench: %s, %d runs per case, %s" % (self.build, self.runs,
                                                      time.strftime("%Y-%m-%d %H:%M:%S")))
        self.prepare()
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.say("runs (seconds):")
        self.case_cp()
        self.case_mail_utility("mailpurge")
        self.case_mail_utility("mailfix")
        self.case_sqlite()
        for count in (SMALL, LARGE):
            self.case_load(count)
            self.case_save(count)
        self.case_fwdload()
        self.run_rounds()
        shutil.rmtree(self.work, ignore_errors=True)
        return self.report()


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
