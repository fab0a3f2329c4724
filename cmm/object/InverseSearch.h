// The cyan, magenta and yellow that reproduce a Lab colour on the output
// device at a chosen black: the device's CMYK -> Lab table (17 points per
// channel, the medium sampling grid) inverted at one black level by coarse,
// medium and fine searches and tetrahedral weights. Nothing here allocates
// except the fallback search on degenerate cells.
#pragma once
#include <cstdint>

#include "cmm/object/ObjParam.h"

// Ink totals of the output profile's PCS -> CMYK table; `total` limits ink.
struct DutyParam {
  uint32_t cyan;
  uint32_t magenta;
  uint32_t yellow;
  uint32_t black;
  uint32_t total;
};

// The output table regrouped by black: lab[k][c][m][y] holds the 16-bit Lab
// of node (c, m, y, k) for indexes below `points`; index i stands for ink
// i x 65536 / (points - 1), i x 4096 on the 17 points of product builds.
struct KMajorLab {
  uint32_t lab[17][17][17][17][3];
  uint32_t points;
};

struct TetraWeights {
  uint32_t w[4];
  uint32_t sum;
  uint32_t volume;
};

// Fills `grid` from a 4-input, 3-output table on the medium sampling grid
// (32-bit samples, black varying fastest); -1600 for any other table.
int32_t lc_make_kmajor_lab(const ClutParam* table, KMajorLab* grid);

int32_t lc_get_weight_int(const uint32_t target[3], const uint32_t v0[3], const uint32_t v1[3], const uint32_t v2[3],
                          const uint32_t v3[3], TetraWeights* out);
int32_t lc_check_hexa_point_int(const uint32_t points[8][3]);
int32_t lc_check_tetra_point_int(const uint32_t points[4][3]);
void lc_set_hexa_cmy_point_int(uint32_t grid, uint32_t c, uint32_t m, uint32_t y, uint32_t out[8][3]);
// The inks of a tetrahedron's vertices q weighed by w over sum (1 when 0):
// per channel the sum of each q x w / sum in vertex order, truncated, at
// most 65535.
void lc_weighted_cmy(const uint32_t q[4][3], const uint32_t w[4], uint32_t sum, uint32_t out[3]);

// 1: a tetrahedron of the table at this black holds the target; 0: `cmy`
// is the nearest approximation found.
int32_t lc_interpolate_int(const KMajorLab* grid, uint32_t level, uint32_t black, const ClutParam* table,
                           const uint32_t target[3], uint32_t cmy[3], DutyParam duty, double fraction);
// The fallback over the 5-point grid inside box {lower c, m, y, upper c, m,
// y} (indexes of the grid's points); 1, 0, or -1800 when its work areas
// cannot be had.
int32_t lc_interpolate_proof_int(const KMajorLab* grid, uint32_t level, uint32_t black, const ClutParam* table,
                                 const uint32_t target[3], uint32_t cmy[3], const uint32_t box[6], double fraction);
