// Edge records, per-triangle gradient blocks and the values of one span pixel.
#pragma once
#include <cstdint>

namespace swr {

// Values at one pixel, affine slot order: 0 z, 1..6 the row's interpolants, 7..8 spare.
struct SpanValues {
  int32_t v[9];
};

// Change of each slot per pixel step in x and in y.
struct AffineGradients {
  int32_t dx[9];  // slot 0 z, slots 1.. interpolants
  int32_t dy[9];
};
struct PerspectiveGradients {
  int32_t dx[10];  // slot 0 1/w, slot 1 z, slots 2.. interpolants times 1/w
  int32_t dy[10];
};

// One triangle edge walked row by row; x is the first column at or right of the edge.
template <int S, class G>
struct EdgeWalkerT {
  int32_t x;
  int32_t xStep;
  int32_t errorStep;
  int32_t errorDenominator;
  int32_t error;
  int32_t row;
  int32_t rowsLeft;
  int32_t values[S];
  int32_t steps[S];
  const G* gradients;
};
typedef EdgeWalkerT<9, AffineGradients> EdgeWalker;
typedef EdgeWalkerT<10, PerspectiveGradients> EdgeWalkerPersp;

}  // namespace swr
