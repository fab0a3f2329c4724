// The derived-parameter operations of the parameter set: MDF arrays and
// ratios, the page-start derivations (convert tables, memory blocks), the
// calibration check and the microweave block. The set calls them at the
// points where its set-level rules hand work on; this default does nothing
// and answers 0, so the set runs on its own until the real operations are
// installed with CPRTInfoSet::SetDerivedParameters.
#pragma once
#include "render/api/ZRHR_Types.h"

class CPRTInfoSet;

class IDerivedParameters {
 public:
  virtual ~IDerivedParameters() = default;
  // kind 1: ratios in, raw array 1555 out; kind 2: raw values in, ratios 1591 out.
  virtual int SetMdfArrary(CPRTInfoSet& /*set*/, int* /*array*/, int /*n*/, int /*kind*/) { return 0; }
  // One ink (by ink code) in 1591 and 1555.
  virtual int SetOneInkMdfRatio(CPRTInfoSet& /*set*/, int /*ratio*/, int /*ink_code*/) { return 0; }
  // Every colour ink (list 787) in 1591 and 1555.
  virtual int SetColorMDF(CPRTInfoSet& /*set*/, int /*ratio*/) { return 0; }
  // After 1612 or 1622 was stored.
  virtual int CheckYCalibData(CPRTInfoSet& /*set*/, PARAM_ID /*id*/) { return 0; }
  // Page start: convert tables and memory blocks 1585, 1586.
  virtual int SetInternalParameters(CPRTInfoSet& /*set*/) { return 0; }
  // The microweave parameter block 2314 for a layer count.
  virtual int SetMWParameters(CPRTInfoSet& /*set*/, int /*layers*/) { return 0; }
};
