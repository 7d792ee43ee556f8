#!/usr/bin/env python3
"""Tests of the brellis command-line tool: its reports against the mathematics of the example
matrices, its files parsed back, and its refusals of malformed input.

Run as `BRELLIS=path/to/brellis BRELLIS_EXAMPLES=examples/matrices python3 brellis_tool_test.py [Group]`.
"""
import json
import math
import os
import pty
import re
import resource
import select
import signal
import socket
import stat
import subprocess
import sys
import time
import tempfile
import unittest
import xml.etree.ElementTree as ET

BRELLIS = os.environ.get("BRELLIS", "brellis")
VERSION = os.environ.get("BRELLIS_VERSION")
EXAMPLES = os.environ.get("BRELLIS_EXAMPLES", os.path.join(os.path.dirname(__file__), "../../examples/matrices"))
SVG = "{http://www.w3.org/2000/svg}"

SPD = os.path.join(EXAMPLES, "spd_grid20.mtx")
UNSYMMETRIC = os.path.join(EXAMPLES, "unsymmetric36.mtx")
TALL = os.path.join(EXAMPLES, "tall40x15.mtx")
SINGULAR = os.path.join(EXAMPLES, "singular7.mtx")
# A memory limit on the address space starves the sanitizers' shadow memory, not the tool.
SANITIZED = os.environ.get("BRELLIS_SANITIZED", "0") not in ("", "0", "OFF", "FALSE")


def run(*args):
    result = subprocess.run([BRELLIS, *args], capture_output=True, text=True, timeout=120)
    # A negative code is a signal: the tool crashed instead of reporting.
    assert result.returncode >= 0, f"brellis {' '.join(args)} died by signal {-result.returncode}"
    return result


def run_json(*args):
    result = run(*args, "--json")
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


# ---- Oracles: the example files read independently, as dense twins ----------------------------------

def read_mtx(path):
    """(m, n, {(i, j): value}) of a coordinate Matrix Market file, symmetric storage expanded."""
    with open(path) as f:
        header = f.readline().split()
        lines = [line for line in f if line.strip() and not line.startswith("%")]
    m, n, _ = map(int, lines[0].split())
    entries = {}
    for line in lines[1:]:
        words = line.split()
        i, j = int(words[0]) - 1, int(words[1]) - 1
        x = float(words[2]) if header[3] != "pattern" else 1.0
        entries[(i, j)] = entries.get((i, j), 0.0) + x
        if header[4] == "symmetric" and i != j:
            entries[(j, i)] = entries.get((j, i), 0.0) + x
    return m, n, entries


def read_triplet(path):
    numbers = slurp(path).split()
    entries = {}
    for k in range(0, len(numbers) - len(numbers) % 3, 3):
        key = (int(float(numbers[k])), int(float(numbers[k + 1])))
        entries[key] = entries.get(key, 0.0) + float(numbers[k + 2])
    m = 1 + max((i for i, _ in entries), default=-1)
    n = 1 + max((j for _, j in entries), default=-1)
    return m, n, entries


def matvec(entries, x, m):
    y = [0.0] * m
    for (i, j), a in entries.items():
        y[i] += a * x[j]
    return y


def transpose_matvec(entries, r, n):
    y = [0.0] * n
    for (i, j), a in entries.items():
        y[j] += a * r[i]
    return y


def norm(v):
    return math.sqrt(sum(x * x for x in v))


def read_numbers(path):
    return [float(word) for word in slurp(path).split()]


def symbolic_cholesky_entries(n, edges, order):
    """Entries of L for the graph with the given undirected edges, eliminated in the given order."""
    position = {node: k for k, node in enumerate(order)}
    neighbours = [set() for _ in range(n)]
    for a, b in edges:
        if a != b:
            neighbours[position[a]].add(position[b])
            neighbours[position[b]].add(position[a])
    total = 0
    for k in range(n):
        later = {v for v in neighbours[k] if v > k}
        total += 1 + len(later)
        for v in later:
            neighbours[v] |= later - {v}
    return total


def solve_dense(a, b):
    """Gaussian elimination with partial pivoting on a small dense system."""
    n = len(b)
    a = [row[:] + [b[i]] for i, row in enumerate(a)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(a[i][k]))
        a[k], a[p] = a[p], a[k]
        for i in range(k + 1, n):
            f = a[i][k] / a[k][k]
            for j in range(k, n + 1):
                a[i][j] -= f * a[k][j]
    x = [0.0] * n
    for k in reversed(range(n)):
        x[k] = (a[k][n] - sum(a[k][j] * x[j] for j in range(k + 1, n))) / a[k][k]
    return x


def slurp(path):
    with open(path) as f:
        return f.read()


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def mesh_laplacian(directory, name, side, dims):
    """The 2*dims-point Laplacian of a grid of side**dims nodes (SPD), lower triangle in Matrix Market."""
    n = side ** dims
    lines = []
    for node in range(n):
        lines.append(f"{node + 1} {node + 1} {2.0 * dims}")
        stride = 1
        for _ in range(dims):
            if (node // stride) % side + 1 < side:
                lines.append(f"{node + stride + 1} {node + 1} -1")
            stride *= side
    return write(directory, name, "%%MatrixMarket matrix coordinate real symmetric\n"
                 f"{n} {n} {len(lines)}\n" + "\n".join(lines) + "\n")


def arrow(directory, name, n):
    """SPD with a full first row and column: in the natural order L is the whole lower triangle."""
    lines = [f"1 1 {n + 1}"] + [f"{j} 1 1\n{j} {j} 2" for j in range(2, n + 1)]
    return write(directory, name, "%%MatrixMarket matrix coordinate real symmetric\n"
                 f"{n} {n} {2 * n - 1}\n" + "\n".join(lines) + "\n")


def address_space_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def cholesky_column_counts(n, edges):
    """Entries of each column of L for the natural order, by symbolic elimination."""
    below = [set() for _ in range(n)]
    for a, b in edges:
        if a != b:
            below[min(a, b)].add(max(a, b))
    counts = []
    for k in range(n):
        counts.append(1 + len(below[k]))
        if below[k]:
            parent = min(below[k])
            below[parent] |= below[k] - {parent}
    return counts


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


# ---- Command line ---------------------------------------------------------------------------------

class Usage(TempDirTest):
    def test_help_lists_every_subcommand_and_exits_zero(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        for command in ("info", "order", "solve", "spy", "convert"):
            self.assertIn(f"brellis {command} FILE", result.stdout)
        self.assertIn("--rhs", run("solve", "--help").stdout)

    @unittest.skipUnless(VERSION, "the build's version is not given")
    def test_version_is_the_build_s_release(self):
        result = run("--version")
        self.assertEqual((result.returncode, result.stdout), (0, f"brellis {VERSION}\n"))

    def test_bad_command_lines_exit_with_two_and_say_why(self):
        cases = [
            ((), "no subcommand"),
            (("frobnicate", SPD), "unknown subcommand 'frobnicate'"),
            (("info",), "needs an input file"),
            (("info", SPD, "--code", "1"), "unknown option '--code' for info"),
            (("order", SPD), "order needs --code"),
            (("order", SPD, "--code", "7"), "--code takes 0"),
            (("solve", SPD, "--ordering", "amd"), "--ordering takes metis"),
            (("solve", SPD, "--tol", "1.5"), "--tol takes a number from 0 to 1"),
            (("solve", SPD, "--threads", "0"), "--threads takes a count from 1 to 64"),
            (("solve", SPD, "--threads", "65"), "--threads takes a count from 1 to 64"),
            (("solve", SPD, "--method", "svd"), "--method takes chol, lu, lu-columns or qr"),
            (("solve", SPD, "--perm", "p.txt", "--code", "1"), "--perm or an ordering, not both"),
            (("solve", SPD, "--perm", "p.txt", "--method", "qr"), "QR takes --code"),
            (("solve", TALL, "--perm", "p.txt"), "a rectangular matrix is solved by QR"),
            (("solve", SPD, "--rhs"), "needs a value"),
            (("solve", TALL, "--method", "lu"), "needs a square matrix"),
            (("spy", SPD), "needs an output file"),
            (("spy", SPD, "--dm", "--code", "1", "-o", "x.svg"), "not both"),
            (("convert", SPD, SINGULAR), "takes one input file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_success_leaves_standard_error_empty_when_it_is_not_a_terminal(self):
        result = run("solve", SPD)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "")


# ---- Reading files --------------------------------------------------------------------------------

MM = "%%MatrixMarket matrix coordinate real general\n"


class Reading(TempDirTest):
    def test_malformed_files_are_refused_with_file_line_and_reason(self):
        cases = [
            ("header.mtx", "%%MatrixMarket matrix coordinate real\n2 2 1\n1 1 1\n", 1, "malformed header"),
            ("array.mtx", "%%MatrixMarket matrix array real general\n2 1\n1\n2\n", 1, "array"),
            ("complex.mtx", "%%MatrixMarket matrix coordinate complex general\n1 1 1\n1 1 1 0\n", 1, "complex"),
            ("size.mtx", MM + "% comment\ntwo 2 1\n1 1 1\n", 3, "not a whole number"),
            ("size_fields.mtx", MM + "2 2\n1 1 1\n", 2, "malformed size line"),
            ("range.mtx", MM + "2 2 2\n1 1 1\n3 1 1\n", 4, "row index 3 is outside 1..2"),
            ("zero.mtx", MM + "2 2 1\n1 0 1\n", 3, "column index 0 is outside"),
            ("fraction.mtx", MM + "2 2 1\n1.5 1 1\n", 3, "not a whole number"),
            ("nan_index.mtx", MM + "2 2 1\nnan 1 1\n", 3, "not a whole number"),
            ("inf_index.mtx", MM + "2 2 1\n1 inf 1\n", 3, "not a whole number"),
            ("value.mtx", MM + "2 2 1\n1 1 x\n", 3, "not a number"),
            ("inf_value.mtx", MM + "2 2 1\n1 1 inf\n", 3, "not finite"),
            ("fields.mtx", MM + "2 2 1\n1 1 1 1\n", 3, "expected 3 fields"),
            ("truncated.mtx", MM + "2 2 3\n1 1 1\n2 2 1\n", 5, "truncated: 3 entries expected, 2 found"),
            ("no_size.mtx", MM + "% only a comment\n", 3, "size line"),
            ("extra.mtx", MM + "2 2 1\n1 1 1\n2 2 1\n", 4, "more entries than the 1"),
            ("upper.mtx", "%%MatrixMarket matrix coordinate real symmetric\n2 2 1\n1 2 1\n", 3, "above the diagonal"),
            ("skew.mtx", "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n1 1 1\n", 3, "diagonal entry"),
            ("integer.mtx", "%%MatrixMarket matrix coordinate integer general\n1 1 1\n1 1 2.5\n", 3, "not an integer"),
            ("words.tri", "hello 0 1\n", 1, "'hello' is not a number"),
            ("negative.tri", "0 0 1\n1 1 2\n-1 0 3\n", 3, "row index -1 is negative"),
            ("nan.tri", "0 0 1\n\n0 nan 2\n", 3, "column index 'nan' is not finite"),
            ("inf_value.tri", "0 0 1\n1 1 inf\n", 2, "value 'inf' is not finite"),
            ("partial.tri", "0 0\n", 1, "truncated"),
            ("pattern_skew.mtx", "%%MatrixMarket matrix coordinate pattern skew-symmetric\n2 2 1\n2 1\n", 1,
             "a pattern matrix cannot be skew-symmetric"),
            ("empty.mtx", "", 1, "empty file"),
            ("many.mtx", MM + "100000 100000 2147483647\n", 2, "matrix of 2147483647 entries needs 34.4 GB, more than"),
            ("count.mtx", MM + "100000 100000 3000000000\n", 2, "entry count 3000000000 exceeds the 32-bit limit of 2147483647"),
            ("digits.mtx", MM + "99999999999999999999 1 0\n", 2,
             "row count '99999999999999999999' exceeds the 32-bit limit of 2147483646"),
            ("both_triangles.mtx", "%%MatrixMarket matrix coordinate real symmetric\n100000 100000 1500000000\n", 2,
             "a symmetric file of 1500000000 entries stores up to 3000000000 with both triangles"),
            ("banner_word.mtx", "%%MatrixMarket\x1b]0;title\x07 matrix coordinate real general\n1 1 1\n1 1 1\n", 1,
             "malformed header"),
        ]
        for name, text, line, reason in cases:
            with self.subTest(name=name):
                path = write(self.dir, name, text)
                result = run("info", path)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(f"{path}:{line}: ", result.stderr)
                self.assertIn(reason, result.stderr)

    def test_an_empty_file_without_a_matrix_market_name_is_a_warning(self):
        path = write(self.dir, "empty.tri", "")
        result = run("info", path, "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"{path}: empty file, read as a 0-by-0 matrix", result.stderr)

    def test_devices_and_directories_are_refused_before_anything_is_read(self):
        for path, reason in (("/dev/zero", "is a device, not a file"), (self.dir, "is a directory")):
            for args in (("info", path), ("solve", SPD, "--rhs", path)):
                with self.subTest(args=args):
                    result = run(*args)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(f"brellis: {path}: {reason}", result.stderr)

    def test_an_endless_pipe_is_refused_within_the_memory_limit(self):
        cases = [("yes '0 0 1'", "convert /dev/stdin -o /dev/null", "1-by-1 matrix of 88573 entries needs 1.4 MB"),
                 ("yes '0 0 1'", "info /dev/stdin", "info on a 1-by-1 matrix of 24999 entries needs at least 1000008 bytes (24 bytes a row, 24 a column, "
                  "40 an entry), more than the memory limit of 1000000 bytes"),
                 ("cat /dev/zero", "info /dev/stdin", "is not a number"),
                 ("yes 1", f"solve '{SPD}' --rhs /dev/stdin", "more than the 400 values the matrix rows need")]
        for source, command, reason in cases:
            with self.subTest(source=source):
                result = subprocess.run(f"{source} | '{BRELLIS}' {command} --max-memory 1M", shell=True,
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(reason, result.stderr)

    def test_declared_sizes_beyond_the_memory_limit_are_refused_at_once(self):
        cases = [
            ("huge.mtx", MM + "2000000000 2000000000 0\n", 2, "matrix of 2000000000 columns needs 8.0 GB for its column pointers"),
            ("huge.tri", "0 999999999 1", 1, "matrix of 1000000000 columns needs 4.0 GB for its column pointers"),
        ]
        for name, text, line, reason in cases:
            with self.subTest(name=name):
                path = write(self.dir, name, text)
                result = run("info", path, "--max-memory", "1G")
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"{path}:{line}: {reason}, more than the memory limit of 1.0 GB", result.stderr)
        refused = run("info", path, "--max-memory", "lots")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--max-memory takes a size", refused.stderr)

    def test_what_a_subcommand_will_need_is_refused_before_the_file_is_read(self):
        # 100 million columns: 400 MB to read, far more for the stages that work on every column.
        path = write(self.dir, "wide.tri", "0 99999999 1\n")
        cases = [
            (("info", path), "info on a 1-by-100000000 matrix of 1 entries needs at least 2.4 GB "
                             "(24 bytes a row, 24 a column, 40 an entry)"),
            (("order", path, "--code", "1"), "order on a 1-by-100000000 matrix of 1 entries needs at least 18.0 GB"),
            (("solve", path), "solve on a 1-by-100000000 matrix of 1 entries needs at least 4.8 GB"),
            (("spy", path, "--dm", "-o", self.path("dm.svg")), "spy on a 1-by-100000000 matrix of 1 entries needs at least 4.4 GB"),
            (("spy", path, "-o", self.path("plain.svg")), None),
            (("convert", path, "-o", self.path("copy.mtx")), None),
        ]
        for args, reason in cases:
            with self.subTest(args=args[0:2]):
                result = run(*args, "--max-memory", "1G")
                if reason is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    continue
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f"{path}:1: {reason}", result.stderr)
                self.assertIn("more than the memory limit of 1.0 GB (raise it with --max-memory)", result.stderr)

    def test_messages_quote_a_few_dozen_bytes_with_control_bytes_escaped(self):
        path = write(self.dir, "odd.mtx", MM + "2 2 1\n1 1 \x1b[2J\n")
        result = run("info", path)
        self.assertEqual(result.returncode, 2)
        self.assertIn("value '\\x1b[2J' is not a number", result.stderr)
        self.assertNotIn("\x1b", result.stderr)
        path = write(self.dir, "long.tri", "0 0 1\n" + "7" * 100000 + "x 0 1\n")
        result = run("info", path)
        self.assertIn("'" + "7" * 40 + "...' is not a number", result.stderr)
        self.assertLess(len(result.stderr), 300)

    def test_a_missing_file_is_named(self):
        result = run("info", self.path("absent.mtx"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(self.path("absent.mtx") + ": cannot open", result.stderr)

    def test_every_truncation_of_a_file_is_read_or_refused_without_crashing(self):
        for source in (SINGULAR, TALL):
            text = slurp(source)
            for cut in range(len(text)):
                path = write(self.dir, "cut.mtx", text[:cut])
                result = run("info", path)
                with self.subTest(source=source, cut=cut):
                    self.assertIn(result.returncode, (0, 2))
                    if result.returncode == 2:
                        self.assertRegex(result.stderr, re.escape(path) + r":\d+: ")

    def test_triplet_text_after_the_entries_is_a_warning_and_the_entries_are_kept(self):
        cases = [
            ("0 0 1.5\n2 3 -1\n\nend of data\n", 4, "'end' is not a number; reading stopped there after 2 entries"),
            ("0 0 1.5 2 3 -1 4 4\n", 1, "incomplete entry at the end of the file (2 of 3 numbers)"),
        ]
        for text, line, warning in cases:
            with self.subTest(text=text):
                path = write(self.dir, "trailing.tri", text)
                result = run("info", path, "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"{path}:{line}: {warning}", result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual((report["rows"], report["columns"], report["entries"]), (3, 4, 2))

    def test_triplet_indices_are_truncated_toward_zero_with_a_warning(self):
        path = write(self.dir, "fraction.tri", "1.9 0 1\n-0.5 1 2\n")
        result = run("info", path, "--json")
        self.assertEqual(result.returncode, 0)
        self.assertIn(f"{path}:1: row index 1.9 is not a whole number", result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual((report["rows"], report["columns"], report["entries"]), (2, 2, 2))

    def test_repeated_positions_are_summed_and_symmetric_storage_expanded(self):
        repeated = write(self.dir, "repeated.tri", "0 0 1\n0 0 2\n1 0 5\n")
        report = run_json("info", repeated)
        self.assertEqual((report["entries"], report["norm_1"]), (2, 8))
        skew = write(self.dir, "skew.mtx", "%%MatrixMarket matrix coordinate real skew-symmetric\n3 3 2\n2 1 4\n3 2 1\n")
        report = run_json("info", skew)
        self.assertEqual(report["entries"], 4)
        self.assertTrue(report["pattern_symmetric"])
        self.assertFalse(report["values_symmetric"])

    def test_a_symmetric_file_is_read_as_its_banner_declares(self):
        # A repeated entry of the stored triangle is summed, then mirrored once; the banner settles symmetry.
        path = write(self.dir, "sym.mtx", "%%MatrixMarket matrix coordinate real symmetric\n3 3 5\n"
                                          "1 1 4\n2 1 -1\n2 2 3\n3 3 4\n2 1 -1\n")
        report = run_json("info", path)
        self.assertEqual((report["entries"], report["norm_1"]), (5, 6))
        self.assertEqual((report["pattern_symmetric"], report["values_symmetric"]), (True, True))
        self.assertEqual(run_json("order", path, "--code", "1")["factor"], "L of Cholesky (symmetric pattern)")
        triplet = self.path("sym.tri")
        run_json("convert", path, "-o", triplet)
        self.assertEqual(read_triplet(triplet), read_mtx(path))
        solved = run_json("solve", path)
        self.assertEqual(solved["method"], "chol")
        self.assertLess(solved["relative_residual"], 1e-14)
        # A' = -A equals A only when every entry is zero.
        for value, values_symmetric in (("0", True), ("2", False)):
            with self.subTest(value=value):
                skew = write(self.dir, "skew.mtx", f"%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n2 1 {value}\n")
                report = run_json("info", skew)
                self.assertEqual(report["entries"], 2)
                self.assertEqual((report["pattern_symmetric"], report["values_symmetric"]), (True, values_symmetric))

    def test_an_empty_matrix_passes_through_every_subcommand(self):
        for path in (write(self.dir, "empty.tri", ""), write(self.dir, "empty.mtx", MM + "0 0 0\n")):
            for args in (("info",), ("order", "--code", "1"), ("solve",), ("spy", "-o", self.path("e.svg")),
                         ("convert", "-o", self.path("e.mtx"))):
                with self.subTest(path=path, args=args):
                    result = run(args[0], path, *args[1:])
                    self.assertEqual(result.returncode, 0, result.stderr)


# ---- info -----------------------------------------------------------------------------------------

class Info(TempDirTest):
    def test_info_reports_shape_symmetry_rank_and_blocks_of_each_example(self):
        # rows, columns, entries, pattern symmetric, values symmetric, structural rank, strong components
        cases = [
            (SPD, 400, 400, 1920, True, True, 400, 1),
            (UNSYMMETRIC, 36, 36, 238, False, False, 36, 1),
            (TALL, 40, 15, 105, False, False, 15, None),
            (SINGULAR, 7, 7, 12, False, False, 6, 3),
        ]
        for path, m, n, nnz, pattern, values, rank, components in cases:
            with self.subTest(path=path):
                report = run_json("info", path)
                self.assertEqual((report["rows"], report["columns"], report["entries"]), (m, n, nnz))
                self.assertEqual((report["pattern_symmetric"], report["values_symmetric"]), (pattern, values))
                self.assertEqual(report["structural_rank"], rank)
                self.assertEqual(report["strong_components"], components)
                _, _, entries = read_mtx(path)
                column_sums = {}
                for (_, j), a in entries.items():
                    column_sums[j] = column_sums.get(j, 0.0) + abs(a)
                self.assertAlmostEqual(report["norm_1"], max(column_sums.values()))
                # The coarse sets partition rows and columns; the matched ones number the rank.
                dm = report["block_decomposition"]
                rows, cols = dm["coarse_rows"], dm["coarse_columns"]
                self.assertEqual(sum(rows.values()), m)
                self.assertEqual(sum(cols.values()), n)
                self.assertEqual(rows["R2"], cols["C2"])
                self.assertEqual(rows["R1"] + rows["R2"] + rows["R3"], rank)
                self.assertEqual(cols["C1"] + cols["C2"] + cols["C3"], rank)

    def test_info_prints_readable_lines(self):
        text = run("info", SINGULAR).stdout
        for line in ("rows: 7", "entries: 12", "structural rank: 6", "strong components: 3", "  fine blocks: 4"):
            self.assertIn(line + "\n", text)

    def test_json_strings_escape_quotes_backslashes_and_control_characters(self):
        odd = self.path('a "quoted" \\ name\twith tab.mtx')
        with open(odd, "w") as f:
            f.write(slurp(SINGULAR))
        self.assertEqual(run_json("info", odd)["file"], odd)


# ---- order ----------------------------------------------------------------------------------------

class Order(TempDirTest):
    def test_the_permutation_is_valid_and_its_fill_matches_symbolic_elimination(self):
        for path, code in ((SPD, 1), (SPD, 3), (UNSYMMETRIC, 1), (TALL, 3), (TALL, 2), (SPD, 0)):
            with self.subTest(path=path, code=code):
                out = self.path("perm.txt")
                report = run_json("order", path, "--code", str(code), "--out", out)
                m, n, entries = read_mtx(path)
                perm = [int(v) for v in read_numbers(out)]
                self.assertEqual(perm, report["permutation"])
                self.assertEqual(sorted(perm), list(range(n)))
                if code == 0:
                    self.assertEqual(perm, list(range(n)))
                if m == n and all((j, i) in entries for (i, j) in entries):
                    self.assertEqual(report["factor"], "L of Cholesky (symmetric pattern)")
                    edges = list(entries)
                else:
                    # R of QR has the pattern of the Cholesky factor of A'A.
                    self.assertEqual(report["factor"], "R of QR")
                    by_row = {}
                    for (i, j) in entries:
                        by_row.setdefault(i, []).append(j)
                    edges = [(a, b) for cols in by_row.values() for a in cols for b in cols]
                self.assertEqual(report["fill_natural"], symbolic_cholesky_entries(n, edges, list(range(n))))
                self.assertEqual(report["fill_ordered"], symbolic_cholesky_entries(n, edges, perm))

    def test_metis_orders_where_the_build_has_it_and_says_how_to_get_it_where_not(self):
        result = run("order", SPD, "--ordering", "metis", "--json")
        if result.returncode == 2:
            self.assertIn("needs a brellis built with METIS", result.stderr)
            return
        report = json.loads(result.stdout)
        m, n, entries = read_mtx(SPD)
        perm = report["permutation"]
        self.assertEqual(sorted(perm), list(range(n)))
        self.assertEqual(report["fill_ordered"], symbolic_cholesky_entries(n, list(entries), perm))
        solved = run_json("solve", UNSYMMETRIC, "--method", "lu", "--ordering", "metis")
        self.assertEqual(solved["ordering"], "metis")
        self.assertLess(solved["relative_residual"], 1e-12)

    def test_a_fill_reducing_order_reduces_the_fill_of_the_grid(self):
        report = run_json("order", SPD, "--code", "1")
        self.assertLess(report["fill_ordered"], report["fill_natural"])
        self.assertIn("fill ratio: ", run("order", SPD, "--code", "1").stdout)


# ---- solve ----------------------------------------------------------------------------------------

class Solve(TempDirTest):
    def check_solution(self, path, x, b=None):
        """The residual of x recomputed from the file; for more rows than columns, the normal equations."""
        m, n, entries = read_mtx(path)
        self.assertEqual(len(x), n)
        if b is None:
            b = matvec(entries, [1.0] * n, m)
        r = [ax - bi for ax, bi in zip(matvec(entries, x, m), b)]
        if m > n:
            self.assertLess(norm(transpose_matvec(entries, r, n)), 1e-10 * norm(b))
        else:
            self.assertLess(norm(r), 1e-10 * norm(b))

    def test_every_method_and_code_solves_the_spd_example(self):
        for method in ("chol", "lu", "qr"):
            for code in range(4):
                with self.subTest(method=method, code=code):
                    out = self.path("x.txt")
                    report = run_json("solve", SPD, "--method", method, "--code", str(code), "--out", out)
                    self.assertEqual((report["method"], report["code"]), (method, code))
                    self.assertLess(report["relative_residual"], 1e-12)
                    self.check_solution(SPD, read_numbers(out))

    def test_a_permutation_file_orders_cholesky_and_lu_as_its_code_would(self):
        perm = self.path("p.txt")
        run("order", SPD, "--code", "1", "--out", perm)
        for method in ("chol", "lu", "lu-columns"):
            with self.subTest(method=method):
                given = run_json("solve", SPD, "--method", method, "--perm", perm)
                coded = run_json("solve", SPD, "--method", method, "--code", "1")
                self.assertEqual(given["ordering"], perm)
                self.assertEqual(given["factor_entries"], coded["factor_entries"])
                self.assertLess(given["relative_residual"], 1e-12)

    def test_a_permutation_file_that_is_no_permutation_is_refused_with_its_line(self):
        m, n, entries = read_mtx(SPD)
        cases = [
            ("0\n" * n, ":2: index 0 appears a second time"),
            ("\n".join(str(i) for i in range(n - 1)) + "\n", f"holds {n - 1} indices; the matrix has {n} columns"),
            ("\n".join(str(i) for i in range(n)) + f"\n{n}\n", f":{n + 1}: '{n}' is not an index from 0 to {n - 1}"),
            ("1.5\n", ":1: '1.5' is not an index"),
            ("-1\n", ":1: '-1' is not an index"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                result = run("solve", SPD, "--perm", write(self.dir, "p.txt", text))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        device = run("solve", SPD, "--perm", "/dev/zero")
        self.assertEqual(device.returncode, 2, device.stderr)
        self.assertIn("is a device, not a file", device.stderr)

    def test_both_lu_methods_solve_the_unsymmetric_example(self):
        blocked = run_json("solve", UNSYMMETRIC, "--method", "lu")
        columns = run_json("solve", UNSYMMETRIC, "--method", "lu-columns")
        self.assertEqual(columns["method"], "lu-columns")
        self.assertLess(blocked["relative_residual"], 1e-12)
        self.assertLess(columns["relative_residual"], 1e-12)

    def test_the_method_is_chosen_by_shape_and_symmetry(self):
        for path, method, factors in ((SPD, "chol", ["L"]), (UNSYMMETRIC, "lu", ["L", "U"]), (TALL, "qr", ["V", "R"])):
            with self.subTest(path=path):
                out = self.path("x.txt")
                report = run_json("solve", path, "--out", out)
                self.assertEqual(report["method"], method)
                self.assertEqual(list(report["factor_entries"]), factors)
                self.assertEqual(set(report["seconds"]), {"read", "analysis", "factorization", "solve"})
                self.assertTrue(all(t >= 0 for t in report["seconds"].values()))
                self.check_solution(path, read_numbers(out))
        self.assertLess(run_json("solve", TALL)["normal_residual"], 1e-10)

    def test_an_underdetermined_system_gets_the_minimum_norm_solution(self):
        # The transpose of the tall example: x must solve A x = b and lie in the range of A'.
        _, _, tall = read_mtx(TALL)
        wide = write(self.dir, "wide.tri", "".join(f"{j} {i} {a!r}\n" for (i, j), a in tall.items()))
        b = [float(k % 5) - 2 for k in range(15)]
        rhs = write(self.dir, "b.txt", "".join(f"{v}\n" for v in b))
        out = self.path("x.txt")
        report = run_json("solve", wide, "--rhs", rhs, "--out", out)
        self.assertEqual((report["method"], report["rows"], report["columns"]), ("qr", 15, 40))
        x = read_numbers(out)
        entries = {(j, i): a for (i, j), a in tall.items()}
        self.assertLess(norm([u - v for u, v in zip(matvec(entries, x, 15), b)]), 1e-10 * norm(b))
        gram = [[sum(tall.get((k, i), 0) * tall.get((k, j), 0) for k in range(40)) for j in range(15)]
                for i in range(15)]
        y = solve_dense(gram, b)
        self.assertLess(max(abs(u - v) for u, v in zip(x, matvec(tall, y, 40))), 1e-10)

    def test_the_right_hand_side_is_read_as_a_list_or_a_matrix_market_array(self):
        b = [math.sin(k + 1.0) for k in range(36)]
        plain = write(self.dir, "b.txt", "\n".join(repr(v) for v in b) + "\n")
        array = write(self.dir, "b.mtx", "%%MatrixMarket matrix array real general\n% b\n36 1\n" +
                      "".join(f"{v!r}\n" for v in b))
        for rhs in (plain, array):
            with self.subTest(rhs=rhs):
                out = self.path("x.txt")
                report = run_json("solve", UNSYMMETRIC, "--rhs", rhs, "--out", out)
                self.assertEqual(report["rhs"], rhs)
                self.check_solution(UNSYMMETRIC, read_numbers(out), b)

    def test_a_multi_column_right_hand_side_is_solved_as_each_column_alone(self):
        # Columns of an array file are column-major; each solution column must be the single solve's bytes.
        for path, k in ((SPD, 3), (UNSYMMETRIC, 2), (TALL, 2)):
            with self.subTest(path=path):
                m, n, _ = read_mtx(path)
                columns = [[math.sin(j * m + i + 1.0) for i in range(m)] for j in range(k)]
                rhs = write(self.dir, "B.mtx", f"%%MatrixMarket matrix array real general\n{m} {k}\n" +
                            "".join(f"{v!r}\n" for column in columns for v in column))
                out = self.path("X.mtx")
                report = run_json("solve", path, "--rhs", rhs, "--out", out)
                self.assertEqual(report["rhs_columns"], k)
                lines = slurp(out).splitlines()
                self.assertEqual(lines[:2], ["%%MatrixMarket matrix array real general", f"{n} {k}"])
                for j, b in enumerate(columns):
                    single = write(self.dir, "b.txt", "".join(f"{v!r}\n" for v in b))
                    run_json("solve", path, "--rhs", single, "--out", self.path("x.txt"))
                    self.assertEqual(lines[2 + j * n:2 + (j + 1) * n], slurp(self.path("x.txt")).splitlines())
                    self.check_solution(path, [float(v) for v in lines[2 + j * n:2 + (j + 1) * n]], b)

    def test_a_malformed_right_hand_side_names_its_line(self):
        cases = [
            ("short.txt", "1\n2\n", 3, "truncated: 36 values needed, 2 found"),
            ("word.txt", "1\nzwei\n", 2, "'zwei' is not a number"),
            ("two.txt", "1 2\n", 1, "expected one value, found 2"),
            ("rows.mtx", "%%MatrixMarket matrix array real general\n3 1\n1\n2\n3\n", 2,
             "the right-hand side has 3 rows, the matrix has 36"),
            ("long.txt", "1\n" * 37, 37, "more than the 36 values"),
            ("huge.txt", "1\n1e999\n", 2, "value '1e999' is not finite"),
            ("object.mtx", "%%MatrixMarket vector array real general\n36 1\n" + "1\n" * 36, 1,
             "a right-hand side in Matrix Market form must be 'matrix array real general'"),
            ("short.mtx", "%%MatrixMarket matrix array real general\n36 2\n" + "1\n" * 71, 74,
             "truncated: 72 values needed, 71 found"),
            ("long.mtx", "%%MatrixMarket matrix array real general\n36 2\n" + "1\n" * 73, 75,
             "more than the 72 values of 2 columns"),
            ("none.mtx", "%%MatrixMarket matrix array real general\n36 0\n", 2, "a right-hand side has at least one column, not 0"),
        ]
        for name, text, line, reason in cases:
            with self.subTest(name=name):
                rhs = write(self.dir, name, text)
                result = run("solve", UNSYMMETRIC, "--rhs", rhs)
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"{rhs}:{line}: {reason}", result.stderr)

    def test_a_singular_matrix_fails_with_status_one(self):
        for method, message in (("lu", "LU factorization failed"), ("qr", "the solution is not finite"),
                                ("chol", "Cholesky factorization failed")):
            with self.subTest(method=method):
                out = self.path("x.txt")
                result = run("solve", SINGULAR, "--method", method, "--out", out)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_factor_too_large_for_the_library_is_named_with_its_size(self):
        # One full row makes R dense: n(n+1)/2 entries, beyond the 2^31-1 a 32-bit index reaches for this n.
        n = 66000
        path = write(self.dir, "full_row.tri", "".join(f"{j} {j} 1\n{n} {j} 1\n" for j in range(n)))
        result = run("solve", path, "--method", "qr", "--code", "0")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"R would have {n * (n + 1) // 2} entries", result.stderr)
        self.assertIn("at most 2147483647 entries in one factor", result.stderr)
        self.assertIn("32-bit integers", result.stderr)

    def test_thread_counts_write_the_same_bytes(self):
        path = mesh_laplacian(self.dir, "grid20.mtx", 20, 3)
        written = {}
        for threads in ("1", "4"):
            out = self.path(f"x{threads}.txt")
            report = run_json("solve", path, "--threads", threads, "--out", out)
            written[threads] = (slurp(out), report["factor_entries"], report["flops"])
        self.assertEqual(written["1"], written["4"])
        self.check_solution(path, read_numbers(self.path("x1.txt")))

    def test_the_report_counts_the_factor_entries_and_flops_of_the_ordering(self):
        # Natural order: the counts of L's columns from symbolic elimination; the flops are their squares.
        m, n, entries = read_mtx(SPD)
        counts = cholesky_column_counts(n, entries.keys())
        report = run_json("solve", SPD, "--method", "chol", "--code", "0")
        self.assertEqual(report["factor_entries"]["L"], sum(counts))
        self.assertEqual(report["flops"], sum(c * c for c in counts))
        lu = run_json("solve", UNSYMMETRIC, "--method", "lu")
        self.assertEqual(set(lu["factor_entries"]), {"L", "U"})
        self.assertGreater(lu["flops"], 0)

    def test_large_3d_meshes_are_ordered_by_metis_by_default_and_2d_ones_by_minimum_degree(self):
        if run("order", SPD, "--ordering", "metis").returncode != 0:
            self.skipTest("this build has no METIS")
        mesh3d = mesh_laplacian(self.dir, "grid30.mtx", 30, 3)
        mesh2d = mesh_laplacian(self.dir, "grid150.mtx", 150, 2)
        self.assertEqual(run_json("solve", mesh3d).get("ordering"), "metis")
        self.assertEqual(run_json("solve", mesh2d).get("code"), 1)
        self.assertEqual(run_json("solve", mesh3d, "--code", "1").get("code"), 1)
        self.assertEqual(run_json("solve", SPD).get("code"), 1)

    def test_an_indefinite_symmetric_matrix_falls_back_from_cholesky_to_lu(self):
        path = write(self.dir, "indefinite.tri", "0 0 1\n1 0 2\n0 1 2\n1 1 1\n")
        report = run_json("solve", path)
        self.assertEqual(report["method"], "lu")
        self.assertIn("fell back to LU", report["note"])
        self.assertLess(report["relative_residual"], 1e-14)
        self.assertEqual(run("solve", path, "--method", "chol").returncode, 1)


class Failures(TempDirTest):
    """Each failure says what the library found, and only a matrix that is not positive definite is
    retried with LU."""

    def test_each_reason_is_reported_as_the_library_gives_it(self):
        indefinite = write(self.dir, "indefinite.tri", "0 0 1\n1 0 2\n0 1 2\n1 1 1\n")
        # Natural order: L would hold n(n+1)/2 > 2^31 - 1 entries.
        too_large = arrow(self.dir, "arrow.mtx", 66000)
        cases = [
            ((indefinite, "--method", "chol"), "Cholesky factorization failed: the matrix is not positive definite"),
            ((SINGULAR, "--method", "lu"), "LU factorization failed: the matrix is singular"),
            ((too_large, "--code", "0"),
             "Cholesky analysis failed: beyond the library's size limits (one array holds at most 2147483647 entries)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run("solve", *args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)

    @unittest.skipIf(SANITIZED, "an address-space limit starves the sanitizers")
    def test_memory_running_out_says_so_with_the_amounts_and_is_not_retried_with_lu(self):
        path = mesh_laplacian(self.dir, "grid40.mtx", 40, 3)
        for method in ((), ("--method", "chol")):
            with self.subTest(method=method):
                result = subprocess.run([BRELLIS, "solve", path, "--threads", "1", *method], capture_output=True,
                                        text=True, timeout=120, preexec_fn=address_space_limit(250_000_000))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r"Cholesky factorization failed: out of memory \(it needs "
                                                r"[\d.]+ MB for the factors' \d+ entries.*; this process may use at "
                                                r"most 250.0 MB of address space \(ulimit -v\)\)")
                self.assertNotIn("LU", result.stderr)

    def test_the_memory_limit_refuses_the_predicted_factors_before_factoring(self):
        n = 12000
        path = arrow(self.dir, "arrow.mtx", n)
        result = run("solve", path, "--code", "0", "--max-memory", "256M")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"for the factors' {n * (n + 1) // 2} entries", result.stderr)
        self.assertIn(f"for the largest dense front (order {n})", result.stderr)
        self.assertIn("more than the memory limit of 256.0 MB (raise it with --max-memory)", result.stderr)
        self.assertNotIn("factorization failed", result.stderr)
        # Within the limit the same matrix factors.
        self.assertLess(run_json("solve", arrow(self.dir, "small.mtx", 300), "--code", "0",
                                 "--max-memory", "256M")["relative_residual"], 1e-14)


# ---- spy ------------------------------------------------------------------------------------------

def parse_svg(path):
    root = ET.parse(path).getroot()
    assert root.tag == SVG + "svg", root.tag
    return root


def plotted_entries(root, m, n):
    """The (row, column) of every dot, read back from its centre in the white square."""
    frame = root.find(SVG + "rect")
    x0, y0, width = float(frame.get("x")), float(frame.get("y")), float(frame.get("width"))
    scale = width / max(n, 1)
    return {(int((float(c.get("cy")) - y0) / scale), int((float(c.get("cx")) - x0) / scale))
            for c in root.iter(SVG + "circle")}, (x0, y0, scale)


class Spy(TempDirTest):
    def test_each_entry_is_one_dot_and_the_label_counts_them(self):
        for path in (UNSYMMETRIC, TALL, SINGULAR):
            with self.subTest(path=path):
                out = self.path("plot.svg")
                report = run_json("spy", path, "-o", out)
                self.assertEqual(report["drawing"], "dots")
                m, n, entries = read_mtx(path)
                root = parse_svg(out)
                dots, _ = plotted_entries(root, m, n)
                self.assertEqual(dots, set(entries))
                self.assertEqual(len(list(root.iter(SVG + "circle"))), len(entries))
                texts = [t.text for t in root.iter(SVG + "text")]
                self.assertIn(f"nz = {len(entries)}", texts)
                self.assertIn("0", texts)  # the first tick of each axis

    def test_an_ordered_plot_shows_the_permuted_pattern(self):
        for path in (UNSYMMETRIC, TALL):
            with self.subTest(path=path):
                m, n, entries = read_mtx(path)
                perm = run_json("order", path, "--code", "1")["permutation"]
                out = self.path("plot.svg")
                run_json("spy", path, "--code", "1", "-o", out)
                dots, _ = plotted_entries(parse_svg(out), m, n)
                new_col = {old: new for new, old in enumerate(perm)}
                new_row = new_col if m == n else {i: i for i in range(m)}
                self.assertEqual(dots, {(new_row[i], new_col[j]) for (i, j) in entries})

    def test_the_block_plot_is_block_upper_triangular_within_its_outlines(self):
        for path, blocks in ((SINGULAR, 4), (UNSYMMETRIC, 1)):
            with self.subTest(path=path):
                out = self.path("plot.svg")
                self.assertEqual(run_json("spy", path, "--dm", "-o", out)["fine_blocks"], blocks)
                m, n, entries = read_mtx(path)
                root = parse_svg(out)
                dots, (x0, y0, scale) = plotted_entries(root, m, n)
                self.assertEqual(len(dots), len(entries))
                groups = [g for g in root.iter(SVG + "g") if g.get("fill") == "none"]
                fine = [[round((float(r.get(k)) - origin) / scale) for k, origin in
                         (("y", y0), ("x", x0), ("height", 0), ("width", 0))] for r in groups[0]]
                self.assertEqual(len(fine), blocks)
                self.assertEqual(groups[1].get("stroke-dasharray"), "6 3")  # the coarse blocks
                block_of_row = {i: b for b, (r0, _, h, _) in enumerate(fine) for i in range(r0, r0 + h)}
                block_of_col = {j: b for b, (_, c0, _, w) in enumerate(fine) for j in range(c0, c0 + w)}
                for i, j in dots:
                    self.assertLessEqual(block_of_row[i], block_of_col[j])

    def test_a_large_matrix_is_drawn_as_a_density_grid(self):
        out = self.path("plot.svg")
        self.assertEqual(run_json("spy", SPD, "-o", out)["drawing"], "density grid")
        root = parse_svg(out)
        self.assertEqual(list(root.iter(SVG + "circle")), [])
        cells = [r for r in root.iter(SVG + "rect") if r.get("fill-opacity")]
        self.assertTrue(cells)
        self.assertTrue(all(0 < float(r.get("fill-opacity")) <= 1 for r in cells))
        self.assertTrue(any(t.text.startswith("nz = 1920") for t in root.iter(SVG + "text")))

    def test_markup_characters_in_the_file_name_keep_the_svg_well_formed(self):
        odd = self.path("a&b<c>'d\".mtx")
        with open(odd, "w") as f:
            f.write(slurp(SINGULAR))
        out = self.path("plot.svg")
        run_json("spy", odd, "-o", out)
        self.assertIn(odd, parse_svg(out).find(SVG + "title").text)


# ---- convert --------------------------------------------------------------------------------------

class Convert(TempDirTest):
    def test_conversion_round_trips_through_both_formats(self):
        for path in (SPD, UNSYMMETRIC, TALL, SINGULAR):
            with self.subTest(path=path):
                triplet, market = self.path("a.tri"), self.path("a.mtx")
                self.assertEqual(run_json("convert", path, "-o", triplet)["written_format"], "triplet")
                self.assertEqual(run_json("convert", triplet, "-o", market)["written_format"], "matrix market")
                original = read_mtx(path)
                self.assertEqual(read_triplet(triplet), original)
                self.assertEqual(read_mtx(market), original)

    def test_converting_to_triplet_warns_when_trailing_empty_lines_would_be_lost(self):
        path = write(self.dir, "padded.mtx", MM + "3 3 1\n1 1 2\n")
        result = run("convert", path, "-o", self.path("p.tri"))
        self.assertEqual(result.returncode, 0)
        self.assertIn("stores no dimensions", result.stderr)
        self.assertEqual(read_triplet(self.path("p.tri")), (1, 1, {(0, 0): 2.0}))

    def test_an_unwritable_output_is_a_file_error(self):
        result = run("convert", SPD, "-o", self.path("no/such/dir/a.mtx"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("cannot open for writing", result.stderr)


# ---- output files ---------------------------------------------------------------------------------

def grid_laplacian(k):
    """Triplet text of the 5-point Laplacian of a k-by-k grid."""
    lines = []
    for i in range(k):
        for j in range(k):
            v = i * k + j
            lines.append(f"{v} {v} 4")
            if i + 1 < k:
                lines += [f"{v} {v + k} -1", f"{v + k} {v} -1"]
            if j + 1 < k:
                lines += [f"{v} {v + 1} -1", f"{v + 1} {v} -1"]
    return "\n".join(lines) + "\n"


def limit_file_size(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class Output(TempDirTest):
    WRITERS = [
        ("convert to Matrix Market", ("convert", SPD, "-o"), "a.mtx"),
        ("convert to triplet", ("convert", SPD, "-o"), "a.tri"),
        ("order", ("order", SPD, "--code", "1", "--out"), "perm.txt"),
        ("solve", ("solve", SPD, "--out"), "x.txt"),
        ("spy", ("spy", SPD, "-o"), "plot.svg"),
    ]

    def test_a_write_that_fails_leaves_the_old_file_whole_and_no_temporary(self):
        for what, args, name in self.WRITERS:
            with self.subTest(what=what):
                folder = tempfile.mkdtemp(dir=self.dir)
                target = write(folder, name, "the old contents\n")
                result = subprocess.run([BRELLIS, *args, target], capture_output=True, text=True, timeout=120,
                                        preexec_fn=limit_file_size(1024))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f"{target}: cannot write: File too large", result.stderr)
                self.assertEqual(slurp(target), "the old contents\n")
                self.assertEqual(os.listdir(folder), [name])

    def test_a_written_file_replaces_the_old_one_whole_keeping_its_permissions(self):
        old = write(self.dir, "a.mtx", "old\n")
        os.chmod(old, 0o640)
        run_json("convert", SPD, "-o", old)
        self.assertEqual(read_mtx(old), read_mtx(SPD))
        self.assertEqual(stat.S_IMODE(os.stat(old).st_mode), 0o640)
        # A new file gets what a plain create gives under the umask.
        fresh = self.path("fresh.txt")
        subprocess.run([BRELLIS, "order", SPD, "--code", "1", "--out", fresh], check=True, capture_output=True,
                       preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(stat.S_IMODE(os.stat(fresh).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.mtx", "fresh.txt"])

    def test_through_a_symbolic_link_the_file_it_points_to_is_replaced(self):
        os.mkdir(self.path("real"))
        real = write(self.dir, "real/x.txt", "old\n")
        link = self.path("link.txt")
        os.symlink(real, link)
        run_json("solve", UNSYMMETRIC, "--out", link)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(len(read_numbers(real)), 36)
        self.assertEqual(os.listdir(self.path("real")), ["x.txt"])

    def test_an_interrupted_or_killed_write_leaves_the_old_file_whole_and_no_temporary(self):
        source = write(self.dir, "grid.tri", grid_laplacian(180))
        target = write(self.dir, "out.mtx", "the old contents\n")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig):
                tool = subprocess.Popen([BRELLIS, "convert", source, "-o", target], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                # Interrupted once the output is open, named or not, that is while it is being written.
                while tool.poll() is None and not writes_in(tool.pid, self.dir, source):
                    pass
                tool.send_signal(sig)
                self.assertEqual(tool.wait(timeout=60), -sig, "the write ended before it could be interrupted")
                self.assertEqual(slurp(target), "the old contents\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["grid.tri", "out.mtx"])

    def test_a_full_device_is_reported_with_its_reason(self):
        result = run("order", SPD, "--code", "1", "--out", "/dev/full")
        self.assertEqual(result.returncode, 2)
        self.assertIn("/dev/full: cannot write: No space left on device", result.stderr)
        for args in (("--help",), ("info", SPD), ("order", SPD, "--code", "1", "--json")):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                result = subprocess.run([BRELLIS, *args], stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, "brellis: cannot write to standard output: No space left on device\n")

    def test_a_target_that_is_not_a_regular_file_is_written_directly(self):
        result = run("order", SPD, "--code", "0", "--out", "/dev/stdout")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("".join(f"{k}\n" for k in range(400))))
        # A kernel's file is a regular one, in a folder where nothing can be created.
        result = run("order", SPD, "--code", "0", "--out", "/proc/self/comm")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_later_write_removes_the_temporaries_of_ended_writers_only(self):
        ended = subprocess.Popen(["true"])
        ended.wait()
        host = socket.gethostname()
        cases = [
            ("ended writer on this host", f".out.mtx.tmp-{host}-{ended.pid}-0", False),
            ("running writer on this host", f".out.mtx.tmp-{host}-{os.getpid()}-3", True),
            ("writer on another host", f".out.mtx.tmp-{host}x-{ended.pid}-0", True),
            ("temporary of another target", f".other.mtx.tmp-{host}-{ended.pid}-0", True),
            ("a file that only looks alike", f".out.mtx.tmp-{host}-{ended.pid}-0-kept", True),
        ]
        for _, name, _ in cases:
            write(self.dir, name, "partial")
        run_json("convert", SPD, "-o", self.path("out.mtx"))
        for what, name, kept in cases:
            with self.subTest(what=what):
                self.assertEqual(os.path.exists(self.path(name)), kept)
        self.assertEqual(read_mtx(self.path("out.mtx")), read_mtx(SPD))


def writes_in(pid, folder, other_than):
    """Whether the process has a file open in the folder other than the given one (gone or not)."""
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return False
    for descriptor in descriptors:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
        except OSError:
            continue
        if target.startswith(folder + "/") and target != other_than:
            return True
    return False


UNPRIVILEGED = 65534


def unprivileged_run(directory, *args):
    """Runs the tool as a user the file modes bind: this one, or nobody when this is root (which modes
    do not bind), with the directory handed to that user. None when root cannot change user."""
    if os.geteuid() != 0:
        return run(*args)
    for root, folders, files in os.walk(directory):
        for name in [root] + [os.path.join(root, f) for f in folders + files]:
            os.lchown(name, UNPRIVILEGED, UNPRIVILEGED)
    try:
        result = subprocess.run([BRELLIS, *args], capture_output=True, text=True, timeout=120,
                                user=UNPRIVILEGED, group=UNPRIVILEGED, extra_groups=[])
    except PermissionError:
        return None
    assert result.returncode >= 0, f"brellis {' '.join(args)} died by signal {-result.returncode}"
    return result


class Permissions(TempDirTest):
    """Refusals that rest on file modes, which root passes: run as an ordinary user."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)

    def run_unprivileged(self, *args):
        result = unprivileged_run(self.dir, *args)
        if result is None:
            self.skipTest("running as root without the right to become an ordinary user")
        return result

    def test_a_file_the_user_may_not_write_is_refused_and_kept(self):
        target = write(self.dir, "x.txt", "read only\n")
        os.chmod(target, 0o444)
        result = self.run_unprivileged("order", SPD, "--code", "1", "--out", target)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(f"{target}: cannot open for writing: Permission denied", result.stderr)
        self.assertEqual(slurp(target), "read only\n")
        self.assertEqual(os.listdir(self.dir), ["x.txt"])

    def test_a_folder_the_user_may_not_write_is_named_with_the_temporary_it_refused(self):
        os.mkdir(self.path("locked"))
        target = write(self.dir, "locked/x.txt", "old\n")
        os.chmod(self.path("locked"), 0o555)
        result = self.run_unprivileged("order", SPD, "--code", "1", "--out", target)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(f"{target}: cannot open for writing: a temporary file cannot be created in "
                      f"'{os.path.realpath(self.path('locked'))}'", result.stderr)
        self.assertIn("Permission denied", result.stderr)
        self.assertEqual(slurp(target), "old\n")


# ---- progress on a terminal -----------------------------------------------------------------------

def run_on_terminal(*args, while_running=None):
    """Runs the tool with standard error on a pseudo-terminal; returns what the terminal showed.
    while_running, if given, is called once the tool has started."""
    leader, follower = pty.openpty()
    tool = subprocess.Popen([BRELLIS, *args], stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    if while_running:
        while_running()
    shown = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 120)
        if not ready:
            break
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the tool has ended and closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    assert tool.wait(timeout=120) == 0
    return shown.decode()


class Progress(TempDirTest):
    def test_a_terminal_sees_each_stage_and_the_last_line_cleared(self):
        shown = run_on_terminal("solve", SPD, "--method", "lu")
        lines = shown.split("\r\033[K")
        for stage in ("reading " + SPD, "LU analysis", "LU factorization", "solving"):
            self.assertIn(f"brellis: {stage}, 0.0 s", lines)
        self.assertTrue(shown.endswith("\r\033[K"), "the last progress line is not cleared")

    def test_a_stage_that_lasts_is_redrawn_with_its_running_seconds(self):
        # Reading from a pipe that stays silent for a while: a stage of known length.
        fifo = self.path("slow.mtx")
        os.mkfifo(fifo)

        def write_late():
            time.sleep(0.8)
            with open(fifo, "w") as f:
                f.write(slurp(SINGULAR))

        shown = run_on_terminal("info", fifo, while_running=write_late)
        seconds = [float(s) for s in re.findall(re.escape(f"brellis: reading {fifo}, ") + r"(\d+\.\d) s", shown)]
        self.assertGreaterEqual(max(seconds), 0.5, shown)
        self.assertEqual(seconds, sorted(seconds))

    def test_a_factorization_shows_its_percentage_and_time_left(self):
        path = mesh_laplacian(self.dir, "grid40.mtx", 40, 3)
        shown = run_on_terminal("solve", path, "--threads", "1", "--code", "1")
        percents = [int(p) for p in re.findall(r"brellis: Cholesky factorization, (\d+)%", shown)]
        self.assertTrue(percents, shown)
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(all(0 <= p <= 100 for p in percents), percents)
        self.assertRegex(shown, r"brellis: Cholesky factorization, \d+%, \d+\.\d s, about \d+ s left")

    def test_long_stage_names_are_cut_to_the_terminal_width(self):
        long_name = write(self.dir, "m" * 150 + ".mtx", slurp(SINGULAR))
        shown = run_on_terminal("info", long_name)
        drawn = [line for line in shown.split("\r\033[K") if line]
        self.assertTrue(drawn)
        self.assertTrue(all(len(line) < 80 for line in drawn), drawn)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=1)
