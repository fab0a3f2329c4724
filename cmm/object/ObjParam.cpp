/*
 * Flattens a graph of filter nodes into an array of stages that a colour chain can run, by a
 * depth-first walk that handles a node's inputs before the node. The same walk serves two passes:
 * the first counts the stages, the second fills an array the caller has sized from that count.
 * Visited nodes carry the pass number, so each pass over a graph needs a fresh one. Stages own
 * copies of the node data, released by mg_free_obj_param. Helpers for sets of 1D tables and for
 * 3x3 matrices complete it.
 */
#include "cmm/object/ObjParam.h"

#include <cmath>
#include <cstring>

namespace {

// Returns zeroed memory, so a half-built set holds null pointers where nothing was made yet. A
// count of 0 gives null, which callers report as lack of memory. The size limit keeps the byte
// count within 32 bits.
template <typename T>
T* Allocate(uint64_t count) {
  if (count == 0 || count * sizeof(T) > 0xFFFFFFF0ull) return nullptr;
  auto* p = static_cast<T*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(count), sizeof(T)));
  if (p != nullptr) PVKCM_MemClear(p, static_cast<uint32_t>(count * sizeof(T)));
  return p;
}

// Node word (integer low half, fraction high half) as an s15.16 numerator.
int32_t WordNumerator(uint32_t w) { return static_cast<int32_t>(w << 16 | w >> 16); }

// 0 for an input curve, 1 for an output curve, 2 for any other role.
uint32_t CurveRole(uint32_t nodeRole) { return nodeRole == kRoleInputCurve ? 0 : nodeRole == kRoleOutputCurve ? 1 : 2; }

// A node that is one channel of a curve set.
bool IsCurveMember(const FilterGraphNode* n) {
  // A table node qualifies only with a single input and a role other than kRoleClut; any other
  // table becomes a stage of its own.
  return n->kind == kNodeParametric || n->kind == kNodeSampledCurve ||
         (n->kind == kNodeTable && n->lut.role != kRoleClut && n->inputCount == 1);
}
// The channel comes from the node's first input link, and a node without inputs counts as channel
// 0.
uint32_t Channel(const FilterGraphNode* n) { return n->inputCount > 0 ? n->inputs[0].channel : 0; }
// outputCount is the size of the whole set, so in a set of 3 the node on channel 2 closes it.
bool IsLast(const FilterGraphNode* n) { return Channel(n) + 1 >= n->outputCount; }

void Begin(ObjParam* stage, uint32_t kind, const FilterGraphNode* node) {
  stage->kind = kind;
  stage->inColour = convert_color(node->inColour);
  stage->outColour = convert_color(node->outColour);
}

// One channel of a curve set of u32 tables; the set's arrays are made at the
// first channel met.
int32_t CurveChannel(const FilterGraphNode* node, ObjParam* stage, const LutTable* table, uint32_t column) {
  const uint32_t channels = node->outputCount;
  const uint32_t c = Channel(node);
  if (table == nullptr || c >= channels) return CM_ERR_REJECTED;
  // Relies on the stage arriving zeroed: a null table array marks the first channel met, and later
  // channels only add their own column.
  if (stage->curves.tables == nullptr) {
    Begin(stage, kStageCurves, node);
    stage->curves.type = 2;
    stage->curves.channels = static_cast<int32_t>(channels);
    stage->curves.bits = 16;
    stage->curves.role = CurveRole(node->lut.role);
    stage->curves.tables = Allocate<uint32_t*>(channels);
    stage->curves.counts = Allocate<uint32_t>(channels);
    // The kind is already set, so mg_free_obj_param can release whichever of the two arrays was
    // made.
    if (stage->curves.tables == nullptr || stage->curves.counts == nullptr) return CM_ERR_MEMORY;
  }
  const uint32_t entries = table->gridPoints[0];
  uint32_t* copy = Allocate<uint32_t>(entries);
  if (copy == nullptr) return CM_ERR_MEMORY;
  // Picks one output out of interleaved rows: with 3 outputs and column 1 it reads values 1, 4, 7
  // and so on.
  for (uint32_t e = 0; e < entries; ++e) copy[e] = table->values[uint64_t{e} * table->outputs + column];
  stage->curves.counts[c] = entries;
  stage->curves.tables[c] = copy;
  return CM_OK;
}

// Copies the grid counts and values, so the stage does not depend on the node's table afterwards.
// On failure the partial copies stay in the stage for the caller to free.
int32_t SetLut(const FilterGraphNode* node, ObjParam* stage) {
  const LutTable* t = node->lut.table;
  if (t == nullptr) return CM_ERR_REJECTED;
  Begin(stage, kStageTable, node);
  stage->lut.gridType = 2;
  stage->lut.inChannels = t->inputs;
  stage->lut.bits = 16;
  stage->lut.outChannels = t->outputs;
  stage->lut.gridCounts = Allocate<uint32_t>(t->inputs);
  stage->lut.table = Allocate<uint32_t>(t->valueCount);
  if (stage->lut.gridCounts == nullptr || stage->lut.table == nullptr) return CM_ERR_MEMORY;
  std::memcpy(stage->lut.gridCounts, t->gridPoints, 4 * uint64_t{t->inputs});
  std::memcpy(stage->lut.table, t->values, 4 * t->valueCount);
  return CM_OK;
}

// State of one pass. index is the caller's counter: the number of stages found when counting, the
// slot being filled otherwise.
struct Walk {
  uint32_t pass;
  ObjParam* stages;  // null: count only
  int32_t* index;
  int32_t capacity;

  int32_t Visit(FilterGraphNode* node) {
    // Lets a node reached along several paths yield one stage. As the mark is set before the
    // inputs are followed, a loop in the graph ends here too.
    if (node == nullptr || node->visitMark == pass) return CM_OK;
    node->visitMark = pass;
    for (int32_t i = 0; i < node->inputCount; ++i) {
      const int32_t rc = Visit(node->inputs[i].node);
      if (rc != CM_OK) return rc;
    }
    return Make(node);
  }

  int32_t Make(FilterGraphNode* node) {
    // The members of a curve set all write into the same slot, so making something and moving on
    // to the next slot are separate decisions.
    bool makes = false, advances = false;
    switch (node->kind) {
      case kNodeMatrix:
      case kNodeBlackPoint:
      case kNodeWhiteScaling:
        makes = advances = true;
        break;
      case kNodeTable:
      case kNodeParametric:
      case kNodeSampledCurve:
        makes = true;
        // Only the member on the last channel moves on, so it has to be visited after the others;
        // a channel met later would land in the next slot.
        advances = !IsCurveMember(node) || IsLast(node);
        break;
      default:
        break;
    }
    if (!makes) return CM_OK;
    // Without an array nothing is built. Parametric and sampled sets are counted at channel 0,
    // sets made of table nodes at their last channel.
    if (stages == nullptr) {
      // Count each stage once: a set at its first channel, others always.
      const bool counted = IsCurveMember(node) ? (node->kind == kNodeTable ? IsLast(node) : Channel(node) == 0) : true;
      if (counted) ++*index;
      return CM_OK;
    }
    // Checked for every node that writes, including the later members of a set, before the slot is
    // touched.
    if (*index >= capacity) return CM_ERR_ARGUMENT;
    ObjParam* stage = &stages[*index];
    int32_t rc = CM_OK;
    switch (node->kind) {
      case kNodeMatrix: rc = set_matrix_to_obj_param(node, stage); break;
      case kNodeBlackPoint: rc = set_blackpoint_to_obj_param(node, stage); break;
      case kNodeWhiteScaling:
        Begin(stage, kStageWhite, node);
        std::memcpy(stage->scale, node->scale, sizeof stage->scale);
        break;
      case kNodeTable:
        rc = IsCurveMember(node) ? CurveChannel(node, stage, node->lut.table, Channel(node)) : SetLut(node, stage);
        break;
      case kNodeParametric: rc = set_parametric_to_obj_param(node, stage); break;
      case kNodeSampledCurve: rc = CurveChannel(node, stage, node->lut.table, 0); break;
      default: break;
    }
    // A failed stage is not counted: it sits at *index itself, possibly with some memory attached.
    // Cleaning up must therefore include that slot, unless *index has reached the capacity.
    if (rc == CM_OK && advances) ++*index;
    return rc;
  }
};

}  // namespace

// Codes 6 to 19 keep their number, and any code not handled here becomes 1.
uint32_t convert_color(ColourCode code) {
  switch (code) {
    case 2: return 0;
    case 3: return 2;
    case 4: return 4;
    case 5: return 3;
    default: return code >= 6 && code <= 19 ? code : 1;
  }
}

int32_t mg_get_channel_count(uint32_t stageColour) {
  if (stageColour >= 1 && stageColour <= 3) return 3;
  if (stageColour == 4) return 4;
  if (stageColour == 5 || stageColour == 7) return 3;
  if (stageColour == 6) return 2;
  // Colours 8 to 19 have 4 to 15 channels. Colour 0 and numbers above 19 fall through to 1.
  if (stageColour >= 8 && stageColour <= 19) return static_cast<int32_t>(stageColour) - 4;
  return 1;
}

// Adds to the counter without clearing it, so the caller sets it to 0 first. The walk's result is
// dropped because a counting pass cannot fail.
void convert_filtergraph_count(FilterGraphNode* node, uint32_t pass, int32_t* counter) {
  if (counter == nullptr) return;
  Walk{pass, nullptr, counter, 0}.Visit(node);
}

// Filling starts at the incoming *index, so a second graph can be appended behind the first.
// Reusing the number of the counting pass would find every node already marked and make no stages.
int32_t convert_filtergraph_to_obj_param(FilterGraphNode* node, uint32_t pass, ObjParam* stages, int32_t* index,
                                         int32_t capacity) {
  if (stages == nullptr || index == nullptr) return CM_ERR_ARGUMENT;
  return Walk{pass, stages, index, capacity}.Visit(node);
}

int32_t set_matrix_to_obj_param(const FilterGraphNode* node, ObjParam* stage) {
  Begin(stage, kStageMatrix, node);
  stage->matrix.rows = 3;
  stage->matrix.cols = 3;
  // The row pointers start as null, so a failure in the middle of the loop leaves an array that
  // can still be freed row by row.
  stage->matrix.matrix = Allocate<Rational*>(3);
  if (stage->matrix.matrix == nullptr) return CM_ERR_MEMORY;
  for (int r = 0; r < 3; ++r) {
    Rational* row = Allocate<Rational>(3);
    if (row == nullptr) return CM_ERR_MEMORY;
    stage->matrix.matrix[r] = row;
    // The halves of the word are swapped into s15.16 order: 0x80000001 becomes 0x00018000, and
    // over 0x10000 that is 1.5.
    for (int c = 0; c < 3; ++c) row[c] = {WordNumerator(node->matrix[3 * r + c]), 0x10000};
  }
  // Words 9 to 11 are the offset. When all three are zero the stage keeps a null offset instead of
  // an array of zeros.
  if (node->matrix[9] != 0 || node->matrix[10] != 0 || node->matrix[11] != 0) {
    stage->matrix.offset = Allocate<Rational>(3);
    if (stage->matrix.offset == nullptr) return CM_ERR_MEMORY;
    for (int i = 0; i < 3; ++i) stage->matrix.offset[i] = {WordNumerator(node->matrix[9 + i]), 0x10000};
  }
  return CM_OK;
}

int32_t set_parametric_to_obj_param(const FilterGraphNode* node, ObjParam* stage) {
  const uint32_t c = Channel(node);
  if (node->parametric.function > 4) return CM_ERR_REJECTED;
  if (c >= node->outputCount) return CM_ERR_REJECTED;
  // The first channel met sizes the array for the whole set; the others only fill their own place.
  if (stage->parametric.curves == nullptr) {
    Begin(stage, kStageParametric, node);
    stage->parametric.channels = node->outputCount;
    stage->parametric.curves = Allocate<ParametricCurve>(node->outputCount);
    if (stage->parametric.curves == nullptr) return CM_ERR_MEMORY;
  }
  stage->parametric.curves[c] = node->parametric;
  return CM_OK;
}

int32_t set_blackpoint_to_obj_param(const FilterGraphNode* node, ObjParam* stage) {
  Begin(stage, kStageBlack, node);
  std::memcpy(stage->blackPoints, node->blackPoints, sizeof stage->blackPoints);
  return CM_OK;
}

// The kind decides which payload is freed, so it must still match what was built. The stage itself
// belongs to the caller and is only reset.
void mg_free_obj_param(ObjParam* stage) {
  if (stage == nullptr) return;
  switch (stage->kind) {
    case kStageMatrix:
      if (stage->matrix.matrix != nullptr) {
        for (uint32_t r = 0; r < 3; ++r) PVKCM_Heap_Free(stage->matrix.matrix[r]);
      }
      PVKCM_Heap_Free(stage->matrix.matrix);
      PVKCM_Heap_Free(stage->matrix.offset);
      break;
    case kStageTable:
      PVKCM_Heap_Free(stage->lut.gridCounts);
      // Frees the array of pointers but not the position tables they point to.
      PVKCM_Heap_Free(const_cast<const void**>(stage->lut.gridPositions));
      PVKCM_Heap_Free(stage->lut.table);
      break;
    case kStageCurves:
      // The channel count is set before the arrays are made, so a failed build can leave channels
      // above 0 with no tables to walk.
      if (stage->curves.tables != nullptr) {
        for (int32_t c = 0; c < stage->curves.channels; ++c) PVKCM_Heap_Free(stage->curves.tables[c]);
      }
      PVKCM_Heap_Free(stage->curves.tables);
      PVKCM_Heap_Free(stage->curves.counts);
      break;
    case kStageParametric:
      PVKCM_Heap_Free(stage->parametric.curves);
      break;
    default:
      break;
  }
  *stage = ObjParam{};
}

// Makes a deep copy that mg_free_1dlut_info releases, or returns null with nothing left allocated.
// A channel with 0 entries makes the whole copy fail, since Allocate refuses a count of 0.
Lut1DInfo* get_1dlut_info(const Lut1DInfo* source) {
  if (source == nullptr || source->channels < 1 || source->counts == nullptr || source->tables == nullptr) {
    return nullptr;
  }
  Lut1DInfo* info = Allocate<Lut1DInfo>(1);
  if (info == nullptr) return nullptr;
  *info = *source;
  const auto channels = static_cast<uint32_t>(source->channels);
  info->counts = Allocate<uint32_t>(channels);
  info->tables = Allocate<uint32_t*>(channels);
  if (info->counts == nullptr || info->tables == nullptr) {
    // One of the arrays is missing here, so the cleanup must not walk the channels.
    info->channels = 0;
    mg_free_1dlut_info(info);
    return nullptr;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    info->counts[c] = source->counts[c];
    info->tables[c] = Allocate<uint32_t>(source->counts[c]);
    if (info->tables[c] == nullptr) {
      mg_free_1dlut_info(info);
      return nullptr;
    }
    std::memcpy(info->tables[c], source->tables[c], 4 * uint64_t{source->counts[c]});
  }
  return info;
}

// Builds identity curves of 256 entries and 16 bits for each channel. Role 2 marks them as neither
// input nor output curves.
Lut1DInfo* get_1dlut_info_for_linear(int32_t channels) {
  if (channels < 1) return nullptr;
  Lut1DInfo* info = Allocate<Lut1DInfo>(1);
  if (info == nullptr) return nullptr;
  info->type = 2;
  info->channels = channels;
  info->bits = 16;
  info->role = 2;
  info->counts = Allocate<uint32_t>(static_cast<uint32_t>(channels));
  info->tables = Allocate<uint32_t*>(static_cast<uint32_t>(channels));
  if (info->counts == nullptr || info->tables == nullptr) {
    mg_free_1dlut_info(info);
    return nullptr;
  }
  for (int32_t c = 0; c < channels; ++c) {
    info->counts[c] = 256;
    info->tables[c] = Allocate<uint32_t>(256);
    if (info->tables[c] == nullptr) {
      mg_free_1dlut_info(info);
      return nullptr;
    }
    // 257 * i repeats the byte in both halves, so 128 gives 32896 and 255 gives exactly 65535.
    for (uint32_t i = 0; i < 256; ++i) info->tables[c][i] = 257 * i;
  }
  return info;
}

int32_t mg_free_1dlut_info(Lut1DInfo* info) {
  if (info == nullptr) return CM_OK;
  if (info->tables != nullptr) {
    // Tables are freed before the array that holds their pointers. Channels not yet made are null
    // in a partly built set.
    for (int32_t c = 0; c < info->channels; ++c) PVKCM_Heap_Free(info->tables[c]);
  }
  PVKCM_Heap_Free(info->tables);
  PVKCM_Heap_Free(info->counts);
  PVKCM_Heap_Free(info);
  return CM_OK;
}

void mg_VEC3init(VEC3 v, double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void mg_MAT3eval(VEC3 out, const MAT3 m, const VEC3 v) {
  VEC3 r;
  // The result is gathered in r first, so out may be the same vector as v.
  for (int i = 0; i < 3; ++i) r[i] = m[i][2] * v[2] + (m[i][1] * v[1] + m[i][0] * v[0]);
  std::memcpy(out, r, sizeof r);
}

// Inverts by cofactors over the determinant. Returns 1 on success and 0 on failure, unlike the CM_
// codes, where 0 means success.
int32_t mg_MAT3inverse(const MAT3 m, MAT3 out) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  // The limit is absolute and so depends on the matrix's scale: 0.01 times the identity has a
  // determinant of 0.000001 and is refused although it has an inverse. out is left unchanged then.
  if (std::fabs(det) < 0.0001) return 0;
  const MAT3 inv = {{c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
                     (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
                    {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
                     (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
                    {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
                     (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
  // Copied only once the whole inverse is computed, so out may be the same matrix as m.
  std::memcpy(out, inv, sizeof inv);
  return 1;
}

// Finds x with m * x = b by way of the inverse. When the matrix is refused it returns 0 and leaves
// x as it was, so test the result before using x.
int32_t mg_MAT3solve(VEC3 x, const MAT3 m, const VEC3 b) {
  MAT3 copy, inverse;
  std::memcpy(copy, m, sizeof copy);
  if (!mg_MAT3inverse(copy, inverse)) return 0;
  mg_MAT3eval(x, inverse, b);
  return 1;
}
