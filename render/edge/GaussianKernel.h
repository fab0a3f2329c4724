// The normalised Gaussian blur kernel of the edge treatment.
#pragma once

#include <vector>

// Builds rows x columns single-precision weights, rows and columns odd: the
// weight at row offset dy and column offset dx (both counted from the centre)
// is exp(-(w dx^2 + dy^2) / (2 sigma^2)) / (sigma sqrt(2 pi)), w = 0.25 when
// columns = 2 rows - 1 (pixels twice as dense across) and 1 otherwise; then
// every weight is divided by their sum. Gives 0, or 2 (kernel left empty) for
// an even or non-positive size, a size above 4095 or a sigma outside
// 1e-6..1e6 (NaN included); 1 when the memory cannot be had.
int Gaussian_Kernel(std::vector<std::vector<float>>& kernel, int rows, int columns, float sigma);
