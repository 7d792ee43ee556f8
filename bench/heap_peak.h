// Peak heap use of a stretch of a benchmark program, measured by its own malloc family.
#ifndef BRELLIS_BENCH_HEAP_PEAK_H
#define BRELLIS_BENCH_HEAP_PEAK_H

// Opens a measurement of the bytes held beyond those held when it opened.
void start_measuring();
// Closes it and returns the largest number of such bytes held at once.
double stop_measuring();

#endif
