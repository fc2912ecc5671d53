"""SVG charts of a benchmark run, drawn from its own figures (the
bench-results.json that bench/run.py writes), with nothing but the
standard library:

  growth-time.svg    median seconds against records, log-log, rmutil load
                     and save beside the peers at the sizes they ran
  growth-memory.svg  peak memory against records, log-log, with the limit
  ratios.svg         each mail case's time as a multiple of the durable floor

    python3 bench/charts.py RESULTS.json DIRECTORY    (redraws them)
"""
import json
import math
import os
import sys
from xml.sax.saxutils import escape

COLOURS = {"rmutil load": "#1f5fbf", "rmutil save": "#6fa8ff",
           "sqlite pk load": "#c0392b", "sqlite pk save": "#f1948a",
           "lmdb writemap load": "#1e8449", "lmdb writemap save": "#7dcea0"}
WIDTH, HEIGHT = 780, 420
LEFT, RIGHT, TOP, BOTTOM = 80, 230, 46, 56


def count_name(count):
    exponent = round(math.log10(count)) if count > 0 else 0
    return "10^%d" % exponent if 10 ** exponent == count else str(count)


class Svg:
    def __init__(self, width, height, title):
        self.parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                      'viewBox="0 0 %d %d" font-family="sans-serif" font-size="12">'
                      % (width, height, width, height),
                      '<rect width="100%" height="100%" fill="white"/>']
        self.text(width / 2, 24, title, size=15, anchor="middle", weight="bold")

    def text(self, x, y, words, size=12, anchor="start", weight="normal", colour="#222"):
        self.parts.append('<text x="%.1f" y="%.1f" font-size="%d" text-anchor="%s" '
                          'font-weight="%s" fill="%s">%s</text>'
                          % (x, y, size, anchor, weight, colour, escape(words)))

    def line(self, x1, y1, x2, y2, colour="#ccc", width=1, dash=None):
        self.parts.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" '
                          'stroke-width="%g"%s/>' % (x1, y1, x2, y2, colour, width,
                                                     ' stroke-dasharray="%s"' % dash if dash else ""))

    def polyline(self, points, colour, width=2, dash=None):
        self.parts.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="%g"%s/>'
                          % (" ".join("%.1f,%.1f" % point for point in points), colour, width,
                             ' stroke-dasharray="%s"' % dash if dash else ""))

    def circle(self, x, y, colour):
        self.parts.append('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"/>' % (x, y, colour))

    def rect(self, x, y, width, height, colour):
        self.parts.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"/>'
                          % (x, y, width, height, colour))

    def write(self, path):
        with open(path, "w") as out:
            out.write("\n".join(self.parts + ["</svg>"]) + "\n")


SUPERSCRIPTS = str.maketrans("-0123456789", "\u207b\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079")


def decade_label(exponent, unit):
    value = 10.0 ** exponent
    if unit == "records":
        return "10" + str(exponent).translate(SUPERSCRIPTS)
    if value >= 1:
        return "%d %s" % (value, unit)
    return "%g %s" % (value, unit)


def log_log_chart(path, title, unit, series, references):
    """series: [(name, colour, [(records, value)])]; references: the same,
    drawn dashed and thin."""
    xs = [x for _, _, points in series for x, _ in points]
    ys = [y for _, _, points in series + references for _, y in points if y > 0]
    svg = Svg(WIDTH, HEIGHT, title)
    if not xs or not ys:
        svg.text(WIDTH / 2, HEIGHT / 2, "no figures", anchor="middle")
        svg.write(path)
        return
    x_low, x_high = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
    y_low, y_high = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    x_high = max(x_high, x_low + 1)
    y_high = max(y_high, y_low + 1)
    plot_width, plot_height = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def place(x, y):
        return (LEFT + (math.log10(x) - x_low) / (x_high - x_low) * plot_width,
                TOP + (y_high - math.log10(y)) / (y_high - y_low) * plot_height)

    for exponent in range(x_low, x_high + 1):
        x, _ = place(10.0 ** exponent, 10.0 ** y_high)
        svg.line(x, TOP, x, TOP + plot_height)
        svg.text(x, TOP + plot_height + 18, decade_label(exponent, "records"), anchor="middle")
    for exponent in range(y_low, y_high + 1):
        _, y = place(10.0 ** x_low, 10.0 ** exponent)
        svg.line(LEFT, y, LEFT + plot_width, y)
        svg.text(LEFT - 8, y + 4, decade_label(exponent, unit), anchor="end")
    svg.text(LEFT + plot_width / 2, HEIGHT - 14, "records (log scale)", anchor="middle")
    legend_y = TOP + 8
    for name, colour, points in references:
        svg.polyline([place(x, y) for x, y in points], colour, width=1.5, dash="6 4")
        svg.line(WIDTH - RIGHT + 14, legend_y, WIDTH - RIGHT + 40, legend_y, colour, 1.5, "6 4")
        svg.text(WIDTH - RIGHT + 46, legend_y + 4, name, size=11)
        legend_y += 20
    for name, colour, points in series:
        points = sorted(points)
        svg.polyline([place(x, y) for x, y in points], colour)
        for x, y in points:
            svg.circle(*place(x, y), colour)
        svg.line(WIDTH - RIGHT + 14, legend_y, WIDTH - RIGHT + 40, legend_y, colour, 2)
        svg.text(WIDTH - RIGHT + 46, legend_y + 4, name, size=11)
        legend_y += 20
    svg.write(path)


def growth_series(figures, field, scale):
    series = []
    for case, at in figures["growth"].items():
        points = [(int(count), values[field] * scale) for count, values in at.items()]
        series.append((case, COLOURS.get(case, "#555"), points))
    return series


def draw_growth_time(figures, path):
    series = growth_series(figures, "seconds", 1)
    references = []
    load = dict(next((points for name, _, points in series if name == "rmutil load"), []))
    if load:
        first = min(load)
        last = max(int(count) for at in figures["growth"].values() for count in at)
        references.append(("linear from rmutil load", "#888",
                           [(first, load[first]), (last, load[first] * last / first)]))
    log_log_chart(path, "Growth: time of load and save (mail layout, eight keys)", "s", series,
                  references)


def draw_growth_memory(figures, path):
    series = growth_series(figures, "peak_kib", 1024 / 1e6)
    references = []
    load = figures["growth"].get("rmutil load", {})
    if load:
        references.append(("limit: file + 32 B/record/key", "#333",
                           sorted((int(count), (at["file_bytes"] + 256 * int(count)) / 1e6)
                                  for count, at in load.items())))
    log_log_chart(path, "Growth: peak memory of load and save", "MB", series, references)


def ratio_rows(figures):
    """The mail cases as (group, name, multiple of the floor, note)."""
    floor = figures["floor"]
    mail = figures["mail"]
    rows = []
    for utility, work in (("mailpurge", "purge"), ("mailfix", "fix")):
        group = "%s's work" % utility
        rows.append((group, "floor (read, write, fsync)", 1.0, ""))
        if utility == "mailpurge" and "cp" in mail:
            rows.append((group, "cp", mail["cp"] / floor, ""))
        for case in (utility, utility + " prefix"):
            if case in mail:
                rows.append((group, case, mail[case] / floor, ""))
        peers = sorted((case for case in mail if case.endswith(" " + work)), key=mail.get)
        for case in peers:
            rows.append((group, case, mail[case] / floor,
                         "%.1fx %s" % (mail[case] / mail[utility], utility)))
    return rows


def draw_ratios(figures, path):
    rows = ratio_rows(figures)
    bar, gap, group_gap = 18, 6, 26
    groups = []
    for group, *_ in rows:
        if group not in groups:
            groups.append(group)
    height = TOP + 30 + len(rows) * (bar + gap) + len(groups) * group_gap + 40
    width = 760
    left, right = 190, 150
    svg = Svg(width, height, "Mail index copy, 65,535 records: time as a multiple of the floor")
    top_value = max(value for _, _, value, _ in rows)
    scale = (width - left - right) / top_value
    y = TOP + 20
    for group in groups:
        svg.text(10, y + 12, group, weight="bold")
        y += group_gap
        for _, name, value, note in (row for row in rows if row[0] == group):
            own = name.startswith("mail")
            colour = "#1f5fbf" if own else "#c0392b" if name.startswith("sqlite") else \
                "#1e8449" if name.startswith("lmdb") else "#888"
            svg.text(left - 8, y + bar - 5, name, anchor="end")
            svg.rect(left, y, max(value * scale, 1), bar, colour)
            label = "%.1fx" % value + ("  (%s)" % note if note else "")
            svg.text(left + value * scale + 6, y + bar - 5, label, size=11)
            y += bar + gap
    target = left + 3 * scale
    svg.line(target, TOP + 20, target, y, "#1f5fbf", 1, "4 3")
    svg.text(target + 4, y + 14, "target for mailpurge and mailfix: at most 3x the floor", size=11,
             colour="#1f5fbf")
    svg.write(path)


def draw_all(figures, directory):
    draw_growth_time(figures, os.path.join(directory, "growth-time.svg"))
    draw_growth_memory(figures, os.path.join(directory, "growth-memory.svg"))
    draw_ratios(figures, os.path.join(directory, "ratios.svg"))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: charts.py RESULTS.json DIRECTORY")
    with open(sys.argv[1]) as source:
        figures = json.load(source)
    os.makedirs(sys.argv[2], exist_ok=True)
    draw_all(figures, sys.argv[2])


if __name__ == "__main__":
    main()
