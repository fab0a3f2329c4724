// Self-contained stage descriptions flattened out of filter graphs: each
// stage owns copies of its tables, so graphs can be released right after
// flattening. Also the curve-set description cut out of curve stages and the
// 3x3 matrix algebra on doubles.
#pragma once
#include <cstdint>

#include "cmm/object/FilterGraph.h"

// Stage colour codes: 0 gray, 1 RGB, 2 Lab, 3 XYZ, 4 CMYK, 6..19 n-colour.
uint32_t convert_color(ColourCode code);
int32_t mg_get_channel_count(uint32_t stageColour);

enum StageKind : uint32_t {
  kStageMatrix = 0,
  kStageTable = 1,
  kStageCurves = 2,
  kStageParametric = 3,
  kStageWhite = 4,
  kStageBlack = 5,
};

// Curve-set description: `channels` curves of u32 entries on the 16-bit scale.
struct Lut1DInfo {
  uint32_t type;  // 2: u32 entries
  int32_t channels;
  uint32_t* counts;
  uint32_t bits;  // 16
  uint32_t role;  // 0 input curves of a table, 1 its output curves, 2 any other
  uint32_t** tables;
};

// A sampled table: outputs innermost, the last input varying fastest.
struct ClutParam {
  uint32_t gridType;  // sample width: 0 u8, 1 u16, 2 32-bit signed
  uint32_t inChannels;
  uint32_t* gridCounts;
  uint32_t bits;  // significant bits of 8-bit samples
  uint32_t outChannels;
  // Per input channel, that channel's grid positions (as many as its grid
  // points, rising from 0, on the 0..255 scale, of the sample width); null:
  // even spacing. Only 8-bit tables are placed by them.
  const void* const* gridPositions;
  uint32_t* table;  // samples on the 16-bit scale
};

struct ObjParam {
  uint32_t kind;
  uint32_t inColour;
  uint32_t outColour;
  uint32_t version;
  union {
    struct {
      uint32_t rows;
      uint32_t cols;
      Rational** matrix;  // rows x cols fractions
      Rational* offset;   // null when all offsets are zero
      uint32_t reserved;
    } matrix;
    ClutParam lut;
    Lut1DInfo curves;
    struct {
      uint32_t channels;
      ParametricCurve* curves;
    } parametric;
    Rational scale[3];
    Rational blackPoints[8];
  };
};

// Adds the number of stages the flattening walk makes from the graph ending
// at `node` (nodes already marked with `pass` are not visited again).
void convert_filtergraph_count(FilterGraphNode* node, uint32_t pass, int32_t* counter);
// Writes those stages from stages[*index] on (never past `capacity`) and
// advances *index; 0, -1600 for a parametric function above 4, -2000 when
// memory runs out, -2400 when the array is too short.
int32_t convert_filtergraph_to_obj_param(FilterGraphNode* node, uint32_t pass, ObjParam* stages, int32_t* index,
                                         int32_t capacity);
// Releases every block a stage owns and clears it.
void mg_free_obj_param(ObjParam* stage);

int32_t set_matrix_to_obj_param(const FilterGraphNode* node, ObjParam* stage);
int32_t set_parametric_to_obj_param(const FilterGraphNode* node, ObjParam* stage);
int32_t set_blackpoint_to_obj_param(const FilterGraphNode* node, ObjParam* stage);

Lut1DInfo* get_1dlut_info(const Lut1DInfo* source);
Lut1DInfo* get_1dlut_info_for_linear(int32_t channels);
int32_t mg_free_1dlut_info(Lut1DInfo* info);

using MAT3 = double[3][3];
using VEC3 = double[3];
void mg_VEC3init(VEC3 v, double x, double y, double z);
void mg_MAT3eval(VEC3 out, const MAT3 m, const VEC3 v);
int32_t mg_MAT3inverse(const MAT3 m, MAT3 out);
int32_t mg_MAT3solve(VEC3 x, const MAT3 m, const VEC3 b);
