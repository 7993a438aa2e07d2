// Loops over blocks of positions whose counts come from the host and may reach 2^31 - 1.
//
// A loop such as `for (first = 0; first < n; first += step)` forms first + step past
// the last block; with n near INT_MAX that sum passes what an int holds, which is
// undefined behaviour and in practice wraps to a negative position (a loop that never
// ends, or writes before an array). The helpers here never form a position past `end`.
#pragma once

namespace blocks {

// The end of the block that starts at `first` (0 <= first <= end) and runs for `step`
// positions (step > 0), or `end` where that comes sooner. Only a result below `end`
// is ever formed as first + step.
inline int blockEnd(int first, int step, int end) { return end - first > step ? first + step : end; }

}  // namespace blocks
