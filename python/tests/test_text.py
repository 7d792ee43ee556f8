"""The triplet reader and the library's listing, through the package."""

import numpy as np
import scipy.sparse as sp

import brellis


def test_triplets_are_read_as_written_up_to_the_first_unreadable_entry(tmp_path):
    path = tmp_path / "a.txt"
    path.write_text("0 0 1.5\n2 3 -1\n2 3 4\n1.9 0 2 word 5 5 5\n")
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
