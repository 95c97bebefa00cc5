#!/usr/bin/python3
"""numpy's float64 `@` with the BLAS face preloaded gives reference BLAS's bits.

Debian's numpy (run by /usr/bin/python3, which has it) multiplies through whatever libblas.so.3
the process loads. Each configuration runs in a process of its own and writes its results to a
file; a last step compares the files:

  routing    reference BLAS underneath with the call counter preloaded: which CBLAS routine
             served each product
  reference  reference BLAS underneath, nothing preloaded: the bits to match
  face/ref   reference BLAS underneath, the face preloaded
  face/openblas
             OpenBLAS underneath, the face preloaded (left out where OpenBLAS is missing)

The face's runs trace the dynamic linker's bindings (LD_DEBUG=bindings) and must show numpy's
cblas_dgemm bound to the face's file, so a check cannot pass with the face never in the path.

numpy 1.24's matmul sends only products with m, k and n all at least 2, whose operands are
C- or Fortran-ordered (or strided with a unit stride along rows or columns), to cblas_dgemm,
always row-major and transposing a Fortran-ordered operand rather than copying it:
cblas_dgemm(RowMajor, A in F order ? Trans : NoTrans, B likewise, m, n, k, 1, A, lda, B, ldb,
0, C, n). A product with a dimension of 1 goes to cblas_dgemv or cblas_ddot, k = 1 (and an
operand with no unit stride) to numpy's own loop, and a @ a.T or a.T @ a (one buffer, read
transposed once) to cblas_dsyrk. The face serves dgemm alone, so those other products give
the bits of the BLAS underneath: they are compared over reference BLAS only, and only
cblas_dgemm's products over OpenBLAS too. The routing run checks that numpy still routes every
case so (the table says which routine each case expects), so that no case drops out of the
OpenBLAS comparison unseen.

Inputs come from fixed seeds: normal values of varied magnitude, with NaN, +-Inf, +-0.0,
subnormals and values whose products and sums overflow placed in a few rows and columns (so
that most of each result stays finite), an Inf facing a zero, a row of -0.0, and products whose
output array starts out filled with NaN (beta = 0 must not read it). Operands also come as
every second row or column of a larger array (leading dimensions above their own), 8 bytes
past an aligned address, and as one buffer used twice. NaNs must match in position; their sign
and payload are left open.

  numpy_bits.py --face FILE --counter FILE --work DIR --reference-dir DIR [--openblas-dir DIR]
exits 0 when every result matches, 1 naming each case that differs (first differing element,
both values in hex), 2 when a run fails.
"""

import argparse
import json
import os
import re
import subprocess
import sys

SEED = 20261231

# (m, k, n): C = A (m x k) @ B (k x n). Square sizes on both sides of the tile and block edges
# a kernel may have, rectangular mixes, thin ones and the sizes numpy does not send to dgemm.
SHAPES = [
    (1, 1, 1), (2, 2, 2), (3, 5, 2), (2, 3, 5), (5, 3, 7),
    (7, 7, 7), (8, 8, 8), (9, 9, 9), (16, 16, 16), (17, 17, 17), (33, 33, 33),
    (64, 64, 64), (65, 65, 65), (100, 100, 100), (127, 127, 127), (128, 128, 128),
    (129, 129, 129), (200, 200, 200), (257, 257, 257), (500, 500, 500),
    (7, 129, 65), (500, 33, 17), (17, 500, 9), (129, 8, 257), (65, 300, 2), (2, 100, 300),
    (300, 2, 3), (257, 64, 129), (4, 500, 500), (500, 500, 4), (33, 257, 500),
    # k = 1 (an outer product), and products with a dimension of 1 (vector and matrix).
    (50, 1, 40), (2, 1, 2), (1, 40, 1), (1, 100, 200), (200, 100, 1), (1, 1, 30), (30, 1, 1),
]
ORDERS = ["CC", "CF", "FC", "FF"]

SPECIALS = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 5e-324, -2.5e-310,
            1e300, -1e300, 1.7e308, -1.7e308]


def expected_routine(m, k, n, kind):
    if kind in ("a@a.T", "a.T@a"):
        return "cblas_dsyrk"
    if k == 1:
        return None
    if m == 1 and n == 1:
        return "cblas_ddot"
    if m == 1 or n == 1:
        return "cblas_dgemv"
    return "cblas_dgemm"


def case_list():
    """Every case as a plain description; its data comes from its index alone."""
    cases = []
    for m, k, n in SHAPES:
        for order in ORDERS:
            for special in (False, True):
                cases.append(dict(m=m, k=k, n=n, order=order, special=special, kind="a@b"))
        if min(m, k, n) >= 2:
            cases.append(dict(m=m, k=k, n=n, order="CC", special=True, kind="out=NaN"))
    for m, k in [(9, 17), (65, 33), (200, 129)]:
        for order in ("CC", "FC"):
            cases.append(dict(m=m, k=k, n=m, order=order, special=False, kind="a@a.T"))
            cases.append(dict(m=k, k=m, n=k, order=order, special=False, kind="a.T@a"))
    for m, k, n in [(17, 9, 33), (64, 65, 66)]:
        for order in ORDERS:
            cases.append(dict(m=m, k=k, n=n, order=order, special=True, kind="strided"))
    # Operands and result 8 bytes past an aligned address, as views into a buffer give them.
    for m, k, n in [(17, 9, 33), (129, 65, 70)]:
        for order in ORDERS:
            cases.append(dict(m=m, k=k, n=n, order=order, special=True, kind="offset"))
    # One buffer as both operands (not read transposed once, so not dsyrk).
    for m in (9, 65, 200):
        for kind in ("a@a", "a.T@a.T"):
            cases.append(dict(m=m, k=m, n=m, order="CC", special=False, kind=kind))
    for index, case in enumerate(cases):
        case["index"] = index
        case["name"] = "%s m=%d k=%d n=%d A=%s B=%s%s" % (
            case["kind"], case["m"], case["k"], case["n"], case["order"][0],
            case["order"][1], " special" if case["special"] else "")
        case["routine"] = expected_routine(case["m"], case["k"], case["n"], case["kind"])
    return cases


def operand(np, rng, rows, cols, special, row_scale):
    # Magnitudes over a few dozen binades, so that sums round at every step.
    x = rng.standard_normal((rows, cols)) * np.exp2(rng.integers(-20, 21, (rows, cols)))
    if special:
        # Specials confined to a few lines (rows of A, columns of B), so the rest of the
        # result stays finite and its bits still say something.
        lines = rng.choice(rows if row_scale else cols, size=min(3, rows if row_scale else cols),
                           replace=False)
        for line in lines:
            count = max(1, (cols if row_scale else rows) // 16)
            where = rng.choice(cols if row_scale else rows, size=count, replace=False)
            values = rng.choice(SPECIALS, size=count)
            if row_scale:
                x[line, where] = values
            else:
                x[where, line] = values
        # A last line whose products with the other operand's last line are subnormal (as are
        # their sums: that corner of the result is subnormal), and a middle line whose
        # products overflow when it meets the other operand's middle line.
        if row_scale and rows > 1:
            x[rows - 1, :] = rng.standard_normal(cols) * 2.0 ** -530
            x[rows // 2, :] *= 2.0 ** 520
        elif not row_scale and cols > 1:
            x[:, cols - 1] = rng.standard_normal(rows) * 2.0 ** -530
            x[:, cols // 2] *= 2.0 ** 520
    return x


def make_operands(np, case):
    rng = np.random.default_rng([SEED, case["index"]])
    m, k, n = case["m"], case["k"], case["n"]
    special = case["special"]
    if case["kind"] in ("a@a.T", "a.T@a", "a@a", "a.T@a.T"):
        rows, cols = (m, k) if case["kind"] == "a@a.T" else (k, m)
        a = operand(np, rng, rows, cols, special, True)
        if case["order"][0] == "F":
            a = np.asfortranarray(a)
        return a, None
    a = operand(np, rng, m, k, special, True)
    b = operand(np, rng, k, n, special, False)
    if special:
        # An Inf meeting a zero, and a row of -0.0: 0 * Inf is NaN and -0.0 + -0.0 stays
        # -0.0, unless a sum skips a zero factor or starts from other than +0.0.
        i, j, l = m // 3, n // 3, k // 2
        a[i, l] = float("inf")
        b[l, j] = 0.0
        if m > 2:
            a[m - 2, :] = -0.0
    if case["order"][0] == "F":
        a = np.asfortranarray(a)
    if case["order"][1] == "F":
        b = np.asfortranarray(b)
    if case["kind"] == "strided":
        # Every second row (C order) or column (F order) of a larger array: dgemm gets leading
        # dimensions twice the operands' own.
        def spread(x):
            f = x.flags.f_contiguous and not x.flags.c_contiguous
            wide = np.full((x.shape[0] * (1 if f else 2), x.shape[1] * (2 if f else 1)),
                           float("nan"), order="F" if f else "C")
            view = wide[:, ::2] if f else wide[::2, :]
            view[...] = x
            return view
        a, b = spread(a), spread(b)
    if case["kind"] == "offset":
        def shifted(x):
            f = x.flags.f_contiguous and not x.flags.c_contiguous
            buffer = np.full(x.size + 1, float("nan"))
            view = buffer[1:].reshape(x.shape, order="F" if f else "C")
            view[...] = x
            return view
        a, b = shifted(a), shifted(b)
    return a, b


def product(np, case, a, b):
    if case["kind"] == "a@a.T":
        return a @ a.T
    if case["kind"] == "a.T@a":
        return a.T @ a
    if case["kind"] == "a@a":
        return a @ a
    if case["kind"] == "a.T@a.T":
        return a.T @ a.T
    if case["kind"] in ("out=NaN", "offset"):
        m, n = case["m"], case["n"]
        buffer = np.full(m * n + 1, float("nan"))
        out = buffer[1:].reshape(m, n) if case["kind"] == "offset" else buffer[:m * n].reshape(m, n)
        np.matmul(a, b, out=out)
        return out
    return a @ b


def compute(out_path, counter):
    """The worker: every product in this process, written to out_path."""
    import numpy as np

    calls = None
    if counter:
        import ctypes
        library = ctypes.CDLL(counter)
        library.rmat_blas_calls.restype = ctypes.c_long
        library.rmat_blas_calls.argtypes = [ctypes.c_char_p]
        arguments = (ctypes.c_int * 9)()
        routines = ["cblas_dgemm", "cblas_dgemv", "cblas_dsyrk", "cblas_ddot"]

        def calls():
            return {r: library.rmat_blas_calls(r.encode()) for r in routines}

    results = {}
    routes = {}
    for case in case_list():
        a, b = make_operands(np, case)
        before = calls() if calls else None
        c = product(np, case, a, b)
        if calls:
            after = calls()
            routes[case["name"]] = used = [r for r in after if after[r] != before[r]]
            if "cblas_dgemm" in used:
                library.rmat_blas_last_dgemm(arguments)
                routes[case["name"]].append(list(arguments))
        results["r%d" % case["index"]] = np.ascontiguousarray(c)
    if counter:
        with open(out_path, "w") as f:
            json.dump(routes, f, indent=1)
    else:
        np.savez(out_path, **results)


def run(label, out_path, env_changes, args, trace=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LD_") and k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(env_changes)
    if trace:
        env["LD_DEBUG"] = "bindings"
        env["LD_DEBUG_OUTPUT"] = trace
    command = [sys.executable, os.path.abspath(__file__), "--compute", out_path] + args
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    if result.returncode != 0:
        print("%s: the run failed (status %d):\n%s" % (label, result.returncode, result.stdout))
        sys.exit(2)


def check_binding(label, trace, face):
    """Some numpy module's cblas_dgemm must be bound to the face's file."""
    face = os.path.realpath(face)
    directory, prefix = os.path.split(trace)
    pattern = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `(\w+)'")
    seen = set()
    for name in sorted(os.listdir(directory)):
        if not name.startswith(prefix + "."):
            continue
        with open(os.path.join(directory, name), errors="replace") as f:
            for line in f:
                match = pattern.search(line)
                if match and match.group(3) in ("cblas_dgemm", "dgemm_"):
                    seen.add((match.group(1), match.group(2), match.group(3)))
    bound = [s for s in seen if s[2] == "cblas_dgemm" and "_multiarray_umath" in s[0] and
             os.path.realpath(s[1]) == face]
    if not bound:
        print("%s: numpy's cblas_dgemm is not bound to %s; bindings of dgemm seen:" % (label, face))
        for s in sorted(seen):
            print("  %s -> %s: %s" % s)
        return False
    print("%s: %s" % (label, "; ".join("%s -> %s: %s" % s for s in sorted(bound))))
    return True


def hexbits(np, value):
    return "0x%016x" % np.array([value], dtype=np.float64).view(np.uint64)[0]


def differences(np, want, got):
    """None when equal (any NaN matching any NaN), else a description of the first difference."""
    if want.shape != got.shape:
        return "shape %s expected, %s found" % (want.shape, got.shape)
    w = want.view(np.uint64).copy()
    g = got.view(np.uint64).copy()
    nan = np.uint64(0x7FF8000000000000)
    w[np.isnan(want)] = nan
    g[np.isnan(got)] = nan
    differ = np.argwhere(w != g)
    if len(differ) == 0:
        return None
    i, j = differ[0]
    return "%d of %d elements differ, first C[%d,%d]: %s (%r) expected, %s (%r) found" % (
        len(differ), w.size, i, j, hexbits(np, want[i, j]), want[i, j], hexbits(np, got[i, j]),
        got[i, j])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compute")
    parser.add_argument("--count", help="the call counter to read (worker only)")
    parser.add_argument("--face")
    parser.add_argument("--counter")
    parser.add_argument("--work")
    parser.add_argument("--reference-dir")
    parser.add_argument("--openblas-dir")
    args = parser.parse_args()
    if args.compute:
        compute(args.compute, args.count)
        return 0

    import numpy as np

    if not os.path.isfile(args.face):
        print("no face at %s" % args.face)
        return 1
    os.makedirs(args.work, exist_ok=True)
    for name in os.listdir(args.work):
        os.remove(os.path.join(args.work, name))
    work = lambda name: os.path.join(args.work, name)
    reference = {"LD_LIBRARY_PATH": args.reference_dir}

    run("routing", work("routes.json"), dict(reference, LD_PRELOAD=args.counter),
        ["--count", args.counter])
    run("reference", work("reference.npz"), reference, [])
    faces = [("face/ref", args.reference_dir)]
    if args.openblas_dir:
        faces.append(("face/openblas", args.openblas_dir))
    ok = True
    for label, underneath in faces:
        file = label.replace("/", "-")
        run(label, work(file + ".npz"), {"LD_LIBRARY_PATH": underneath, "LD_PRELOAD": args.face},
            [], trace=work(file + ".bindings"))
        ok = check_binding(label, work(file + ".bindings"), args.face) and ok

    with open(work("routes.json")) as f:
        routes = json.load(f)
    cases = case_list()
    for case in cases:
        used = [r for r in routes[case["name"]] if isinstance(r, str)]
        expected = [case["routine"]] if case["routine"] else []
        if used != expected:
            print("routing: %s went to %s, the table expects %s: numpy routes products "
                  "differently from what this check assumes" % (
                      case["name"], used or "numpy's own loop", expected or "numpy's own loop"))
            ok = False
    gemm = [c for c in cases if c["routine"] == "cblas_dgemm"]
    # What numpy passes for each order, shown once per order of a shape (m, k, n all distinct).
    for c in gemm:
        if (c["m"], c["k"], c["n"]) == (7, 129, 65) and c["kind"] == "a@b" and not c["special"]:
            print("routing: %s -> cblas_dgemm(order, transA, transB, M, N, K, lda, ldb, ldc) = %s"
                  % (c["name"], routes[c["name"]][-1]))

    want = np.load(work("reference.npz"))
    for label, _ in faces:
        got = np.load(work(label.replace("/", "-") + ".npz"))
        compared = cases if label == "face/ref" else gemm
        failed = 0
        for case in compared:
            key = "r%d" % case["index"]
            difference = differences(np, want[key], got[key])
            if difference:
                print("%s: %s: %s" % (label, case["name"], difference))
                failed += 1
        print("%s: %d of %d products differ" % (label, failed, len(compared)))
        ok = ok and failed == 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
