#!/usr/bin/env python3
"""Tests of the benchmark's tools that need neither SQLite nor LMDB.

    bench_test.py MAILGEN MEASURE RMUTIL     (ctest runs it as bench_tools)

No timing is asserted: these check that the growth data loads whole on the
growth layout, that measure reports the child's own exit code and memory,
and that the charts place their figures where they belong.
"""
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
import run  # noqa: E402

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


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: bench_test.py MAILGEN MEASURE RMUTIL")
    MAILGEN, MEASURE, RMUTIL = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
