/*
 * Builds a colour-matching object from one to five profiles and releases it again. mg_create_obj
 * turns the profiles into records, one per direction used, the records into filter graphs, and the
 * graphs into one flat chain of stages. That chain is either kept in the object as it is or
 * sampled into a grid link by SampleStage. A local Build owns the intermediate pieces, so a
 * failure on the way frees what exists, and a piece that moves into the object must be cleared in
 * Build. The PVKOB_ functions check their pointers and pass a chain on to the linking and proofing
 * routines.
 */
#include "cmm/object/CmObject.h"

#include "cmm/object/KSave.h"
#include "cmm/object/SamplingGrids.h"

#include <cstring>

namespace {

enum : uint32_t { kScanner = 0, kDisplay = 1, kOutput = 2, kLink = 3, kSpace = 4, kAbstract = 5, kNamed = 6 };
enum : uint32_t {
  // This mask includes kOptKeepBlack (0x2), so a test against it also succeeds when only black
  // preservation is asked for.
  kOptPureColours = 0x72,
  kOptKeepBlack = 0x2,
  kOptGrayCare = 0x8,
  kOptRoundTrip = 0x100,
  kOptInCurves = 0x200,
  kOptOutCurves = 0x400,
  kOptLabOut = 0x1000,
  kOptPcsOut = 0x1000000,
  kOptPcsIn = 0x2000000,
};
enum : uint32_t { kStageRGB = 1, kStageCMYK = 4 };

int32_t ClassOf(PVKPS_Profile* p, uint32_t* cls) { return mg_get_header_info(p, 0, 0, cls); }

// A version that cannot be read counts as 2 and does not fail the build.
int32_t VersionOf(PVKPS_Profile* p) {
  uint32_t v = 0;
  return get_header_info_profile_version(p, &v) == CM_OK ? static_cast<int32_t>(v) : 2;
}

// The list comes zeroed from the heap, so a record without elements was never filled and is
// skipped. That lets a half-filled list be released with its full count.
void DeleteRecords(ProfileParam* records, int32_t count) {
  if (records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].elements != nullptr) mg_delete_profile_param(&records[i]);
  }
  PVKCM_Heap_Free(records);
}

void ClearGraphs(FilterGraph* graphs, int32_t count) {
  if (graphs == nullptr) return;
  for (int32_t i = 0; i < count; ++i) clear_arena(&graphs[i]);
  PVKCM_Heap_Free(graphs);
}


}  // namespace

// Works in two passes: the first counts the records and refuses unsupported classes, the second
// fills them. Directions alternate along the chain, so an inner device profile gives two records.
// Three device profiles give 1 + 2 + 1 = 4 records with directions 0, 1, 0, 1. A round trip
// through one profile gives 1, 0 and through two gives 0, 1, 0. The caller owns the list on
// success; on failure it gets null and a count of 0.
int32_t create_profile_params(PVK_CMPROFILE* chain, int32_t count, uint32_t flags, ProfileParam** records,
                              int32_t* recordCount) {
  *records = nullptr;
  *recordCount = 0;
  const bool roundTrip = (flags & kOptRoundTrip) != 0;
  int32_t total = 0;
  for (int32_t j = 0; j < count; ++j) {
    uint32_t cls = 0;
    const int32_t rc = ClassOf(chain[j].profile, &cls);
    if (rc != CM_OK) return rc;
    const bool end = j == 0 || j == count - 1;
    switch (cls) {
      case kScanner: case kDisplay: case kOutput: case kSpace: case kAbstract:
        if (roundTrip) {
          if (cls == kSpace || cls == kAbstract) return CM_ERR_NOT_SUPPORTED;
          total += count == 1 ? 2 : j == 0 ? 1 : 2;
        } else {
          total += end ? 1 : 2;
        }
        break;
      case kLink:
        // A link profile is accepted only at the head of a chain and fills a single record.
        if (j != 0 || roundTrip) return CM_ERR_NOT_SUPPORTED;
        total += 1;
        break;
      case kNamed:
        return CM_ERR_NOT_SUPPORTED;
      default:
        return CM_ERR_NOT_RECOGNISED;
    }
  }
  ProfileParam* list = PVKCM_HeapZeroed<ProfileParam>(static_cast<uint32_t>(total));
  if (list == nullptr) return CM_ERR_MEMORY;
  const PVK_CMOPTION options{flags, {}, 0, 0, 0};
  int32_t j = 0, previous = 0;
  uint32_t direction = 1;  // of the record before
  bool abstractVisited = false;
  for (int32_t r = 0; r < total; ++r) {
    uint32_t cls = 0;
    // The index is checked because it advances by its own rules, apart from the record count.
    // Running past the chain ends in an error, not a read beyond its end.
    int32_t rc = j < count ? ClassOf(chain[j].profile, &cls) : CM_ERR_NOT_RECOGNISED;
    uint32_t dir = 0, intent = chain[j < count ? j : 0].intent;
    bool advance = false;
    if (rc == CM_OK) {
      if (cls == kLink) {
        dir = 0;
        intent = 0;
        advance = true;
      } else if (cls == kAbstract) {
        dir = 0;
        intent = 0;
        // Between two profiles an abstract profile is read twice.
        const bool middle = j > 0 && j < count - 1;
        advance = !middle || abstractVisited;
        // The mark is set on the first reading and cleared on the second, so a later abstract
        // profile in the same chain starts afresh.
        abstractVisited = middle && !abstractVisited;
      } else if (r == 0) {
        if (count == 1 && roundTrip) {
          dir = 1;
        } else {
          dir = (flags & kOptPcsIn) != 0 && (flags & kOptPcsOut) == 0 ? 1 : 0;
          advance = true;
        }
      } else {
        dir = direction == 0 ? 1 : 0;
        // The profile is finished once its direction 0 record is made. After direction 1 the index
        // stays, and the next record reads the same profile the other way.
        advance = dir == 0;
      }
      // Each record also sees the profile of the record before it; the first record is paired with
      // its own profile.
      const ProfilePair pair{chain[previous].profile, chain[previous].intent, chain[j].profile, intent};
      rc = mg_create_profile_param(&pair, dir, &options, &list[r]);
    }
    if (rc != CM_OK) {
      DeleteRecords(list, total);
      return rc;
    }
    direction = dir;
    previous = j;
    if (advance) ++j;
  }
  *records = list;
  *recordCount = total;
  return CM_OK;
}

// Chooses how the chain will be run: 0 to sample it, 1 for matrix, 2 for gray, -1 when nothing
// fits. More than two records are always sampled. The order of the tests matters: gray in the
// first record returns 2 before the second is looked at, whereas a matrix record followed by a
// gray one gives 0.
int32_t check_connect_param(int32_t count, const ProfileParam* records) {
  if (count > 2) return 0;
  if (count < 1) return -1;
  bool matrix = false, gray = false;
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].matchType == kMatchLut) return 0;
    if (records[i].matchType == kMatchGray && i == 0) return 2;
    matrix = matrix || records[i].matchType == kMatchMatrix;
    gray = gray || records[i].matchType == kMatchGray;
  }
  if (gray) return matrix ? 0 : 2;
  return matrix ? 1 : -1;
}

// Walks the graphs twice, first to size the array and then to fill it, so the stages of all graphs
// lie in one array in profile order. Each walk is given a mark one above the output node's current
// one, which sets it apart from the walk before. On failure the chain is left empty.
int32_t create_connect_param(FilterGraph* graphs, int32_t count, ConnectParam* out) {
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    convert_filtergraph_count(graphs[i].outputNode, graphs[i].outputNode->visitMark + 1, &total);
  }
  out->count = 0;
  out->params = nullptr;
  if (total < 1) return CM_ERR_NOT_RECOGNISED;
  ObjParam* params = PVKCM_HeapZeroed<ObjParam>(static_cast<uint32_t>(total));
  if (params == nullptr) return CM_ERR_MEMORY;
  out->params = params;
  out->count = total;
  int32_t index = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t start = index;
    const int32_t rc = convert_filtergraph_to_obj_param(graphs[i].outputNode, graphs[i].outputNode->visitMark + 1,
                                                        params, &index, total);
    // Stages are tagged before the result is tested; the second bound keeps the loop inside the
    // array should the index run past the total.
    for (int32_t k = start; k < index && k < total; ++k) params[k].version = graphs[i].version;
    if (rc != CM_OK) {
      delete_connect_param(out);
      return rc;
    }
  }
  return CM_OK;
}

// Frees the stages but not the ConnectParam itself, which stays with its holder. Pointer and count
// are reset, so a second call finds nothing to release.
int32_t delete_connect_param(ConnectParam* chain) {
  if (chain == nullptr) return CM_ERR_NO_RECORD;
  for (int32_t i = 0; chain->params != nullptr && i < chain->count; ++i) mg_free_obj_param(&chain->params[i]);
  PVKCM_Heap_Free(chain->params);
  chain->params = nullptr;
  chain->count = 0;
  return CM_OK;
}

int32_t PVKOB_CreateObj(const LinkParams* descriptor, const ConnectParam* chain, const uint32_t* flags,
                        LinkObject* link, uint32_t firstStages) {
  if (descriptor == nullptr || chain == nullptr || flags == nullptr) return CM_ERR_REJECTED;
  // A negative count becomes 0 here; a plain cast would turn it into a huge unsigned one.
  return connect_multi_param(descriptor, chain->params, chain->count > 0 ? static_cast<uint32_t>(chain->count) : 0,
                             *flags, link, firstStages);
}

int32_t PVKOB_CreateEnEqualTbl(const EnEqualRequest* descriptor, const ConnectParam* chain, EnEqualTable* uneven) {
  if (descriptor == nullptr || chain == nullptr || uneven == nullptr) return CM_ERR_REJECTED;
  return create_enequal(descriptor, chain->params, chain->count > 0 ? static_cast<uint32_t>(chain->count) : 0, uneven);
}

int32_t PVKOB_Proof(const ConnectParam* chain, const ProofFormat* format, uint32_t count, const void* in, void* out) {
  if (chain == nullptr || format == nullptr) return CM_ERR_REJECTED;
  return connect_proof(chain->params, chain->count > 0 ? static_cast<uint32_t>(chain->count) : 0, format, count, in,
                       out);
}

// Also serves for objects that were only partly built. Without a stage array it returns
// CM_ERR_ARGUMENT but still frees the curves and the object, so the pointer is dead whatever the
// result.
int32_t mg_free_obj(CMObj* object) {
  if (object == nullptr) return CM_ERR_ARGUMENT;
  int32_t rc = CM_OK;
  if (object->stages == nullptr) {
    rc = CM_ERR_ARGUMENT;
  } else {
    for (int32_t i = 0; i < object->stageCount; ++i) {
      CMStage& s = object->stages[i];
      if (s.link.block != nullptr) PVKOB_FreeObj(&s.link);
      if (s.uneven.block != nullptr) PVKOB_FreeEnEqualTbl(&s.uneven);
      delete_connect_param(&s.chain);
    }
    PVKCM_Heap_Free(object->stages);
  }
  mg_free_1dlut_info(object->inCurves);
  mg_free_1dlut_info(object->outCurves);
  PVKCM_Heap_Free(object);
  return rc;
}

namespace {

// Grid points per channel for a sampled link (step 11a of the builder); G is
// the medium count or more, as the profiles' tables ask.
uint32_t GridFor(uint32_t mode, uint32_t flags, bool cmykIn, uint32_t G, const SamplingGrids& grids) {
  const bool roundTrip = (flags & kOptRoundTrip) != 0, pcs = (flags & (kOptPcsOut | kOptPcsIn)) != 0;
  switch (mode) {
    case 0: return cmykIn && !roundTrip ? grids.coarse : grids.medium;
    case 1: return roundTrip ? grids.fine : pcs ? grids.medium : cmykIn ? grids.coarse : grids.medium;
    // Outside round trips and PCS links, RGB-like input follows the profiles' tables only up to
    // the fine grid: if that is 33, a G of 45 gives 33 here, while mode 4 would keep 45.
    case 2: return roundTrip ? grids.finest : pcs ? G : cmykIn ? grids.medium : G <= grids.fine ? G : grids.fine;
    case 3: return grids.fine;  // only in round trips: sampled as mode 1 would
    default: return roundTrip ? grids.finest : G;
  }
}

// Owner of everything made during a build; its destructor runs on each early return. recordCount
// sizes both the records and the graphs. Whoever takes a piece out must null or reset it here, or
// it is freed twice.
struct Build {
  ProfileParam* records = nullptr;
  int32_t recordCount = 0;
  FilterGraph* graphs = nullptr;
  ConnectParam chain{};
  CMObj* object = nullptr;
  ~Build() {
    DeleteRecords(records, recordCount);
    ClearGraphs(graphs, recordCount);
    delete_connect_param(&chain);
    if (object != nullptr) mg_free_obj(object);
  }
};

// Fills the object's single stage with a sampled link and uses up the chain in Build. What it
// makes before a failure already hangs on the object or Build, so the early returns need no
// cleanup of their own.
int32_t SampleStage(Build& b, uint32_t mode, const PVK_CMOPTION& options, int32_t profiles, int32_t firstStages,
                    uint32_t G, const SamplingGrids& grids) {
  CMObj* o = b.object;
  CMStage& stage = o->stages[0];
  ObjParam* params = b.chain.params;
  const int32_t count = b.chain.count;
  const uint32_t flags = options.flags;
  const ObjParam& first = params[0];
  const ObjParam& last = params[count - 1];
  const bool cmykIn = first.inColour == kStageCMYK;
  const uint32_t grid = GridFor(mode, flags, cmykIn, G, grids);
  uint32_t sampler = 0x4;
  // Modes 2 and 4 add this bit unless kOptGrayCare holds it back.
  if ((mode == 2 || mode == 4) && (flags & kOptGrayCare) == 0) sampler |= 0x8;
  sampler |= flags & (kOptRoundTrip | kOptPcsOut | kOptPcsIn);
  if ((flags & kOptLabOut) != 0) sampler |= 0x4000000;
  const bool cmykBoth = cmykIn && last.outColour == kStageCMYK;
  if (profiles == 2 && (flags & kOptKeepBlack) != 0 && cmykBoth) sampler |= 0x1;
  const bool pureColours = profiles == 2 && (flags & kOptPureColours) != 0;
  const uint32_t inChannels = static_cast<uint32_t>(mg_get_channel_count(first.inColour));
  const uint32_t outChannels = static_cast<uint32_t>(mg_get_channel_count(last.outColour));
  // If the chain starts with a curve stage and no pure-colour flag applies, those curves become
  // the object's input table. Otherwise a linear table with the right channel count takes its
  // place. The output side below mirrors this with the last stage.
  if ((flags & kOptInCurves) != 0) {
    if (!pureColours) sampler |= kChainIdentityFirst;
    o->inCurves = !pureColours && first.kind == kStageCurves ? get_1dlut_info(&first.curves)
                                                              : get_1dlut_info_for_linear(static_cast<int32_t>(inChannels));
    if (o->inCurves == nullptr) return CM_ERR_MEMORY;
  }
  if ((flags & kOptOutCurves) != 0) {
    if (!pureColours) sampler |= kChainIdentityLast;
    o->outCurves = !pureColours && last.kind == kStageCurves ? get_1dlut_info(&last.curves)
                                                              : get_1dlut_info_for_linear(static_cast<int32_t>(outChannels));
    if (o->outCurves == nullptr) return CM_ERR_MEMORY;
  }
  uint32_t counts[16];
  for (uint32_t k = 0; k < 16; ++k) counts[k] = grid;
  // Uneven grids serve RGB links up to 33 points; finer grids are even.
  if (first.inColour == kStageRGB && last.outColour == kStageRGB && mode != 0 && grid <= 33) {
    const EnEqualRequest request{2, 16, 1, counts};
    const int32_t rc = PVKOB_CreateEnEqualTbl(&request, &b.chain, &stage.uneven);
    if (rc != CM_OK) return rc;
  }
  // Even spacing is the default. Position tables replace it only if the block above built them;
  // the object came zeroed, so the block pointer is null otherwise.
  LinkParams link{kGridUniform, 2, 16, 0, counts, 0, nullptr};
  if (stage.uneven.block != nullptr) {
    link = LinkParams{kGridPositions, 2, 16, stage.uneven.elementType, stage.uneven.gridCounts, 16,
                      const_cast<const void* const*>(stage.uneven.tables)};
  }
  int32_t rc = PVKOB_CreateObj(&link, &b.chain, &sampler, &stage.link, static_cast<uint32_t>(firstStages));
  if (rc != CM_OK) return rc;
  // The ink total of the output's separation table limits K preservation.
  if (profiles == 2 && (flags & kOptKeepBlack) != 0 && cmykBoth) PVKOB_GetDutyParam(&b.chain, stage.adjust);
  // The references first and last point into this array, so nothing below may use them. The ink
  // limits above had to be read before this point as well.
  delete_connect_param(&b.chain);
  stage.kind = kCMLink;
  if (mode == 0) {
    // Resampled on the fine grid (33 points) through the coarse link itself.
    ObjParam coarse = lc_link_as_stage(&stage.link, static_cast<uint32_t>(o->lastVersion));
    const ConnectParam one{1, &coarse};
    uint32_t fine[16];
    for (uint32_t& f : fine) f = grids.fine;
    const LinkParams second{kGridUniform, 2, 16, 0, fine, 0, nullptr};
    LinkObject resampled{};
    // The coarse table already holds the whole chain's values.
    const uint32_t resampling = sampler & ~uint32_t{0x1 | 0x100 | kChainIdentityFirst | kChainIdentityLast};
    // A one-stage chain has no boundary between profiles, hence 0 for the first profile's stage
    // count.
    rc = PVKOB_CreateObj(&second, &one, &resampling, &resampled, 0);
    if (rc != CM_OK) return rc;
    // These values are taken from the coarse link before it is freed. The assignment below then
    // hands the new link's memory to the stage, so the local copy must not be freed.
    std::memcpy(resampled.adjustTables, stage.link.adjustTables, sizeof resampled.adjustTables);
    resampled.outColour = stage.link.outColour;
    PVKOB_FreeObj(&stage.link);
    stage.link = resampled;
  }
  return CM_OK;
}

}  // namespace

// Runs the whole build in a fixed order: records, colours, object, graphs, chain, then a kept or a
// sampled stage. *out is null unless every step succeeds. The object holds one stage whatever the
// number of profiles.
int32_t mg_create_obj(PVK_CMPROFILE* chain, int32_t count, uint32_t intent, const PVK_CMOPTION* options, CMObj** out) {
  if (out == nullptr) return CM_ERR_ARGUMENT;
  *out = nullptr;
  if (chain == nullptr || options == nullptr || count < 1 || count > 5) return CM_ERR_ARGUMENT;
  if (intent > 4) return CM_ERR_ARGUMENT;
  for (int32_t j = 0; j < count; ++j) {
    if (chain[j].profile == nullptr || chain[j].intent > 3) return CM_ERR_ARGUMENT;
  }
  const uint32_t flags = options->flags;
  // This writes to the caller's own chain record, so a lone profile with intent 3 comes back with
  // 1.
  if (count == 1 && (flags & (kOptPcsOut | kOptPcsIn)) == 0 && chain[0].intent == 3) chain[0].intent = 1;
  Build b;
  int32_t rc = create_profile_params(chain, count, flags, &b.records, &b.recordCount);
  if (rc != CM_OK) return rc;
  const int32_t firstVersion = VersionOf(chain[0].profile), lastVersion = VersionOf(chain[count - 1].profile);

  // Colours of the object.
  uint32_t inCode = 0, outCode = 0;
  const bool single = count == 1;
  // Selector 1 reads the profile's colour space and 2 its connection space. A lone profile
  // normally runs from 1 to 2, and with kOptPcsIn from 2 to 1. Longer chains use 1 at both ends.
  // Round trips leave the output code at 0, which the test below allows for them alone.
  rc = mg_get_header_info(chain[0].profile, 0, single && (flags & (kOptRoundTrip | kOptPcsIn)) != 0 ? 2 : 1, &inCode);
  if (rc == CM_OK && (flags & kOptRoundTrip) == 0) {
    const uint32_t selector = single ? ((flags & kOptPcsIn) != 0 ? 1 : 2) : 1;
    rc = mg_get_header_info(chain[count - 1].profile, 0, selector, &outCode);
  }
  if (rc != CM_OK) return rc;
  if (inCode == 0 || ((flags & kOptRoundTrip) == 0 && outCode == 0)) return CM_ERR_NOT_RECOGNISED;

  CMObj* o = b.object = PVKCM_HeapZeroed<CMObj>(1);
  if (o == nullptr) return CM_ERR_MEMORY;
  o->stageCount = 1;
  const uint32_t stageIn = convert_color(inCode), stageOut = (flags & kOptRoundTrip) != 0 ? 0 : convert_color(outCode);
  if (single) {
    // Round trips, and PCS input with kOptLabOut, get colour code 2 whatever the header says; the
    // PCS output side below does the same.
    o->inColour = (flags & kOptRoundTrip) != 0 || ((flags & kOptPcsIn) != 0 && (flags & kOptLabOut) != 0) ? 2 : stageIn;
    o->outColour = (flags & kOptPcsOut) != 0 && (flags & kOptLabOut) != 0 ? 2 : stageOut;
  } else {
    o->inColour = stageIn;
    o->outColour = stageOut;
  }
  // Three or more profiles with intent 0 run as mode 1, so the two-pass sampling of mode 0 serves
  // at most two profiles.
  const uint32_t mode = count >= 3 && intent == 0 ? 1 : intent;
  o->intent = mode;
  o->options = *options;
  o->firstVersion = firstVersion;
  o->lastVersion = lastVersion;
  o->stages = PVKCM_HeapZeroed<CMStage>(1);
  b.graphs = PVKCM_HeapZeroed<FilterGraph>(static_cast<uint32_t>(b.recordCount));
  if (o->stages == nullptr || b.graphs == nullptr) return CM_ERR_MEMORY;

  // Mode 3 keeps the stage chain whatever the records' match types are. The round-trip test comes
  // second so that it wins even then and the chain is sampled.
  int32_t kind = mode == 3 ? 3 : check_connect_param(b.recordCount, b.records);
  if ((flags & kOptRoundTrip) != 0) kind = 0;
  rc = create_filtergraph(b.records, b.recordCount, b.graphs);
  if (rc == CM_OK) rc = create_connect_param(b.graphs, b.recordCount, &b.chain);
  if (rc != CM_OK) return rc;
  int32_t firstStages = 0;
  if (count >= 2) {
    // Stages of the first graph, counted on a fresh walk.
    convert_filtergraph_count(b.graphs[0].outputNode, b.graphs[0].outputNode->visitMark + 1, &firstStages);
  }
  const SamplingGrids grids = mg_get_sampling_grids();
  // G becomes the largest first-axis grid among the chain's tables, but not below medium nor above
  // the widest grid. If medium is 17 and two tables have 9 and 25 points, G ends at 25.
  uint32_t G = grids.medium;
  for (int32_t i = 0; i < b.chain.count; ++i) {
    const ObjParam& s = b.chain.params[i];
    if (s.kind == kStageTable && s.lut.gridCounts != nullptr && s.lut.gridCounts[0] > G) G = s.lut.gridCounts[0];
    // Neither matrix routine evaluates white or black-point stages: chains
    // holding them are sampled.
    if ((s.kind == kStageWhite || s.kind == kStageBlack) && kind == 1) kind = 0;
  }
  if (G > grids.widest) G = grids.widest;
  // Only the chain is read from here on, so it must not depend on records or graphs. The pointers
  // are nulled because Build's destructor would otherwise free them again.
  DeleteRecords(b.records, b.recordCount);
  b.records = nullptr;
  ClearGraphs(b.graphs, b.recordCount);
  b.graphs = nullptr;

  // A -1 from check_connect_param, meaning no usable match type, is turned into an error here
  // unless mode 3 or a round trip has replaced it.
  if (kind < 0 || kind > 3) return CM_ERR_NOT_RECOGNISED;
  CMStage& stage = o->stages[0];
  if (kind >= 1) {
    stage.kind = static_cast<uint32_t>(kind);
    stage.chain = b.chain;
    // The stage now owns the parameters. Resetting Build's copy keeps its destructor from freeing
    // them under the object.
    b.chain = ConnectParam{};
    const ObjParam& first = stage.chain.params[0];
    const ObjParam& last = stage.chain.params[stage.chain.count - 1];
    // Matrix and gray stages get linear curve tables on request, since their own curves stay in
    // the chain; kind 3 gets none.
    if (kind <= 2 && (flags & kOptInCurves) != 0) {
      o->inCurves = get_1dlut_info_for_linear(mg_get_channel_count(first.inColour));
      if (o->inCurves == nullptr) return CM_ERR_MEMORY;
    }
    if (kind <= 2 && (flags & kOptOutCurves) != 0) {
      o->outCurves = get_1dlut_info_for_linear(mg_get_channel_count(last.outColour));
      if (o->outCurves == nullptr) return CM_ERR_MEMORY;
    }
  } else {
    rc = SampleStage(b, mode, *options, count, firstStages, G, grids);
    if (rc != CM_OK) return rc;
  }
  *out = o;
  // Letting go of the object is the last step. Until then any return would free it through Build.
  b.object = nullptr;
  return CM_OK;
}
