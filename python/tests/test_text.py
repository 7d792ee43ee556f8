"""The triplet reader and the library's listing, through the package."""

import numpy as np
import pytest
import scipy.sparse as sp

import brellis


def test_triplets_are_read_as_written_up_to_the_first_unreadable_entry(tmp_path):
    path = tmp_path / "a.txt"
    path.write_text("0 0 1.5\n2 3 -1\n2 3 4\n1.9 0 2 word 5 5 5\n")
    with pytest.warns(UserWarning, match="entry 4: row index 1.9 is not a whole number; it is truncated to 1"):
        A = brellis.load_triplets(path)
    assert sp.isspmatrix_coo(A) and A.shape == (3, 4)
    assert list(zip(A.row, A.col, A.data)) == [(0, 0, 1.5), (2, 3, -1.0), (2, 3, 4.0), (1, 0, 2.0)]
    assert A.tocsc()[2, 3] == 3.0


def test_an_empty_file_gives_an_empty_matrix(tmp_path):
    path = tmp_path / "empty.txt"
    path.write_text("")
    assert brellis.load_triplets(str(path)).shape == (0, 0)


def test_a_negative_index_is_refused(tmp_path):
    path = tmp_path / "negative.txt"
    path.write_text("0 0 1\n-1 2 3\n")
    try:
        brellis.load_triplets(path)
    except ValueError as refusal:
        assert "negative" in str(refusal)
    else:
        raise AssertionError("a negative index was accepted")


@pytest.mark.parametrize("text, reason", [
    ("0 0 1\n2147483647 0 1\n", "entry 2: row index 2147483647 is out of range: indices lie in 0 .. 2147483646"),
    ("0 4294967296 1\n", "entry 1: column index 4294967296 is out of range"),
    ("nan 0 1\n", "row index nan is not a number"),
    ("0 -1.5 1\n", "column index -1.5 is negative"),
])
def test_an_index_the_library_cannot_hold_is_named_with_its_reason(tmp_path, text, reason):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(ValueError, match=reason.replace(".", r"\.")):
        brellis.load_triplets(path)


def test_a_path_that_is_not_a_readable_file_is_refused(tmp_path):
    with pytest.raises(IsADirectoryError):
        brellis.load_triplets(tmp_path)
    (tmp_path / "ok.txt").write_text("0 0 1\n")
    with pytest.raises(ValueError, match="null byte"):
        brellis.load_triplets(str(tmp_path / "ok.txt") + "\0junk")


def test_the_listing_shows_the_banner_sizes_and_entries(capfd):
    brellis.print_matrix(sp.csc_matrix([[2.0, 0.0], [1.0, 3.0]]), brief=False)
    out = capfd.readouterr().out
    assert out.startswith("Brellis Version 3.1.4, Oct 10, 2014.")
    assert "2-by-2, nzmax: 3 nnz: 3, 1-norm: 3" in out
    assert "    col 1 : locations 2 to 2\n      1 : 3\n" in out


def test_a_brief_listing_stops_after_22_entries(capfd):
    brellis.print_matrix(sp.csc_matrix(np.ones((5, 5))))
    out = capfd.readouterr().out
    assert out.endswith("  ...\n") and out.count(" : 1\n") == 22
