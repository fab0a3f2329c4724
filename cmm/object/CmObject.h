// Colour-matching objects: a chain of one to five opened profiles becomes
// one stage, either a sampled device link or a chain of stage descriptions
// evaluated per pixel.
#pragma once
#include <cstdint>

#include "cmm/object/GridPlacement.h"
#include "cmm/object/LinkTable.h"

struct PVK_CMPROFILE {
  PVKPS_Profile* profile;
  uint32_t intent;  // 0..3
};

struct ConnectParam {
  int32_t count;
  ObjParam* params;
};

enum CMStageKind : uint32_t { kCMLink = 0, kCMMatrixShaper = 1, kCMGray = 2, kCMChain = 3 };

struct CMStage {
  uint32_t kind;
  EnEqualTable uneven;  // kind 0: the grid positions the link was sampled on, if any
  LinkObject link;      // kind 0
  ConnectParam chain;   // kinds 1..3
  uint32_t adjust[5];
};

struct CMObj {
  int32_t stageCount;
  uint32_t inColour;
  uint32_t outColour;
  PVK_CMOPTION options;
  uint32_t intent;  // link mode used
  CMStage* stages;
  CMObj* kSaveSource;
  CMObj* proofTarget;
  CMObj* proofLink;
  uint64_t proofState[2][8];
  Lut1DInfo* inCurves;
  Lut1DInfo* outCurves;
  int32_t firstVersion;
  int32_t lastVersion;
};

// Profile-direction records of a chain, in order; *count receives their
// number. The caller releases them (mg_delete_profile_param each, then the
// array with PVKCM_Heap_Free).
int32_t create_profile_params(PVK_CMPROFILE* chain, int32_t count, uint32_t flags, ProfileParam** records,
                              int32_t* recordCount);
int32_t check_connect_param(int32_t count, const ProfileParam* records);
int32_t create_connect_param(FilterGraph* graphs, int32_t count, ConnectParam* out);
int32_t delete_connect_param(ConnectParam* chain);

// The object layer between the builder and the link sampler, the
// grid-spacing tables and the proof conversion: -1600 for a null required
// argument, otherwise the result of the routine it calls.
int32_t PVKOB_CreateObj(const LinkParams* descriptor, const ConnectParam* chain, const uint32_t* flags,
                        LinkObject* link, uint32_t firstStages);
int32_t PVKOB_CreateEnEqualTbl(const EnEqualRequest* descriptor, const ConnectParam* chain, EnEqualTable* uneven);
int32_t PVKOB_Proof(const ConnectParam* chain, const ProofFormat* format, uint32_t count, const void* in, void* out);

int32_t mg_create_obj(PVK_CMPROFILE* chain, int32_t count, uint32_t intent, const PVK_CMOPTION* options, CMObj** out);
// Releases the object, its stage and its curve descriptions (sub-objects
// are their owner's to release).
int32_t mg_free_obj(CMObj* object);
