"""Ctrl-C during a long factorization: KeyboardInterrupt soon after the signal, not when the call ends."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import brellis
from conftest import grid_laplacian

# In the natural order of a 160-by-160 grid the factors fill its band: each takes the best part of a second.
FACTORIZATIONS = [
    ("LU", lambda A: brellis.LU(A, order=0)),
    ("QR", lambda A: brellis.QR(A, order=0)),
]


@pytest.mark.parametrize("name, factor", FACTORIZATIONS, ids=[f[0] for f in FACTORIZATIONS])
def test_an_interrupt_stops_a_factorization_within_half_a_second(name, factor):
    A = grid_laplacian(160)
    sent = []

    def interrupt():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.1, interrupt)
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        factor(A)
    stopped = time.perf_counter()
    timer.join()
    assert sent, f"{name} ended before the interrupt was sent ({stopped - start:.2f} s)"
    assert stopped - sent[0] < 0.5
    # Nothing of the stopped call is left pending: the next factorization runs to its end.
    small = grid_laplacian(4)
    assert brellis.LU(small).solve(small @ np.ones(16)) == pytest.approx(np.ones(16))
