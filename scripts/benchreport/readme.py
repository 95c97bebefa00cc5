"""The short summary of a run that replaces what lies between the README's bench markers."""
import os
import sys
from pathlib import Path

from .load import at, time_ratio
from .series import COPY_HOT
from .tables import rate_text, ratio_text, table

# The sizes of the README's summary table.
SUMMARY_SIZES = [64, 256, 1024, 2048]
# Below this size a copy moves at most 128 KiB, where glibc's memcpy picks its method by size
# and may run several times slower than beyond it: a transpose held against it would be
# measured against that choice, so the summary's ratio starts here.
SUMMARY_COPY_RATIO_FROM = 256
SUMMARY_COPY_NOTE = (
    f"The transpose's time is set against the copy's from n = {SUMMARY_COPY_RATIO_FROM} on. "
    "Below that a copy moves at most 128 KiB, and glibc's `memcpy` picks its method by size: "
    "on some machines the method it picks there is several times slower than at larger sizes "
    "(see the notes under \"Against the targets\"), so the ratio would measure the copy "
    "rather than the transpose.")

README_BEGIN, README_END = "<!-- bench:begin -->", "<!-- bench:end -->"


def summary(results, context, link):
    threads = context.get("rmat_threads", "?")
    text = (f"On {context.get('cpu_model', 'an unknown CPU')} with {context.get('num_cpus', '?')} "
            f"CPUs (kernel path {context.get('rmat_kernel', 'unknown')}, "
            f"{context.get('compiler', 'unknown compiler')}"
            + (f", run {context['date'][:10]}" if context.get("date") else "") +
            f"), in hot memory and wall-clock time; RMat's default thread count there is "
            f"{threads}. Rates are higher-is-better; the last row is a time ratio, lower is "
            f"better.")
    rows = [(f"product, RMat, default threads ({threads}), GFLOP/s", "Product_RMat/Hot"),
            ("product, RMat, one thread, GFLOP/s", "Product_RMat/Hot1Thread"),
            ("product, OpenBLAS, all threads, GFLOP/s", "Product_OpenBlas/AllThreads"),
            ("product, Eigen, default flags, GFLOP/s", "Product_Eigen/Hot"),
            ("product, Eigen -march=native (other bits), GFLOP/s", "Product_EigenNative"),
            (f"transpose, RMat, default threads ({threads}), GB/s", "Transpose_RMat/Hot"),
            ("transpose, std::vector copy, GB/s", COPY_HOT)]
    cells = []
    for label, name in rows:
        if name in results:
            cells.append((label, [rate_text(getattr(at(results, name, n), "rate", None))
                                  for n in SUMMARY_SIZES]))
    ratio = "Transpose_RMat/Hot" in results
    if ratio:
        cells.append(("transpose time / std::vector copy time",
                      [ratio_text(time_ratio(results, "Transpose_RMat/Hot", COPY_HOT, n))
                       if n >= SUMMARY_COPY_RATIO_FROM else "" for n in SUMMARY_SIZES]))
    lines = [text, ""]
    if cells:
        lines += table("hot memory, wall clock", [f"n = {n}" for n in SUMMARY_SIZES], cells)
    if ratio and SUMMARY_SIZES[0] < SUMMARY_COPY_RATIO_FROM:
        lines += [SUMMARY_COPY_NOTE, ""]
    lines.append(f"Every size and comparison, the exact-step peak, thread scaling, fresh "
                 f"results, the memory-bound operations and \"Against the targets\": "
                 f"[{link}]({link}).")
    return "\n".join(lines) + "\n"


def update_readme(readme, results, context, out_dir):
    """Replaces what lies between the README's bench markers; says what it did."""
    text = readme.read_text() if readme.is_file() else ""
    if README_BEGIN not in text or README_END not in text:
        print(f"{readme}: no README with bench markers, left alone", file=sys.stderr)
        return
    link = Path(os.path.relpath(out_dir / "benchmarks.md", readme.parent)).as_posix()
    head, rest = text.split(README_BEGIN, 1)
    readme.write_text(head + README_BEGIN + "\n" + summary(results, context, link) +
                      README_END + rest.split(README_END, 1)[1])
    print(f"{readme}: summary rewritten", file=sys.stderr)
