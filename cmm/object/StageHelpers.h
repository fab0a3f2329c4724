// Stage helpers for the matching layer's matrix path: curve stages sampled
// into tables, matrix stages as fractions (composed or copied), and a
// one-input chain sampled at n points.
#pragma once
#include <cstdint>

#include "cmm/object/CmObject.h"

// `count` codes of `inBits` bits in, results of `outBits` bits out (not
// clamped: the caller holds them to its own range).
struct CurveSampling {
  uint32_t count;
  uint32_t inBits;
  uint32_t outBits;
  int32_t* entries;
};

// Channel `channel` of a parametric (kind 3) or sampled (kind 2) curve stage.
// -1600 for another stage kind or a channel it does not have.
int32_t mg_make_parametric(const ObjParam* stage, uint32_t channel, CurveSampling* out);
int32_t mg_make_curve(const ObjParam* stage, uint32_t channel, CurveSampling* out);
// B after A, as fractions over 2^bits; -1600 unless both are 3x3 matrices.
int32_t mg_compose_matrix(uint32_t bits, const ObjParam* a, const ObjParam* b, Rational out[3][3]);
int32_t mg_create_fraction_info(const ObjParam* a, Rational out[3][3]);
// out: n x the chain's output channels samples on the 16-bit scale.
int32_t mg_make_multi_curve(const ConnectParam* chain, uint32_t n, uint32_t* out);
