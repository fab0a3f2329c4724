/*
 * Turns stage and chain descriptions into plain numbers: curve stages are sampled at consecutive
 * input codes, 3x3 matrices are combined or copied, and a chain with one input is built into a
 * link whose table is copied out. The stage arithmetic comes from StageArith; the checks, local
 * buffers and cleanup are done here.
 */
#include "cmm/object/StageHelpers.h"

#include <cstring>

#include "cmm/object/StageArith.h"

namespace {

// al_parametric divides by 2^bits - 1, which is zero for 0 bits; up to 30 bits, 2^bits fits an
// int32_t.
bool Sampling(const CurveSampling* out) {
  return out != nullptr && out->entries != nullptr && out->inBits >= 1 && out->inBits <= 30 && out->outBits >= 1 &&
         out->outBits <= 30;
}

bool Matrix3(const ObjParam* s) {
  return s != nullptr && s->kind == kStageMatrix && s->matrix.rows == 3 && s->matrix.cols == 3 &&
         s->matrix.matrix != nullptr;
}

}  // namespace

int32_t mg_make_parametric(const ObjParam* stage, uint32_t channel, CurveSampling* out) {
  if (stage == nullptr || stage->kind != kStageParametric || channel >= stage->parametric.channels ||
      stage->parametric.curves == nullptr || !Sampling(out)) {
    return CM_ERR_REJECTED;
  }
  // The evaluator may mend a curve's parameters: it works on a copy.
  ParametricCurve curve = stage->parametric.curves[channel];
  int32_t in[1], result[1];
  StageValues v{out->inBits, out->outBits, in, result};
  // Entry i is the curve at input code i, so 2^inBits entries cover the range; later ones repeat
  // the value at full scale.
  for (uint32_t i = 0; i < out->count; ++i) {
    in[0] = static_cast<int32_t>(i);
    al_parametric(&curve, 0, 0, &v);
    out->entries[i] = result[0];
  }
  return CM_OK;
}

int32_t mg_make_curve(const ObjParam* stage, uint32_t channel, CurveSampling* out) {
  if (stage == nullptr || stage->kind != kStageCurves || channel >= static_cast<uint32_t>(stage->curves.channels) ||
      !Sampling(out)) {
    return CM_ERR_REJECTED;
  }
  // al_curve reads and writes the channel's own slot.
  int32_t in[16] = {}, result[16] = {};
  StageValues v{out->inBits, out->outBits, in, result};
  for (uint32_t i = 0; i < out->count; ++i) {
    in[channel] = static_cast<int32_t>(i);
    // A refusal depends on the curve, not on the input value, so it comes before any entry is
    // written.
    const int32_t rc = al_curve(&stage->curves, channel, &v);
    if (rc != CM_OK) return rc;
    out->entries[i] = result[channel];
  }
  return CM_OK;
}

int32_t mg_compose_matrix(uint32_t bits, const ObjParam* a, const ObjParam* b, Rational out[3][3]) {
  if (!Matrix3(a) || !Matrix3(b) || out == nullptr) return CM_ERR_REJECTED;
  // al_compose_matrix can fail with its output half written; the local block keeps the caller's
  // matrix unchanged then.
  Rational block[3][3];
  Rational* rows[3] = {block[0], block[1], block[2]};
  const int32_t rc = al_compose_matrix(bits, a->matrix.matrix, b->matrix.matrix, rows);
  if (rc != CM_OK) return rc;
  std::memcpy(out, block, sizeof block);
  return CM_OK;
}

int32_t mg_create_fraction_info(const ObjParam* a, Rational out[3][3]) {
  if (!Matrix3(a) || out == nullptr) return CM_ERR_REJECTED;
  for (int r = 0; r < 3; ++r) std::memcpy(out[r], a->matrix.matrix[r], 3 * sizeof(Rational));
  return CM_OK;
}

int32_t mg_make_multi_curve(const ConnectParam* chain, uint32_t n, uint32_t* out) {
  if (chain == nullptr || chain->params == nullptr || chain->count < 1 || out == nullptr) return CM_ERR_ARGUMENT;
  auto* link = static_cast<LinkObject*>(PVKCM_Heap_Alloc(1, sizeof(LinkObject)));
  if (link == nullptr) return CM_ERR_MEMORY;
  *link = LinkObject{};
  uint32_t counts[16];
  for (uint32_t& c : counts) c = n;
  const LinkParams params{kGridUniform, 2, 16, 0, counts, 0, nullptr};
  const uint32_t flags = 0;
  const int32_t rc = PVKOB_CreateObj(&params, chain, &flags, link, 0);
  if (rc == CM_OK) {
    if (link->inChannels == 1) {
      // The outputs of one input step lie side by side, so out needs room for outChannels * n
      // values.
      std::memcpy(out, link->table, uint64_t{link->outChannels} * n * sizeof(uint32_t));
    }
    PVKOB_FreeObj(link);
  }
  const bool oneInput = link->inChannels == 1;
  PVKCM_Heap_Free(link);
  if (rc != CM_OK) return rc;
  return oneInput ? CM_OK : CM_ERR_REJECTED;
}
