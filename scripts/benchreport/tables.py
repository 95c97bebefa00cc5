"""Markdown tables of rates and ratios, one row per series and one column per size."""
from .load import at, peak_for, sizes_of, time_ratio


def rate_text(value):
    if value is None:
        return ""
    return f"{value:.0f}" if value >= 100 else f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def ratio_text(value):
    return "" if value is None else f"{value:.2f}"


def table(head, columns, rows):
    """A Markdown table: rows are (label, [cell text per column])."""
    lines = [f"| {head} | " + " | ".join(columns) + " |", "|---|" + "---:|" * len(columns)]
    lines += [f"| {label} | " + " | ".join(cells) + " |" for label, cells in rows]
    return lines + [""]


def size_table(results, series, head, cell):
    """One row per series that ran, one column per size any of them ran at; cell(series, n)
    gives the text."""
    ran = [s for s in series if s.name in results]
    sizes = sizes_of(results, [s.name for s in ran])
    if not sizes:
        return ["Not measured in this run.", ""]
    return table(head, [f"n = {n}" for n in sizes],
                 [(s.label, [cell(s, n) for n in sizes]) for s in ran])


def rate_table(results, series):
    def cell(s, n):
        result = at(results, s.name, n)
        return rate_text(result.rate if result else None)
    return size_table(results, series, "implementation", cell)


def fraction_table(results, series):
    def cell(s, n):
        result, peak = at(results, s.name, n), peak_for(results, s)
        return ratio_text(result.rate / peak if result and peak else None)
    held = [s._replace(label=f"{s.label} / {s.peak} peak") for s in series if peak_for(results, s)]
    if not held:
        return ["Not measured in this run (no exact-step peak).", ""]
    return size_table(results, held, "implementation / peak", cell)


def copy_ratio_table(results, series, copy):
    def cell(s, n):
        return ratio_text(time_ratio(results, s.name, copy, n))
    return size_table(results, [s for s in series if s.name != copy], "implementation", cell)
