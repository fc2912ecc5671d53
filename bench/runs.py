#!/usr/bin/env python3
"""The record of benchmark runs (docs/performance-runs.csv, one row a run,
a column for each target's figure), with nothing but the standard library:

    runs.py [--runs CSV] table              the table of runs, in markdown
    runs.py [--runs CSV] targets [RUN ...]  every target of those runs (the
                                            last one by default), PASS or FAIL
    runs.py [--runs CSV] charts DIRECTORY   the targets over the runs, as SVG
    runs.py [--runs CSV] check              what in the record contradicts itself
    runs.py [--runs CSV] record RESULTS.json --run N --commit C --machine M
                         [--build trained] [--note TEXT]
                                            adds a run from the bench-results.json
                                            that bench/run.py wrote

Figures stay as they were written (the precision of the report they came
from); an empty cell is a figure the run did not keep. Exit code 0, 1 when
check finds something, 2 on an error.
"""
import argparse
import csv
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import charts  # noqa: E402

RUNS = os.path.join(os.path.dirname(HERE), "docs", "performance-runs.csv")

# (column, the target as bench/run.py names it, relation, limit). The data
# has fixed seeds, so the files and with them the memory limits are the
# same in every run. Runs up to 25 measured the floor against the first
# floor (bench/peers/floor_read_whole.c, then at most 3); the floor now
# makes mailpurge's own syncs, and the limit is 2.
TARGETS = [
    ("purge_floor", "mailpurge / floor", "<=", 2),
    ("fix_floor", "mailfix / floor", "<=", 2),
    ("sqlite_purge", "best sqlite purge / mailpurge", ">=", 15),
    ("lmdb_purge", "best lmdb purge / mailpurge", ">=", 6),
    ("sqlite_fix", "best sqlite fix / mailfix", ">=", 15),
    ("lmdb_fix", "best lmdb fix / mailfix", ">=", 6),
    ("prefix_fix", "mailfix prefix / mailfix", "<=", 1.3),
    ("load_1e6_1e5", "rmutil load 10^6 / 10^5", "<=", 11),
    ("load_1e7_1e6", "rmutil load 10^7 / 10^6", "<=", 11),
    ("save_1e6_1e5", "rmutil save 10^6 / 10^5", "<=", 11),
    ("save_1e7_1e6", "rmutil save 10^7 / 10^6", "<=", 11),
    ("load_1e7_peak_mb", "rmutil load 10^7 peak memory MB", "<=", 5470),
    ("save_1e7_peak_mb", "rmutil save 10^7 peak memory MB", "<=", 5470),
    ("purge_peak_mb", "mailpurge peak memory MB", "<=", 131.2),
    ("fwdload_purge", "fwdload / mailpurge", "<=", 1),
]
# Medians in seconds, kept beside the ratios: they show the hour a run came in.
SECONDS = ["cp_s", "floor_s", "mailpurge_s", "mailfix_s", "sqlite_purge_s", "lmdb_purge_s",
           "load_1e6_s", "load_1e7_s"]
COLUMNS = (["run", "date", "commit", "machine", "build", "exit"] + [t[0] for t in TARGETS]
           + SECONDS + ["note"])
# Ratios that the seconds kept beside them give again: (ratio, numerator, denominator).
DERIVED = [("purge_floor", "mailpurge_s", "floor_s"), ("fix_floor", "mailfix_s", "floor_s"),
           ("sqlite_purge", "sqlite_purge_s", "mailpurge_s"),
           ("lmdb_purge", "lmdb_purge_s", "mailpurge_s"),
           ("load_1e7_1e6", "load_1e7_s", "load_1e6_s")]


class RunsError(Exception):
    pass


def read_runs(path):
    """The rows of the record, in their order, each a dict of its cells."""
    try:
        with open(path, newline="") as source:
            reader = csv.DictReader(source)
            missing = [column for column in COLUMNS if column not in (reader.fieldnames or [])]
            if missing:
                raise RunsError("%s lacks the columns %s" % (path, ", ".join(missing)))
            runs = list(reader)
    except OSError as error:
        raise RunsError("cannot read %s: %s" % (path, error.strerror))
    for line, run in enumerate(runs, start=2):
        for column in COLUMNS[COLUMNS.index("exit"):-1]:
            if run[column] and not is_number(run[column]):
                raise RunsError("%s line %d: %s is %r, not a number" % (path, line, column,
                                                                       run[column]))
        if not run["run"]:
            raise RunsError("%s line %d: the run has no name" % (path, line))
    return runs


def is_number(text):
    try:
        return math.isfinite(float(text))
    except ValueError:
        return False


def figure(run, column):
    return float(run[column]) if run[column] else None


def met(value, relation, limit):
    return value <= limit if relation == "<=" else value >= limit


def missed(run):
    """The targets whose figure the run kept and which it missed."""
    return [column for column, _, relation, limit in TARGETS
            if run[column] and not met(figure(run, column), relation, limit)]


def find(runs, name):
    for run in runs:
        if run["run"] == name:
            return run
    raise RunsError("no run %s in the record" % name)


def limit_text(relation, limit):
    return "%s %g" % ("at most" if relation == "<=" else "at least", limit)


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def runs_table(runs):
    """Every run with every figure it kept; a missed target's figure in bold."""
    header = ["run", "date", "commit", "machine", "build", "exit"]
    header += ["%s, %s" % (name, limit_text(relation, limit))
               for _, name, relation, limit in TARGETS]
    header += ["missed", "note"]
    rows = []
    for run in runs:
        failed = missed(run)
        cells = [run[column] for column in ("run", "date", "commit", "machine", "build", "exit")]
        cells += ["**%s**" % run[column] if column in failed else run[column]
                  for column, _, _, _ in TARGETS]
        cells += [str(len(failed)), run["note"]]
        rows.append(cells)
    return markdown(header, rows)


def target_cell(run, column, relation, limit):
    if run[column]:
        return "%s %s" % (run[column], "PASS" if met(figure(run, column), relation, limit)
                          else "FAIL")
    if run["exit"] == "0":
        return "PASS (runner exited 0; figure not kept)"
    return "not kept"


def targets_table(runs, names):
    chosen = [find(runs, name) for name in names] if names else runs[-1:]
    header = ["target", "limit"] + ["run %s" % run["run"] for run in chosen]
    rows = [[name, limit_text(relation, limit)]
            + [target_cell(run, column, relation, limit) for run in chosen]
            for column, name, relation, limit in TARGETS]
    return markdown(header, rows)


def half_unit(text):
    """Half the last written digit: what rounding to that digit can hide."""
    decimals = len(text.split(".")[1]) if "." in text else 0
    return 0.5 * 10 ** -decimals


def ratio_agrees(ratio, numerator, denominator):
    low = (float(numerator) - half_unit(numerator)) / (float(denominator) + half_unit(denominator))
    high_denominator = float(denominator) - half_unit(denominator)
    high = math.inf if high_denominator <= 0 else \
        (float(numerator) + half_unit(numerator)) / high_denominator
    return low - half_unit(ratio) <= float(ratio) <= high + half_unit(ratio)


def problems(runs):
    """What the record says against itself: a name twice, an exit code its
    figures deny, a ratio its own seconds do not give."""
    found, seen = [], set()
    for run in runs:
        name = run["run"]
        if name in seen:
            found.append("run %s is recorded twice" % name)
        seen.add(name)
        failed = missed(run)
        if run["exit"] not in ("", "0", "1"):
            found.append("run %s: exit %s is neither 0 nor 1" % (name, run["exit"]))
        if run["exit"] == "0" and failed:
            found.append("run %s exited 0 but missed %s" % (name, ", ".join(failed)))
        if run["exit"] == "1" and not failed and all(run[t[0]] for t in TARGETS):
            found.append("run %s exited 1 but met every target" % name)
        for ratio, numerator, denominator in DERIVED:
            if run[ratio] and run[numerator] and run[denominator] and \
                    not ratio_agrees(run[ratio], run[numerator], run[denominator]):
                found.append("run %s: %s %s is not %s / %s (%s / %s)" % (
                    name, ratio, run[ratio], numerator, denominator, run[numerator],
                    run[denominator]))
    return found


# --- charts of the targets over the runs ---------------------------------
HISTORY = [
    ("history-floor.svg", "mailpurge and mailfix over the durable floor, run by run",
     [("purge_floor", "#1f5fbf"), ("fix_floor", "#6fa8ff")]),
    ("history-peers.svg", "Best peer's time over the utility's, run by run",
     [("sqlite_purge", "#c0392b"), ("sqlite_fix", "#f1948a"), ("lmdb_purge", "#1e8449"),
      ("lmdb_fix", "#7dcea0")]),
    ("history-growth.svg", "Time for ten times the records, load and save, run by run",
     [("load_1e6_1e5", "#1f5fbf"), ("load_1e7_1e6", "#0b2e6b"), ("save_1e6_1e5", "#f0a020"),
      ("save_1e7_1e6", "#a05a00")]),
]
WIDTH, HEIGHT = 900, 430
LEFT, RIGHT, TOP, BOTTOM = 56, 250, 70, 60


def target(column):
    return next(t for t in TARGETS if t[0] == column)


def nice_step(span):
    raw = span / 6
    magnitude = 10 ** math.floor(math.log10(raw))
    return next(m * magnitude for m in (1, 2, 5, 10) if m * magnitude >= raw)


def segments(runs):
    """Stretches of runs on one machine and build: [(first, last, label)]."""
    found = []
    for at, run in enumerate(runs):
        label = "%s, %s" % (run["machine"], run["build"])
        if found and found[-1][2] == label:
            found[-1][1] = at
        else:
            found.append([at, at, label])
    return found


class RunAxes:
    """Runs in their order along x, a linear scale from 0 up along y."""

    def __init__(self, count, top_value):
        self.step = nice_step(top_value)
        self.top = self.step * math.ceil(top_value / self.step)
        self.width, self.height = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM
        self.spacing = self.width / max(count, 1)

    def x(self, at):
        return LEFT + (at + 0.5) * self.spacing

    def y(self, value):
        return TOP + (1 - value / self.top) * self.height


def draw_frame(svg, runs, axes):
    for number, (first, last, label) in enumerate(segments(runs)):
        left = LEFT + first * axes.spacing
        if number % 2:
            svg.rect(left, TOP, (last - first + 1) * axes.spacing, axes.height, "#f2f2f2")
        svg.text(left + 3, TOP - 8 - 12 * (number % 2), label, size=10, colour="#555")
    value = 0
    while value <= axes.top + 1e-9:
        svg.line(LEFT, axes.y(value), LEFT + axes.width, axes.y(value))
        svg.text(LEFT - 6, axes.y(value) + 4, "%g" % value, anchor="end")
        value += axes.step
    for at, run in enumerate(runs):
        if run["run"].isdigit():
            svg.text(axes.x(at), TOP + axes.height + 14, run["run"], size=9, anchor="middle")
    svg.text(LEFT + axes.width / 2, HEIGHT - 14,
             "runs in the order made (numbered runs by number; the earlier ones unnumbered)",
             anchor="middle", size=11)


def draw_series(svg, runs, axes, column, colour):
    """A point for each figure kept, joined to the next one kept: a run that
    kept none breaks the line."""
    points = [(axes.x(at), axes.y(figure(run, column))) if run[column] else None
              for at, run in enumerate(runs)]
    stretch = []
    for point in points + [None]:
        if point:
            stretch.append(point)
            continue
        if len(stretch) > 1:
            svg.polyline(stretch, colour, width=1.5)
        stretch = []
    for point in filter(None, points):
        svg.circle(*point, colour)


def draw_history(runs, path, title, series):
    values = [figure(run, column) for column, _ in series for run in runs if run[column]]
    limits = sorted({target(column)[3] for column, _ in series})
    svg = charts.Svg(WIDTH, HEIGHT, title)
    axes = RunAxes(len(runs), max(values + limits) * 1.05)
    draw_frame(svg, runs, axes)
    legend_y = TOP + 8
    for limit in limits:
        relation = next(target(column)[2] for column, _ in series if target(column)[3] == limit)
        svg.line(LEFT, axes.y(limit), LEFT + axes.width, axes.y(limit), "#333", 1.5, "6 4")
        svg.line(WIDTH - RIGHT + 14, legend_y, WIDTH - RIGHT + 40, legend_y, "#333", 1.5, "6 4")
        svg.text(WIDTH - RIGHT + 46, legend_y + 4, "limit: " + limit_text(relation, limit), size=11)
        legend_y += 20
    for column, colour in series:
        draw_series(svg, runs, axes, column, colour)
        svg.line(WIDTH - RIGHT + 14, legend_y, WIDTH - RIGHT + 40, legend_y, colour, 2)
        svg.text(WIDTH - RIGHT + 46, legend_y + 4, target(column)[1], size=11)
        legend_y += 20
    svg.write(path)


def draw_all(runs, directory):
    os.makedirs(directory, exist_ok=True)
    for name, title, series in HISTORY:
        draw_history(runs, os.path.join(directory, name), title, series)


# --- a new run from the figures bench/run.py wrote -----------------------
def best_median(mail, peer, work):
    medians = [seconds for case, seconds in mail.items()
               if case.startswith(peer) and case.endswith(" " + work)]
    return min(medians) if medians else None


def row_from_results(figures, run, commit, machine, build, note):
    """A row of the record from a bench-results.json, in the precision
    bench/run.py prints."""
    row = dict.fromkeys(COLUMNS, "")
    row.update(run=run, date=figures["when"][:10], commit=commit, machine=machine, build=build,
               note=note)
    by_name = {t[1]: t for t in TARGETS}
    failed = 0
    for name, value, relation, limit in figures["targets"]:
        if name not in by_name:
            raise RunsError("the record has no column for the target %r" % name)
        column, _, _, recorded_limit = by_name[name]
        if value is None or limit is None:
            continue
        if abs(limit - recorded_limit) > 0.01 * recorded_limit:
            raise RunsError("%s: this run's limit is %g, the record's %g (the data changed)"
                            % (name, limit, recorded_limit))
        row[column] = "%.2f" % value
        failed += not met(value, relation, limit)
    row["exit"] = "1" if failed else "0"
    mail, growth = figures["mail"], figures["growth"].get("rmutil load", {})
    seconds = {"cp_s": mail.get("cp"), "floor_s": mail.get("floor"),
               "mailpurge_s": mail.get("mailpurge"), "mailfix_s": mail.get("mailfix"),
               "sqlite_purge_s": best_median(mail, "sqlite", "purge"),
               "lmdb_purge_s": best_median(mail, "lmdb", "purge"),
               "load_1e6_s": growth.get("1000000", {}).get("seconds"),
               "load_1e7_s": growth.get("10000000", {}).get("seconds")}
    row.update({column: "" if value is None else "%.3f" % value
                for column, value in seconds.items()})
    return row


def record(path, row):
    runs = read_runs(path)
    if any(run["run"] == row["run"] for run in runs):
        raise RunsError("run %s is in the record already" % row["run"])
    with open(path, newline="") as source:
        header = next(csv.reader(source))
        source.seek(0, os.SEEK_END)
        ends_in_newline = source.tell() == 0 or open(path, "rb").read()[-1:] == b"\n"
    with open(path, "a", newline="") as out:
        if not ends_in_newline:
            out.write("\n")
        csv.DictWriter(out, header, lineterminator="\n").writerow(row)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="runs.py", description="The record of benchmark runs.")
    parser.add_argument("--runs", default=RUNS, help="the record (default: %(default)s)")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("table", help="the table of runs, in markdown")
    targets = commands.add_parser("targets", help="every target of some runs, in markdown")
    targets.add_argument("names", nargs="*", metavar="RUN", help="default: the last run")
    drawn = commands.add_parser("charts", help="the targets over the runs, as SVG")
    drawn.add_argument("directory")
    commands.add_parser("check", help="what in the record contradicts itself")
    adding = commands.add_parser("record", help="adds a run from a bench-results.json")
    adding.add_argument("results")
    adding.add_argument("--run", required=True)
    adding.add_argument("--commit", required=True)
    adding.add_argument("--machine", required=True)
    adding.add_argument("--build", default="trained")
    adding.add_argument("--note", default="")
    return parser.parse_args(argv)


def run_command(arguments):
    if arguments.command == "record":
        try:
            with open(arguments.results) as source:
                figures = json.load(source)
        except (OSError, ValueError) as error:
            raise RunsError("cannot read %s: %s" % (arguments.results, error))
        record(arguments.runs, row_from_results(figures, arguments.run, arguments.commit,
                                                arguments.machine, arguments.build,
                                                arguments.note))
        return 0
    runs = read_runs(arguments.runs)
    if not runs:
        raise RunsError("%s holds no run" % arguments.runs)
    if arguments.command == "table":
        print(runs_table(runs))
    elif arguments.command == "targets":
        print(targets_table(runs, arguments.names))
    elif arguments.command == "charts":
        draw_all(runs, arguments.directory)
    else:
        found = problems(runs)
        for problem in found:
            print(problem)
        return 1 if found else 0
    return 0


def main(argv):
    try:
        return run_command(parse_arguments(argv))
    except RunsError as error:
        print("runs: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
