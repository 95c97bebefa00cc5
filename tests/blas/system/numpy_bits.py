#!/usr/bin/python3
"""numpy with the BLAS face preloaded gives the bits numpy has over reference BLAS and LAPACK.

Debian's numpy (run by /usr/bin/python3, which has it) calls the libblas.so.3 and liblapack.so.3
the process loads. Each configuration runs in a process of its own and writes its results to a
file; a last step compares the files. Two sets of cases:

  products   `@`: a @ b (cblas_dgemm), a @ a.T and a.T @ a (cblas_dsyrk), M @ v and v @ M
             (cblas_dgemv), 1 x k @ k x 1 (cblas_ddot)
  linalg     solve, inv, det, cholesky, qr, lstsq, eigh: reference LAPACK's dgesv, dgetrf,
             dpotrf, dgeqrf and dorgqr, dgelsd, dsyevd, through every BLAS routine they call

The runs, each with LAPACK_DIR (reference LAPACK, liblapack3) first on the library path:

  routing    (products) reference BLAS with the call counter preloaded: which CBLAS routine
             served each product, so that the table below still says what numpy does
  reference  reference BLAS, nothing preloaded: the bits to match
  face/system
             the face preloaded over the BLAS the system's alternatives chose (nothing on the
             library path for it)
  face/reference, face/openblas
             the face preloaded over reference BLAS and over OpenBLAS by name, each left out
             where it is the BLAS of a run before it

The face's runs trace the dynamic linker's bindings (LD_DEBUG=bindings): every double BLAS
routine numpy's modules and reference LAPACK take must be bound to the face's file, and
numpy's LAPACK routines to reference LAPACK's, so that a check cannot pass with the face out
of the path or a routine served from underneath.

numpy 1.24's matmul sends only products with m, k and n all at least 2, whose operands are
C- or Fortran-ordered (or strided with a unit stride along rows or columns), to cblas_dgemm,
always row-major and transposing a Fortran-ordered operand rather than copying it:
cblas_dgemm(RowMajor, A in F order ? Trans : NoTrans, B likewise, m, n, k, 1, A, lda, B, ldb,
0, C, n). A product with a dimension of 1 goes to cblas_dgemv or cblas_ddot, k = 1 (and an
operand with no unit stride) to numpy's own loop, and a @ a.T or a.T @ a (one buffer, read
transposed once) to cblas_dsyrk.

Inputs come from fixed seeds. Products: normal values of varied magnitude, with NaN, +-Inf,
+-0.0, subnormals and values whose products and sums overflow placed in a few rows and columns
(so that most of each result stays finite), an Inf facing a zero, a row of -0.0, and products
whose output array starts out filled with NaN (beta = 0 must not read it). Operands also come
as every second row or column of a larger array (leading dimensions above their own), vectors
as every second element, 8 bytes past an aligned address, and as one buffer used twice. NaNs
must match in position; their sign and payload are left open. linalg: normal values over a few
binades, symmetric positive definite ones for cholesky, and an unsymmetric array for eigh, which
reads one triangle.

  numpy_bits.py --set products|linalg --face FILE --counter FILE --work DIR --reference-dir DIR
                [--lapack-dir DIR] [--openblas-dir DIR]
exits 0 when every result matches and every binding is where it belongs, 1 naming each case
that differs (first differing element, both values in hex) and each binding elsewhere, 2 when
a run fails.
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
    if kind in ("M@v", "M@v[::2]", "v@M", "v[::2]@M"):
        return "cblas_dgemv"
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
            for special in (False, True):
                cases.append(dict(m=m, k=k, n=m, order=order, special=special, kind="a@a.T"))
                cases.append(dict(m=k, k=m, n=k, order=order, special=special, kind="a.T@a"))
    # A matrix times a 1-d vector on either side, the vector contiguous or every second
    # element of a larger one (an increment of 2).
    for m, k in [(2, 3), (17, 9), (65, 129), (300, 200)]:
        for order in ("CC", "FC"):
            for special in (False, True):
                for kind in ("M@v", "M@v[::2]"):
                    cases.append(dict(m=m, k=k, n=1, order=order, special=special, kind=kind))
                for kind in ("v@M", "v[::2]@M"):
                    cases.append(dict(m=1, k=k, n=m, order=order[::-1], special=special,
                                      kind=kind))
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
    if case["kind"] in ("M@v", "M@v[::2]", "v@M", "v[::2]@M"):
        def vector(x):
            if "[::2]" not in case["kind"]:
                return np.ascontiguousarray(x)
            wide = np.full(2 * x.size, float("nan"))
            wide[::2] = x
            return wide[::2]
        if case["kind"].startswith("M"):
            b = vector(b[:, 0])
        else:
            a = vector(a[0, :])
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


def linalg_case_list():
    """Every numpy.linalg case as a plain description; its data comes from its index alone."""
    cases = []
    for n in (1, 2, 5, 17, 64, 65, 200, 400):
        cases.append(dict(op="solve", m=n, n=n, order="C", rhs=7))
    for n in (5, 65, 200):
        cases.append(dict(op="solve", m=n, n=n, order="F", rhs=0))
    # A stack of systems: one LAPACK call each.
    cases.append(dict(op="solve", m=20, n=20, order="C", rhs=3, stack=3))
    for n in (1, 5, 64, 129, 200):
        cases.append(dict(op="inv", m=n, n=n, order="C"))
    for n in (2, 17, 64, 200):
        cases.append(dict(op="det", m=n, n=n, order="C"))
    for n in (1, 5, 64, 65, 200, 400):
        cases.append(dict(op="cholesky", m=n, n=n, order="C"))
    cases.append(dict(op="cholesky", m=129, n=129, order="F"))
    for m, n in [(5, 5), (65, 33), (200, 200), (300, 129), (33, 65)]:
        cases.append(dict(op="qr", m=m, n=n, order="C", mode="reduced"))
    cases.append(dict(op="qr", m=129, n=65, order="F", mode="complete"))
    cases.append(dict(op="qr", m=200, n=100, order="C", mode="r"))
    for m, n in [(65, 33), (200, 100), (33, 65), (100, 100)]:
        cases.append(dict(op="lstsq", m=m, n=n, order="C", rhs=3))
    for n in (1, 5, 64, 65, 200):
        for uplo in ("L", "U"):
            cases.append(dict(op="eigh", m=n, n=n, order="C", uplo=uplo))
    for index, case in enumerate(cases):
        case["index"] = index
        extra = "".join(" %s=%s" % (key, case[key]) for key in ("rhs", "stack", "mode", "uplo")
                        if key in case)
        case["name"] = "%s %dx%d %s%s" % (case["op"], case["m"], case["n"], case["order"], extra)
    return cases


def linalg_results(np, case):
    """The arrays numpy.linalg gives for one case."""
    rng = np.random.default_rng([SEED, 1, case["index"]])
    m, n = case["m"], case["n"]
    shape = ((case["stack"],) if "stack" in case else ()) + (m, n)
    a = rng.standard_normal(shape) * np.exp2(rng.integers(-4, 5, shape))
    if case["op"] == "cholesky":
        a = a @ a.T + n * np.eye(n)
    # eigh reads only the triangle UPLO names: the other holds other values, unsymmetric.
    if case["order"] == "F":
        a = np.asfortranarray(a)
    linalg = np.linalg
    op = case["op"]
    if op == "solve":
        if case["rhs"]:
            b = rng.standard_normal(shape[:-1] + (case["rhs"],))
        else:
            b = rng.standard_normal(shape[:-1])
        return [linalg.solve(a, b)]
    if op == "inv":
        return [linalg.inv(a)]
    if op == "det":
        return [np.array(linalg.det(a))]
    if op == "cholesky":
        return [linalg.cholesky(a)]
    if op == "qr":
        result = linalg.qr(a, mode=case["mode"])
        return list(result) if isinstance(result, tuple) else [result]
    if op == "lstsq":
        b = rng.standard_normal((m, case["rhs"]))
        x, residuals, rank, singular = linalg.lstsq(a, b, rcond=None)
        return [x, residuals, np.array(rank, dtype=np.float64), singular]
    if op == "eigh":
        w, v = linalg.eigh(a, UPLO=case["uplo"])
        return [w, v]
    raise ValueError(op)


def loaded_libraries():
    """The BLAS and LAPACK files this process has mapped."""
    found = set()
    with open("/proc/self/maps") as f:
        for line in f:
            path = line.split()[-1]
            if re.search(r"lib(blas|lapack|openblas)[^/]*\.so", path):
                found.add(path)
    return sorted(found)


def compute(out_path, counter, which):
    """The worker: every case of one set in this process, written to out_path."""
    import numpy as np

    results = {}
    if which == "linalg":
        for case in linalg_case_list():
            for j, array in enumerate(linalg_results(np, case)):
                results["r%d_%d" % (case["index"], j)] = np.ascontiguousarray(array)
        results["libraries"] = np.array(loaded_libraries())
        np.savez(out_path, **results)
        return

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

    routes = {}
    with np.errstate(all="ignore"):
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
        results["libraries"] = np.array(loaded_libraries())
        np.savez(out_path, **results)


def run(label, out_path, env_changes, args, trace=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LD_") and k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(env_changes)
    # OpenBLAS's bits depend on its thread count: fixed, so that a routine the face lacks
    # fails the same way on every run.
    env["OPENBLAS_NUM_THREADS"] = "2"
    if trace:
        env["LD_DEBUG"] = "bindings"
        env["LD_DEBUG_OUTPUT"] = trace
    command = [sys.executable, os.path.abspath(__file__), "--compute", out_path] + args
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    if result.returncode != 0:
        print("%s: the run failed (status %d):\n%s" % (label, result.returncode, result.stdout))
        sys.exit(2)


def defined_names(library, pattern):
    """The dynamic symbols <library> defines whose names match <pattern>."""
    output = subprocess.run(["nm", "-D", "--defined-only", library], stdout=subprocess.PIPE,
                            universal_newlines=True, check=True).stdout
    return {line.split()[-1] for line in output.splitlines()
            if line.split() and re.match(pattern, line.split()[-1])}


def read_bindings(trace):
    """(from, to, symbol) for every binding the trace files <trace>.<pid> hold, once each."""
    directory, prefix = os.path.split(trace)
    pattern = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `(\w+)'")
    seen = set()
    for name in sorted(os.listdir(directory)):
        if not name.startswith(prefix + "."):
            continue
        with open(os.path.join(directory, name), errors="replace") as f:
            for line in f:
                match = pattern.search(line)
                if match:
                    seen.add(match.groups())
    return seen


def check_bindings(label, bindings, callers, names, target, what, needed):
    """Every binding of one of <names> from a file whose name holds one of <callers> must go to
    <target>; each caller in <needed> must have one. Prints what went where."""
    target = os.path.realpath(target)
    ok = True
    real = {}
    for caller in callers:
        bound, elsewhere = set(), set()
        for source, to, symbol in bindings:
            if caller not in os.path.basename(source) or symbol not in names:
                continue
            if to not in real:
                real[to] = os.path.realpath(to)
            if real[to] == target:
                bound.add(symbol)
            else:
                elsewhere.add("%s -> %s" % (symbol, to))
        if bound:
            print("%s: bound from %s to %s: %s" % (label, caller, what, " ".join(sorted(bound))))
        if elsewhere:
            print("%s: FAILED: bound from %s elsewhere than %s (%s):\n  %s" % (
                label, caller, what, target, "\n  ".join(sorted(elsewhere))))
            ok = False
        elif not bound and caller in needed:
            print("%s: FAILED: no routine bound from %s to %s" % (label, caller, what))
            ok = False
    return ok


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
    where = tuple(differ[0])
    return "%d of %d elements differ, first [%s]: %s (%r) expected, %s (%r) found" % (
        len(differ), w.size, ",".join(str(i) for i in where), hexbits(np, want[where]),
        want[where], hexbits(np, got[where]), got[where])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compute")
    parser.add_argument("--count", help="the call counter to read (worker only)")
    parser.add_argument("--set", choices=("products", "linalg"), default="products")
    parser.add_argument("--face")
    parser.add_argument("--counter")
    parser.add_argument("--work")
    parser.add_argument("--reference-dir")
    parser.add_argument("--lapack-dir")
    parser.add_argument("--openblas-dir")
    args = parser.parse_args()
    if args.compute:
        compute(args.compute, args.count, args.set)
        return 0

    import numpy as np

    if not os.path.isfile(args.face):
        print("no face at %s" % args.face)
        return 1
    if args.set == "linalg" and not args.lapack_dir:
        print("numpy.linalg's cases need --lapack-dir")
        return 2
    os.makedirs(args.work, exist_ok=True)
    for name in os.listdir(args.work):
        os.remove(os.path.join(args.work, name))
    work = lambda name: os.path.join(args.work, name)
    path = lambda *dirs: ":".join([args.lapack_dir] * bool(args.lapack_dir) + list(dirs))
    worker = ["--set", args.set]
    reference = {"LD_LIBRARY_PATH": path(args.reference_dir)}
    blas_names = defined_names(os.path.join(args.reference_dir, "libblas.so.3"),
                               r"(cblas_)?i?d(?!z|cabs1)[a-z0-9]*_?$")
    ok = True

    if args.set == "products":
        run("routing", work("routes.json"), dict(reference, LD_PRELOAD=args.counter),
            worker + ["--count", args.counter])
    run("reference", work("reference.npz"), reference, worker)
    want = np.load(work("reference.npz"))
    print("reference: %s" % " ".join(want["libraries"]))

    # The system's BLAS as its alternatives chose it (nothing on the library path for it), then
    # reference BLAS and OpenBLAS by name where the system's choice is neither.
    faces = [("face/system", path())]
    chosen = set()
    for label, library_path in [("face/reference", path(args.reference_dir)),
                                ("face/openblas", path(args.openblas_dir) if args.openblas_dir
                                 else None)]:
        if library_path:
            faces.append((label, library_path))
    lapack_names = set()
    if args.set == "linalg":
        lapack = os.path.join(args.lapack_dir, "liblapack.so.3")
        lapack_names = defined_names(lapack, r"d[a-z0-9]*_$") - blas_names
    cases = case_list() if args.set == "products" else linalg_case_list()
    for label, library_path in faces:
        file = label.replace("/", "-")
        env = {"LD_PRELOAD": args.face}
        if library_path:
            env["LD_LIBRARY_PATH"] = library_path
        run(label, work(file + ".npz"), env, worker, trace=work(file + ".bindings"))
        got = np.load(work(file + ".npz"))
        libraries = tuple(os.path.realpath(p) for p in got["libraries"]
                          if "blas" in os.path.basename(p))
        if libraries in chosen:
            print("%s: the same BLAS as a run above (%s)" % (label, " ".join(libraries)))
            continue
        chosen.add(libraries)
        print("%s: %s" % (label, " ".join(got["libraries"])))
        bindings = read_bindings(work(file + ".bindings"))
        if args.set == "products":
            ok = check_bindings(label, bindings, ["_multiarray_umath"], blas_names, args.face,
                                "the face", ["_multiarray_umath"]) and ok
        else:
            ok = check_bindings(label, bindings, ["_umath_linalg"], lapack_names, lapack,
                                "reference LAPACK", ["_umath_linalg"]) and ok
            ok = check_bindings(label, bindings, ["_umath_linalg", "liblapack.so.3"],
                                blas_names, args.face, "the face", ["liblapack.so.3"]) and ok
        failed = 0
        for case in cases:
            keys = sorted((k for k in want.files if k.startswith("r%d_" % case["index"])),
                          key=lambda k: int(k.split("_")[1])) if args.set == "linalg" else \
                ["r%d" % case["index"]]
            for key in keys:
                difference = differences(np, want[key], got[key])
                if difference:
                    print("%s: %s (result %s): %s" % (label, case["name"], key, difference))
                    failed += 1
                    break
        print("%s: %d of %d cases differ" % (label, failed, len(cases)))
        ok = ok and failed == 0

    if args.set == "products":
        with open(work("routes.json")) as f:
            routes = json.load(f)
        for case in cases:
            used = [r for r in routes[case["name"]] if isinstance(r, str)]
            expected = [case["routine"]] if case["routine"] else []
            if used != expected:
                print("routing: %s went to %s, the table expects %s: numpy routes products "
                      "differently from what this check assumes" % (
                          case["name"], used or "numpy's own loop",
                          expected or "numpy's own loop"))
                ok = False
        # What numpy passes for each order, shown once per order of a shape (m, k, n distinct).
        for c in cases:
            if (c["m"], c["k"], c["n"]) == (7, 129, 65) and c["kind"] == "a@b" and \
                    not c["special"]:
                print("routing: %s -> cblas_dgemm(order, transA, transB, M, N, K, lda, ldb, "
                      "ldc) = %s" % (c["name"], routes[c["name"]][-1]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
