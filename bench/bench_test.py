#!/usr/bin/env python3
"""Tests of the benchmark's tools that need neither SQLite nor LMDB.

    bench_test.py MAILGEN MEASURE RMUTIL     (ctest runs it as bench_tools)

No timing is asserted: these check that the growth data loads whole on the
growth layout, that measure reports the child's own exit code and memory,
that the charts place their figures where they belong, and that the record
of runs (docs/performance-runs.csv) reads, agrees with itself and with the
page that shows it, and prints and draws the figures it holds, and that
the key-value part judges its targets on what its driver reported.
"""
import csv
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import charts  # noqa: E402
import kv_bench  # noqa: E402
import run  # noqa: E402
import runs  # noqa: E402

MAILGEN = MEASURE = RMUTIL = None
SVG = "{http://www.w3.org/2000/svg}"


def read_unload(path):
    with open(path, "rb") as source:
        data = source.read()
    records, at = [], 0
    while at < len(data) and data[at] != 26:
        comma = data.index(b",", at)
        length = int(data[at:comma])
        records.append(data[comma + 1:comma + 1 + length])
        if data[comma + 1 + length:comma + 3 + length] != b"\r\n":
            raise AssertionError("record %d is not followed by CR LF" % len(records))
        at = comma + 3 + length
    return records


class GrowthDataTest(unittest.TestCase):
    COUNT = 20000

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.directory.name, name)

    def tearDown(self):
        self.directory.cleanup()

    def generate(self, count, name):
        subprocess.run([MAILGEN, str(count), self.path(name)], check=True)
        return read_unload(self.path(name))

    def test_every_record_loads_on_the_growth_layout_and_saves_in_key_zero_order(self):
        records = self.generate(self.COUNT, "mail.unl")
        self.assertEqual(len(records), self.COUNT)
        self.assertTrue(all(len(record) == 275 for record in records))
        subprocess.run([RMUTIL, "create", self.path("G.BTR"), "275", "1024"] + run.GROWTH_SEGMENTS,
                       check=True)
        loaded = subprocess.run([RMUTIL, "load", self.path("G.BTR"), self.path("mail.unl")],
                                check=True, capture_output=True, text=True)
        # A duplicate MsgId or key-0 number would be refused and leave the
        # growth figures short of records.
        self.assertIn("%d records loaded" % self.COUNT, loaded.stdout)
        subprocess.run([RMUTIL, "save", self.path("G.BTR"), self.path("saved.unl")], check=True)
        saved = read_unload(self.path("saved.unl"))
        numbers = [struct.unpack_from("<I", record, 134)[0] for record in saved]
        self.assertEqual(numbers, list(range(1, self.COUNT + 1)))
        self.assertEqual(sorted(saved), sorted(records))
        shuffled = [struct.unpack_from("<I", record, 134)[0] for record in records]
        self.assertNotEqual(shuffled, sorted(shuffled))

    def test_the_same_count_gives_the_same_bytes(self):
        first = self.generate(1000, "a.unl")
        again = self.generate(1000, "b.unl")
        other = self.generate(1001, "c.unl")
        self.assertEqual(first, again)
        self.assertNotEqual(first, other[:1000])


class MeasureTest(unittest.TestCase):
    def measure(self, *argv):
        with tempfile.TemporaryDirectory() as directory:
            result = os.path.join(directory, "result")
            subprocess.run([MEASURE, result, os.devnull, os.devnull, os.devnull] + list(argv),
                           check=True)
            with open(result) as figures:
                seconds, peak, code = figures.read().split()
            return float(seconds), int(peak), int(code)

    def test_reports_the_exit_code_and_the_memory_the_child_touched(self):
        seconds, peak, code = self.measure(
            sys.executable, "-c", "import sys; block = bytearray(96 << 20); sys.exit(3)")
        self.assertEqual(code, 3)
        self.assertGreaterEqual(peak, 96 * 1024)
        self.assertGreater(seconds, 0)

    def test_the_runners_own_memory_is_not_counted(self):
        ballast = bytearray(256 << 20)  # a runner holding a large heap
        ballast[::4096] = b"x" * len(ballast[::4096])
        _, peak, code = self.measure("/bin/true")
        self.assertEqual(code, 0)
        self.assertLess(peak, 64 * 1024)
        del ballast


def figures_fixture():
    return {
        "floor": 0.1,
        "mail": {"floor": 0.1, "cp": 0.02, "mailpurge": 0.2, "mailfix": 0.25,
                 "mailpurge prefix": 0.2, "mailfix prefix": 0.3, "sqlite pk purge": 3.0,
                 "lmdb purge": 1.2, "sqlite pk fix": 4.0, "lmdb fix": 1.5},
        "growth": {
            "rmutil load": {"10000": {"seconds": 0.05, "peak_kib": 8000, "file_bytes": 2910208},
                            "100000": {"seconds": 0.5, "peak_kib": 40000, "file_bytes": 29100208},
                            "1000000": {"seconds": 6.0, "peak_kib": 330000,
                                        "file_bytes": 291000208}},
            "sqlite pk load": {"10000": {"seconds": 0.4, "peak_kib": 11000, "file_bytes": 1},
                               "100000": {"seconds": 7.0, "peak_kib": 87000, "file_bytes": 1}},
        },
    }


class ChartsTest(unittest.TestCase):
    def draw(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        charts.draw_all(json.loads(json.dumps(figures_fixture())), directory.name)
        return {name: ElementTree.parse(os.path.join(directory.name, name)).getroot()
                for name in ("growth-time.svg", "growth-memory.svg", "ratios.svg")}

    def test_every_figure_is_a_point_and_larger_values_stand_higher(self):
        time_chart = self.draw()["growth-time.svg"]
        circles = [(float(c.get("cx")), float(c.get("cy")), c.get("fill"))
                   for c in time_chart.iter(SVG + "circle")]
        self.assertEqual(len(circles), 5)
        load = sorted((x, y) for x, y, fill in circles if fill == charts.COLOURS["rmutil load"])
        sqlite = sorted((x, y) for x, y, fill in circles
                        if fill == charts.COLOURS["sqlite pk load"])
        self.assertEqual(len(load), 3)
        # More records further right, more seconds higher up (smaller y).
        self.assertTrue(load[0][0] < load[1][0] < load[2][0])
        self.assertTrue(load[0][1] > load[1][1] > load[2][1])
        self.assertEqual([x for x, _ in sqlite], [x for x, _ in load[:2]])
        self.assertTrue(all(s[1] < r[1] for s, r in zip(sqlite, load)))
        # Log scale: a tenfold value is one step, whatever the size.
        step = load[0][1] - load[1][1]
        self.assertAlmostEqual(sqlite[0][1] - load[0][1], -step * 0.903, delta=step * 0.02)

    def test_ratio_bars_are_proportional_to_the_multiple_of_the_floor(self):
        ratios = self.draw()["ratios.svg"]
        bars = [float(r.get("width")) for r in list(ratios.iter(SVG + "rect"))[1:]]  # after the background
        rows = charts.ratio_rows(figures_fixture())
        self.assertEqual(len(bars), len(rows))
        unit = bars[0] / rows[0][2]
        for width, (_, name, value, _) in zip(bars, rows):
            self.assertAlmostEqual(width, value * unit, delta=1, msg=name)
        labels = [t.text for t in ratios.iter(SVG + "text")]
        self.assertIn("30.0x  (15.0x mailpurge)", labels)

    def test_count_names(self):
        self.assertEqual([charts.count_name(n) for n in (10 ** 4, 10 ** 7, 65535)],
                         ["10^4", "10^7", "65535"])

PAGE = os.path.join(os.path.dirname(HERE), "docs", "performance.md")
CHARTS = os.path.join(os.path.dirname(HERE), "docs", "charts")


def run_runs(*argv):
    """bench/runs.py as a user runs it: (exit code, standard output, standard error)."""
    done = subprocess.run([sys.executable, os.path.join(HERE, "runs.py")] + list(argv),
                          capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def table_rows(text):
    """The body of a markdown table, each row a list of its cells."""
    lines = [line for line in text.splitlines() if line.startswith("|")][2:]
    return [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in lines]


def write_record(directory, rows):
    path = os.path.join(directory, "runs.csv")
    with open(path, "w", newline="") as out:
        writer = csv.DictWriter(out, runs.COLUMNS, lineterminator="\n")
        writer.writeheader()
        for row in rows:
            writer.writerow(dict(dict.fromkeys(runs.COLUMNS, ""), **row))
    return path


class RecordOfRunsTest(unittest.TestCase):
    """The record the page is drawn from, as it is in the tree."""

    def setUp(self):
        with open(runs.RUNS, newline="") as source:
            self.rows = list(csv.DictReader(source))

    def test_the_record_reads_and_contradicts_itself_nowhere(self):
        code, out, err = run_runs("check")
        self.assertEqual((code, out, err), (0, "", ""))
        names = [row["run"] for row in self.rows]
        self.assertTrue(set(str(n) for n in range(1, 26)) <= set(names))
        # Numbered runs stand in their order, after the earlier ones.
        numbered = [int(name) for name in names if name.isdigit()]
        self.assertEqual(numbered, sorted(numbered))

    def test_the_table_of_runs_prints_every_figure_as_recorded(self):
        code, out, _ = run_runs("table")
        self.assertEqual(code, 0)
        printed = table_rows(out)
        self.assertEqual([cells[0] for cells in printed], [row["run"] for row in self.rows])
        for cells, row in zip(printed, self.rows):
            figures = [cell.strip("*") for cell in cells[6:6 + len(runs.TARGETS)]]
            self.assertEqual(figures, [row[column] for column, _, _, _ in runs.TARGETS],
                             msg="run " + row["run"])
            self.assertEqual(cells[1:6], [row[c] for c in ("date", "commit", "machine", "build",
                                                           "exit")])

    def test_the_page_shows_the_latest_run_as_recorded(self):
        with open(PAGE) as page:
            lines = page.read().splitlines()
        marker = next((i for i, line in enumerate(lines)
                       if line.startswith("<!-- runs.py targets")), None)
        self.assertIsNotNone(marker, "the page names no run whose targets it shows")
        names = lines[marker].split("targets", 1)[1].replace("-->", "").split()
        self.assertEqual(names[0], self.rows[-1]["run"], "the page's first run is not the last")
        shown = []
        for line in lines[marker + 1:]:
            if not line.startswith("|"):
                break
            shown.append(line)
        code, out, _ = run_runs("targets", *names)
        self.assertEqual(code, 0)
        self.assertEqual(shown, out.splitlines())

    def test_the_charts_of_the_page_are_drawn_from_the_record(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.assertEqual(run_runs("charts", directory.name)[0], 0)
        for name, _, series in runs.HISTORY:
            self.check_points(os.path.join(directory.name, name), series)
            with open(os.path.join(directory.name, name)) as drawn, \
                    open(os.path.join(CHARTS, name)) as kept:
                self.assertEqual(drawn.read(), kept.read(),
                                 "docs/charts/%s is not drawn from the record" % name)

    def check_points(self, path, series):
        """Every figure a point: later runs further right, larger values
        higher, on one linear scale with the dashed limit lines."""
        root = ElementTree.parse(path).getroot()
        circles = [(float(c.get("cx")), float(c.get("cy")), c.get("fill"))
                   for c in root.iter(SVG + "circle")]
        scale = None
        for column, colour in series:
            kept = [(at, float(row[column])) for at, row in enumerate(self.rows) if row[column]]
            points = [(x, y) for x, y, fill in circles if fill == colour]
            self.assertEqual(len(points), len(kept), column)
            self.assertEqual([x for x, _ in points], sorted(x for x, _ in points))
            (_, low), (_, high) = min(kept, key=lambda k: k[1]), max(kept, key=lambda k: k[1])
            y_low = points[kept.index(min(kept, key=lambda k: k[1]))][1]
            y_high = points[kept.index(max(kept, key=lambda k: k[1]))][1]
            self.assertLess(y_high, y_low)
            slope = (y_high - y_low) / (high - low)
            scale = scale or (slope, y_low - slope * low)
            for (_, value), (_, y) in zip(kept, points):
                self.assertAlmostEqual(y, scale[0] * value + scale[1], delta=0.2, msg=column)
        dashed = [float(line.get("y1")) for line in root.iter(SVG + "line")
                  if line.get("stroke-dasharray") and line.get("y1") == line.get("y2")]
        for limit in {runs.target(column)[3] for column, _ in series}:
            self.assertTrue(any(abs(y - (scale[0] * limit + scale[1])) < 0.2 for y in dashed),
                            "no limit line at %g" % limit)


class RunsToolTest(unittest.TestCase):
    """bench/runs.py on small records made for the case."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def record(self, *rows):
        return write_record(self.directory.name, rows)

    def test_a_figure_on_its_limit_meets_it_and_one_past_it_is_bold(self):
        path = self.record({"run": "1", "exit": "1", "purge_floor": "2", "fix_floor": "2.01",
                            "sqlite_purge": "15.00", "lmdb_purge": "5.99", "prefix_fix": "0.5"})
        code, out, _ = run_runs("--runs", path, "table")
        self.assertEqual(code, 0)
        cells = table_rows(out)[0]
        figures = dict(zip([t[0] for t in runs.TARGETS], cells[6:]))
        self.assertEqual([figures[c] for c in ("purge_floor", "fix_floor", "sqlite_purge",
                                               "lmdb_purge", "prefix_fix", "sqlite_fix")],
                         ["2", "**2.01**", "15.00", "**5.99**", "0.5", ""])
        self.assertEqual(cells[6 + len(runs.TARGETS)], "2")

    def test_targets_say_what_a_run_did_not_keep(self):
        path = self.record({"run": "7", "exit": "1", "purge_floor": "3.5"},
                           {"run": "8", "exit": "0", "purge_floor": "0.5"})
        code, out, _ = run_runs("--runs", path, "targets")
        self.assertEqual(code, 0)
        rows = {cells[0]: cells[1:] for cells in table_rows(out)}
        self.assertEqual(out.splitlines()[0], "| target | limit | run 8 |")
        self.assertEqual(rows["mailpurge / floor"], ["at most 2", "0.5 PASS"])
        self.assertEqual(rows["fwdload / mailpurge"][1], "PASS (runner exited 0; figure not kept)")
        code, out, _ = run_runs("--runs", path, "targets", "7", "8")
        rows = {cells[0]: cells[1:] for cells in table_rows(out)}
        self.assertEqual(rows["mailpurge / floor"], ["at most 2", "3.5 FAIL", "0.5 PASS"])
        self.assertEqual(rows["fwdload / mailpurge"][1], "not kept")
        code, _, err = run_runs("--runs", path, "targets", "9")
        self.assertEqual((code, err.strip()), (2, "runs: no run 9 in the record"))

    def test_check_names_each_contradiction(self):
        path = self.record(
            {"run": "1", "exit": "0", "purge_floor": "3.20"},
            {"run": "1", "exit": "1", "purge_floor": "0.67", "mailpurge_s": "0.040",
             "floor_s": "0.060"},
            {"run": "2", "exit": "1", "purge_floor": "0.50", "mailpurge_s": "0.040",
             "floor_s": "0.060", "load_1e7_1e6": "10.00", "load_1e7_s": "2.57",
             "load_1e6_s": "0.280"},
            {"run": "3", "exit": "2"})
        code, out, _ = run_runs("--runs", path, "check")
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), [
            "run 1 exited 0 but missed purge_floor",
            "run 1 is recorded twice",
            "run 2: purge_floor 0.50 is not mailpurge_s / floor_s (0.040 / 0.060)",
            "run 2: load_1e7_1e6 10.00 is not load_1e7_s / load_1e6_s (2.57 / 0.280)",
            "run 3: exit 2 is neither 0 nor 1"])

    def test_a_ratio_within_the_rounding_of_its_seconds_agrees(self):
        # 0.028 / 0.022 is 1.27, but each may have been 0.0005 off: 1.24 stands.
        self.assertTrue(runs.ratio_agrees("1.24", "0.028", "0.022"))
        self.assertTrue(runs.ratio_agrees("9.18", "2.57", "0.280"))
        self.assertFalse(runs.ratio_agrees("1.20", "0.028", "0.022"))
        self.assertFalse(runs.ratio_agrees("10.00", "2.57", "0.280"))

    def test_a_record_that_is_not_one_is_refused_by_line(self):
        path = self.record({"run": "1", "purge_floor": "0.5"}, {"run": "2", "fix_floor": "fast"})
        code, _, err = run_runs("--runs", path, "table")
        self.assertEqual(code, 2)
        self.assertIn("line 3: fix_floor is 'fast', not a number", err)
        with open(path, "w") as out:
            out.write("run,date,commit\n1,2027-01-02,abc\n")
        code, _, err = run_runs("--runs", path, "check")
        self.assertEqual(code, 2)
        self.assertIn("lacks the columns machine, build, exit", err)

    def results_fixture(self, sqlite_purge):
        figures = figures_fixture()
        figures["when"] = "2027-01-03 10:11:12"
        mail = figures["mail"]
        figures["targets"] = [
            ["mailpurge / floor", mail["mailpurge"] / figures["floor"], "<=", 2],
            ["best sqlite purge / mailpurge", sqlite_purge, ">=", 15],
            ["rmutil load 10^7 / 10^6", None, "<=", 11],
            ["rmutil load 10^7 peak memory MB", None, "<=", None],
            ["mailpurge peak memory MB", 26.4, "<=", 131.2]]
        path = os.path.join(self.directory.name, "results.json")
        with open(path, "w") as out:
            json.dump(figures, out)
        return path

    def test_a_run_recorded_from_its_results_prints_its_figures(self):
        path = self.record({"run": "25", "exit": "0", "purge_floor": "0.52"})
        arguments = ["--runs", path, "record", self.results_fixture(15.004), "--run", "26",
                     "--commit", "abc1234", "--machine", "epyc26-linux7.3"]
        self.assertEqual(run_runs(*arguments)[0], 0)
        recorded = runs.find(runs.read_runs(path), "26")
        self.assertEqual([recorded[c] for c in ("date", "commit", "build", "exit", "purge_floor",
                                                "sqlite_purge", "load_1e7_1e6", "purge_peak_mb",
                                                "mailpurge_s", "sqlite_purge_s", "lmdb_purge_s",
                                                "load_1e6_s", "load_1e7_s")],
                         ["2027-01-03", "abc1234", "trained", "0", "2.00", "15.00", "", "26.40",
                          "0.200", "3.000", "1.200", "6.000", ""])
        code, out, _ = run_runs("--runs", path, "targets", "26")
        self.assertIn("| mailpurge / floor | at most 2 | 2.00 PASS |", out.splitlines())
        code, _, err = run_runs(*arguments)
        self.assertEqual((code, err.strip()), (2, "runs: run 26 is in the record already"))
        self.assertEqual(len(runs.read_runs(path)), 2)

    def test_a_run_that_missed_is_recorded_so_and_a_changed_limit_is_refused(self):
        path = self.record({"run": "25", "exit": "0"})
        results = self.results_fixture(14.99)
        run_runs("--runs", path, "record", results, "--run", "26", "--commit", "c",
                 "--machine", "m")
        self.assertEqual(runs.find(runs.read_runs(path), "26")["exit"], "1")
        with open(results) as source:
            figures = json.load(source)
        figures["targets"][-1][3] = 150.0
        with self.assertRaises(runs.RunsError):
            runs.row_from_results(figures, "27", "c", "m", "trained", "")


# A stand-in for bench/kv's driver: fixed throughputs, a store whose record
# count lives in a file, and the faults the targets must see: bbsrm's runs
# of A on four processes and of F on one thread fail, and its C on four
# processes loses a record. Every call is logged.
KV_STUB = """#!/usr/bin/env python3
import os, sys
arguments = sys.argv[1:]
with open(os.environ["KV_STUB_LOG"], "a") as log:
    log.write(" ".join(arguments) + "\\n")
command, engine, directory = arguments[:3]
count = os.path.join(directory, "count")
if command == "load":
    open(count, "w").write(arguments[3])
    print("kv load engine=%s records=%s seconds=0.5" % (engine, arguments[3]))
elif command == "count":
    print("kv count engine=%s records=%s damaged=0 digest=0" % (engine, open(count).read()))
else:
    records, workload, requests, workers, kind, durability = arguments[3:9]
    if engine == "leveldb" and kind == "processes":
        print("kv unsupported engine=leveldb reason=one-process-at-a-time")
        sys.exit(0)
    if engine == "bbsrm" and ((kind, workload) == ("processes", "A") or (workers, workload) == ("1", "F")):
        sys.stderr.write("kv: bbsrm_update: no\\n")
        sys.exit(1)
    speed = {"bbsrm": 200.0, "lmdb": 100.0, "leveldb": 50.0, "sqlite": 20.0}[engine]
    if engine == "bbsrm" and workers == "4" and workload == "C":
        speed = 500.0
    inserted = int(requests) // 20 if workload in "DE" else 0
    lost = 1 if engine == "bbsrm" and kind == "processes" and workload == "C" else 0
    open(count, "w").write(str(int(records) + inserted - lost))
    print("kv run engine=%s workload=%s per_second=%.1f p50_us=1.00 p99_us=2.00 p999_us=3.00 "
          "longest_us=4.0 not_found=0 inserted=%d" % (engine, workload, speed, inserted))
"""


class KvBenchTest(unittest.TestCase):
    """The key-value part over a stand-in driver."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.driver = os.path.join(self.directory.name, "kv_driver")
        with open(self.driver, "w") as out:
            out.write(KV_STUB)
        os.chmod(self.driver, 0o755)
        self.log = os.path.join(self.directory.name, "calls")
        os.environ["KV_STUB_LOG"] = self.log
        self.lines = []
        self.bench = kv_bench.KvBench(self.driver, os.path.join(self.directory.name, "data"),
                                      os.path.join(self.directory.name, "work"),
                                      lambda line="": self.lines.append(line), [10 ** 5], 100, 10)
        self.bench.run()
        self.targets = {name: value for name, value, _, _ in self.bench.targets()}

    def test_each_target_is_judged_on_what_the_driver_reported(self):
        self.assertEqual(self.targets["kv 10^5 1 thread A: bbsrm / best peer"], 2.0)
        self.assertEqual(self.targets["kv 10^5 4 threads / 1 thread C (bbsrm)"], 2.5)
        self.assertEqual(self.targets["kv 10^5 4 processes C: records lost"], 1)
        self.assertIsNone(self.targets["kv 10^6 longest bbsrm request ms"])

    def test_a_run_that_did_not_finish_is_a_failure_not_a_figure_left_out(self):
        for name in ("kv 10^5 4 processes A: records lost", "kv 10^5 1 thread F: bbsrm / best peer"):
            self.assertIsInstance(self.targets[name], str)
            self.assertIn("bbsrm_update: no", self.targets[name])

    def test_each_run_is_told_the_records_that_the_runs_before_it_inserted(self):
        with open(self.log) as calls:
            runs_e = [line.split() for line in calls if line.startswith("run lmdb") and " E " in line]
        # Matched durability, one thread: D made 100 requests, 5 of them inserts.
        self.assertEqual(runs_e[0][3], str(10 ** 5 + 5))
        self.assertEqual([call[5] for call in runs_e], ["100", "400", "400", "10", "40", "40"])


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: bench_test.py MAILGEN MEASURE RMUTIL")
    MAILGEN, MEASURE, RMUTIL = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
