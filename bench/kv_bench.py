"""The key-value part of `make bench`: bench/kv's driver runs the six
standard workloads over this library, LMDB, LevelDB and SQLite, at 10^5
and 10^6 records, at matched durability and with a sync after every write,
on one thread, four threads and four processes, and this module prints its
figures and judges the targets on them.

Each size is loaded once for each engine (the quickest way each offers),
then for each durability and number of workers every engine gets a fresh
copy of its load and runs the workloads on it in the order A, B, C, F, D,
E (D and E insert); a workload runs on every engine before the next one
starts, so that the engines compared meet the same minute of the machine.
After workloads A and C of four processes, every store is read whole: it
must hold every record, none damaged.
"""
import os
import shutil
import subprocess

ENGINES = ("bbsrm", "lmdb", "leveldb", "sqlite")
PEERS = ENGINES[1:]
SEQUENCE = "ABCFDE"
MODES = (("1 thread", 1, "threads"), ("4 threads", 4, "threads"), ("4 processes", 4, "processes"))
DURABILITIES = (("matched", "nosync"), ("sync each write", "sync"))
SIZES = (10 ** 5, 10 ** 6)
COUNTED = "AC"  # the workloads after which four processes' stores are counted


class KvError(Exception):
    pass


def size_name(count):
    return "10^%d" % (len(str(count)) - 1)


def parse_line(line):
    """The figures of a driver's line "kv WHAT key=value ..."."""
    words = line.split()
    figures = dict(word.split("=", 1) for word in words[2:] if "=" in word)
    for name, value in figures.items():
        try:
            figures[name] = float(value) if "." in value else int(value)
        except ValueError:
            pass
    return words[1], figures


class KvBench:
    def __init__(self, driver, data, work, say, sizes, requests, sync_requests):
        self.driver = driver
        self.data = data
        self.work = work
        self.say = say
        self.sizes = sizes
        self.requests = {"nosync": requests, "sync": sync_requests}
        self.results = {}  # (size, durability, mode, workload, engine) -> figures, or None when unsupported
        self.failures = {}  # the same keys -> what bbsrm's run said when it did not get to its end
        self.lost = {}     # (size, mode, workload, engine) -> records lost, or why they could not be counted
        self.loads = {}    # (size, engine) -> seconds

    def drive(self, *arguments, may_fail=False):
        os.sync()
        done = subprocess.run([self.driver] + [str(a) for a in arguments], capture_output=True, text=True)
        if done.returncode != 0 and not may_fail:
            raise KvError("kv_driver %s failed: %s" % (" ".join(map(str, arguments)), done.stderr.strip()))
        lines = [line for line in done.stdout.splitlines() if line.startswith("kv ")]
        return done.returncode, (parse_line(lines[-1]) if lines else (None, {})), done.stderr.strip()

    def load(self, size):
        for engine in ENGINES:
            directory = os.path.join(self.data, "kv-%d" % size, engine)
            shutil.rmtree(directory, ignore_errors=True)
            os.makedirs(directory)
            _, (_, figures), _ = self.drive("load", engine, directory, size)
            self.loads[(size, engine)] = figures["seconds"]
        self.say("key-value %s: loaded in %s s" % (size_name(size), ", ".join(
            "%s %.2f" % (engine, self.loads[(size, engine)]) for engine in ENGINES)))

    def run_group(self, size, durability, mode, workers, kind):
        """Every workload on a fresh copy of each engine's load."""
        shutil.rmtree(self.work, ignore_errors=True)
        present, copies = {}, {}
        for engine in ENGINES:
            copies[engine] = os.path.join(self.work, engine)
            shutil.copytree(os.path.join(self.data, "kv-%d" % size, engine), copies[engine])
            present[engine] = size
        requests = self.requests[durability] * workers
        for workload in SEQUENCE:
            for engine in ENGINES:
                key = (size, durability, mode, workload, engine)
                code, (what, figures), error = self.drive(
                    "run", engine, copies[engine], present[engine], workload, requests, workers, kind,
                    durability, may_fail=engine == "bbsrm")
                if code != 0:
                    self.results[key] = None
                    self.failures[key] = "did not run to the end: " + error
                    continue
                self.results[key] = figures if what == "run" else None
                if figures and what == "run":
                    present[engine] += figures["inserted"]
                if kind == "processes" and durability == "nosync" and workload in COUNTED and what == "run":
                    self.count(size, mode, workload, engine, copies[engine], present[engine])
        shutil.rmtree(self.work, ignore_errors=True)

    def count(self, size, mode, workload, engine, directory, expected):
        code, (_, figures), error = self.drive("count", engine, directory, may_fail=True)
        if code != 0 and not figures:
            self.lost[(size, mode, workload, engine)] = "could not be read: " + error
            return
        self.lost[(size, mode, workload, engine)] = expected - figures["records"] + figures["damaged"]

    def run(self):
        for size in self.sizes:
            self.load(size)
            for _, durability in DURABILITIES:
                for mode, workers, kind in MODES:
                    self.run_group(size, durability, mode, workers, kind)
            shutil.rmtree(os.path.join(self.data, "kv-%d" % size), ignore_errors=True)
        self.report()

    # --- report -------------------------------------------------------------
    def report(self):
        for size in self.sizes:
            for title, durability in DURABILITIES:
                for mode, workers, _ in MODES:
                    self.say()
                    self.say("key-value, %s records, %s durability, %s, %d requests a worker:"
                             % (size_name(size), title, mode, self.requests[durability]))
                    self.say("  %-3s %-8s %12s %9s %9s %9s %11s" % (
                        "", "engine", "requests/s", "p50 us", "p99 us", "p99.9 us", "longest us"))
                    for workload in SEQUENCE:
                        for engine in ENGINES:
                            key = (size, durability, mode, workload, engine)
                            figures = self.results.get(key)
                            if figures is None:
                                self.say("  %-3s %-8s %12s" % (workload, engine,
                                                               "failed" if key in self.failures else "-"))
                                continue
                            self.say("  %-3s %-8s %12.0f %9.2f %9.2f %9.2f %11.1f" % (
                                workload, engine, figures["per_second"], figures["p50_us"],
                                figures["p99_us"], figures["p999_us"], figures["longest_us"]))
            self.say()
            for workload in COUNTED:
                ours = self.per_second(size, "nosync", "4 processes", workload, "bbsrm")
                lmdb = self.per_second(size, "nosync", "4 processes", workload, "lmdb")
                numbers = not isinstance(ours, str) and ours and lmdb
                self.say("key-value %s 4 processes %s: bbsrm %s requests/s, lmdb %s%s" % (
                    size_name(size), workload, "-" if not numbers else "%.0f" % ours,
                    "-" if lmdb is None else "%.0f" % lmdb,
                    " (bbsrm / lmdb %.2f)" % (ours / lmdb) if numbers else ""))
            for workload in SEQUENCE:
                ratio = self.ahead(size, "sync", workload)
                self.say("key-value %s sync each write, 1 thread %s: bbsrm / best peer %s" % (
                    size_name(size), workload, "%.2f" % ratio if isinstance(ratio, float) else "-"))
        for key, failure in sorted(self.failures.items()):
            self.say("key-value %s %s %s %s %s: %s" % ((size_name(key[0]),) + key[1:] + (failure,)))
        for key, lost in sorted(self.lost.items()):
            if isinstance(lost, str):
                self.say("key-value %s %s %s %s: %s" % (size_name(key[0]), key[1], key[2], key[3], lost))

    def per_second(self, size, durability, mode, workload, engine):
        """Requests a second; the failure's text when bbsrm's run failed."""
        key = (size, durability, mode, workload, engine)
        if key in self.failures:
            return self.failures[key]
        figures = self.results.get(key)
        return None if figures is None else figures["per_second"]

    def ahead(self, size, durability, workload):
        ours = self.per_second(size, durability, "1 thread", workload, "bbsrm")
        peers = [self.per_second(size, durability, "1 thread", workload, peer) for peer in PEERS]
        peers = [value for value in peers if value]
        if isinstance(ours, str):
            return ours
        return None if ours is None or not peers else ours / max(peers)

    def targets(self):
        """(target, measured, relation, limit); measured None when not run,
        a text when the run did not get to its end."""
        rows = []
        for size in SIZES:
            measured = size in self.sizes
            for workload in SEQUENCE:
                rows.append(("kv %s 1 thread %s: bbsrm / best peer" % (size_name(size), workload),
                             self.ahead(size, "nosync", workload) if measured else None, ">=", 1))
            one = self.per_second(size, "nosync", "1 thread", "C", "bbsrm") if measured else None
            four = self.per_second(size, "nosync", "4 threads", "C", "bbsrm") if measured else None
            scaling = next((value for value in (one, four) if isinstance(value, str)), None)
            if scaling is None and one and four:
                scaling = four / one
            rows.append(("kv %s 4 threads / 1 thread C (bbsrm)" % size_name(size), scaling, ">=", 3))
            for workload in COUNTED:
                lost = None
                if measured:
                    lost = self.failures.get((size, "nosync", "4 processes", workload, "bbsrm"),
                                             self.lost.get((size, "4 processes", workload, "bbsrm")))
                rows.append(("kv %s 4 processes %s: records lost" % (size_name(size), workload), lost,
                             "<=", 0))
        longest = None
        if 10 ** 6 in self.sizes:
            times = [figures["longest_us"] for key, figures in self.results.items()
                     if figures and key[0] == 10 ** 6 and key[1] == "nosync" and key[4] == "bbsrm"]
            longest = max(times) / 1e3 if times else None
        rows.append(("kv 10^6 longest bbsrm request ms", longest, "<=", 10))
        return rows

    def figures(self):
        return {"loads": {"%s %s" % (size_name(size), engine): seconds
                          for (size, engine), seconds in self.loads.items()},
                "runs": [dict(figures, size=size, durability=durability, mode=mode)
                         for (size, durability, mode, _, _), figures in self.results.items() if figures]}


def main():
    """Only the key-value cases: python3 bench/kv_bench.py BUILDDIR [SIZE],
    after bench/run.sh has built BUILDDIR/bench-peers."""
    import sys
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: kv_bench.py BUILDDIR [RECORDS]")
    build = os.path.abspath(sys.argv[1])
    sizes = [int(sys.argv[2])] if len(sys.argv) == 3 else list(SIZES)
    bench = KvBench(os.path.join(build, "bench-peers", "kv_driver"), os.path.join(build, "bench-data"),
                    os.path.join(build, "bench-work", "kv"), print, sizes,
                    int(os.environ.get("BENCH_KV_REQUESTS", "100000")),
                    int(os.environ.get("BENCH_KV_SYNC_REQUESTS", "2000")))
    try:
        bench.run()
    except KvError as error:
        sys.exit("bench: %s" % error)
    missed = 0
    for name, value, relation, limit in bench.targets():
        met = None if value is None else (False if isinstance(value, str) else
                                          value <= limit if relation == "<=" else value >= limit)
        missed += met is False
        print("%-40s %10s %3s %6g  %s" % (name, "-" if value is None else value if isinstance(value, str)
                                           else "%.2f" % value, relation, limit,
                                           "not measured" if met is None else "PASS" if met else "FAIL"))
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
