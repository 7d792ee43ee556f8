"""The GIL is let go while the library computes: other Python threads run meanwhile."""

import threading
import time

import brellis
from conftest import grid_laplacian


def test_python_threads_run_while_a_factorization_computes():
    # The natural-order LU of this grid takes a good tenth of a second, nearly all inside one library call.
    A = grid_laplacian(80)
    spent = []
    go = threading.Event()

    def factor():
        go.wait()
        start = time.perf_counter()
        brellis.LU(A, order=0)
        spent.append(time.perf_counter() - start)

    worker = threading.Thread(target=factor)
    longest_pause = 0.0
    worker.start()
    last = time.perf_counter()
    go.set()  # the factorization starts only once this loop is watching
    while worker.is_alive():
        now = time.perf_counter()
        longest_pause = max(longest_pause, now - last)
        last = now
    worker.join()
    # Holding the GIL through the call would stop this loop for the whole of it.
    assert longest_pause < spent[0] / 2
