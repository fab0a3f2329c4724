/*
 * Turns profile-direction records into graphs of nodes, one graph per record, in which a node
 * points back at the nodes and channels it reads. create_filtergraph starts a graph, makes its
 * input node and hands the record's elements in order to the builders; a builder takes the node so
 * far and returns the new last one, or the same one if it adds nothing or fails. Failure is told
 * by graph->status, which keeps the first error and makes later builders return at once. Nodes and
 * tables are single heap blocks owned by the graph's arena and released together by clear_arena.
 */
#include "cmm/object/FilterGraph.h"

#include <cmath>
#include <cstring>

#include "cmm/profile/IccTagReaders.h"

namespace {

// Sizes the per-channel arrays on the stack, so channel counts read from a tag must be tested
// against it before they are used as an index.
constexpr uint32_t kMaxTableInputs = 16;

bool Is(const uint8_t* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

// Reads a field by copying its bytes, because fields in a tag body may lie at addresses the type
// is not aligned for.
template <typename T>
T Get(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// A fixed pair {u16 integer, u16 fraction} as the node word (integer in the
// low half, fraction in the high half).
uint32_t PairWord(const uint8_t* pair) {
  // The pair {1, 0x8000}, that is 1.5, becomes 0x80000001.
  return uint32_t{Get<uint16_t>(pair)} | uint32_t{Get<uint16_t>(pair + 2)} << 16;
}

// The integer half is signed and the fraction is added to it, so -0.5 is -1 + 0.5, the word
// 0x8000FFFF.
double WordValue(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF) + (w >> 16) / 65536.0; }

// The node word of v; false where v lies beyond the words' fixed range
// (-32768 to just under 32768).
bool ValueWord(double v, uint32_t* word) {
  // The range test is written so that NaN fails it too, and it comes before the cast, which is
  // undefined outside int32. For 0.5 the fixed value is 0x8000 and the word 0x80000000.
  const double rounded = std::floor(v * 65536.0 + 0.5);
  if (!(rounded >= -2147483648.0 && rounded < 2147483648.0)) return false;
  const auto fixed = static_cast<uint32_t>(static_cast<int32_t>(rounded));
  *word = fixed >> 16 | (fixed & 0xFFFF) << 16;
  return true;
}

uint32_t TypeIndex(const void* record) { return static_cast<const PVKPS_TagRecordHead*>(record)->type_index; }
// The record must be known to be non-null: the added offset would turn null into an address that
// looks usable.
const uint8_t* Body(const void* record) { return static_cast<const uint8_t*>(record) + kIccTagBodyOffset; }

void Fail(FilterGraph* graph, int32_t code) {
  if (graph->status == CM_OK) graph->status = code;
}

// A node recorded in the arena, or null (the graph has failed).
FilterGraphNode* NewNode(FilterGraph* graph, uint32_t kind, int32_t inputCount, uint32_t outputCount,
                         ColourCode inColour, ColourCode outColour) {
  // After a failure no more nodes are made. Builders may thus ask for several nodes and tables in
  // a row and test them together.
  if (graph->status != CM_OK) return nullptr;
  FilterGraphNode* node = filter_graph_create_node_with_data(inputCount, outputCount);
  if (node == nullptr) {
    Fail(graph, CM_ERR_MEMORY);
    return nullptr;
  }
  if (!add_to_arena(graph, node, kArenaNode)) return nullptr;
  node->kind = kind;
  node->inColour = inColour;
  node->outColour = outColour;
  return node;
}

// A table recorded in the arena, or null: -1000 beyond the size limit or
// for grid counts no interpolation can use, -2000 when memory runs out.
LutTable* NewTable(FilterGraph* graph, uint32_t n, const uint32_t* grid, uint32_t outputs) {
  if (graph->status != CM_OK) return nullptr;
  const uint64_t bytes = lut_table_bytes(n, grid, outputs);
  if (bytes == 0 || bytes > kLutTableLimit) {
    Fail(graph, CM_ERR_NOT_RECOGNISED);
    return nullptr;
  }
  LutTable* table = lut_create(n, grid, outputs);
  if (table == nullptr) {
    Fail(graph, CM_ERR_MEMORY);
    return nullptr;
  }
  return add_to_arena(graph, table, kArenaTable) ? table : nullptr;
}

void ReadFrom(FilterGraphNode* node, FilterGraphNode* previous, uint32_t firstChannel) {
  for (int32_t i = 0; i < node->inputCount; ++i) {
    node->inputs[i] = {previous, firstChannel + static_cast<uint32_t>(i)};
  }
}

// Gamma of a one-entry curve: u8Fixed8 with the fraction scaled by 257/65536,
// so that 0x0233 reads 2.2 exactly.
double Gamma(uint16_t v) { return (v >> 8) + (v & 0xFF) * 0.0039215087890625; }

void SetGamma(FilterGraphNode* node, double g) {
  node->kind = kNodeParametric;
  // Resetting the whole curve selects function 0, a plain power, and clears the inverse flag, so
  // callers set that flag after this call.
  node->parametric = ParametricCurve{};
  node->parametric.params[0] = g;
}

// A sampled-curve node from `count` (at least 2) 16-bit entries; inverted,
// the table has count + count / 5 entries.
void MakeSampled(FilterGraph* graph, FilterGraphNode* node, const uint16_t* entries, uint32_t count, bool inverse,
                 bool nested) {
  // 256 entries give 256 + 51 = 307 when inverted. Entry j then holds the input at which the curve
  // reaches j / (size - 1) of full scale, so entry 0 stands for output 0 and entry 306 for 65535.
  const uint32_t size = inverse ? count + count / 5 : count;
  LutTable* table = NewTable(graph, 1, &size, 1);
  if (table == nullptr) return;
  for (uint32_t j = 0; j < size; ++j) {
    table->values[j] = inverse ? curve_lookup_inverse(entries, static_cast<int32_t>(count),
                                                      static_cast<uint32_t>(uint64_t{j} * 65535 / (size - 1)))
                               : entries[j];
  }
  node->kind = kNodeSampledCurve;
  node->lut.table = table;
  node->lut.role = nested ? uint32_t{kRoleInputCurve} : 0u;
}

// Fills a curve node from a decoded "curv" or "para" body. Top-level curves
// may be inverted; nested ones (mode 2) never are. 0: the curve is an empty
// nested "curv" and is left out.
int LoadCurveBody(FilterGraph* graph, FilterGraphNode* node, const uint8_t* body, bool inverse, bool nested) {
  // Three forms come out of here: a parametric node, a sampled node, or a node of unknown kind for
  // another type. Memory failures show in graph->status, not in the return value, which is 0 for
  // the left-out curve alone.
  if (Is(body, "para")) {
    node->kind = kNodeParametric;
    node->parametric = ParametricCurve{};
    const uint32_t function = Get<uint32_t>(body + 8);
    // A function the parametric curve type does not define is function 0
    // with every parameter 0.
    static const int kCount[5] = {1, 3, 4, 5, 7};
    if (function <= 4) {
      node->parametric.function = function;
      for (int i = 0; i < kCount[function]; ++i) {
        node->parametric.params[i] = WordValue(PairWord(body + 16 + 4 * i));
      }
    }
    // An inverse parametric curve is just marked on the node, its parameters unchanged, while a
    // sampled one is inverted at once into its table.
    node->parametric.inverse = inverse ? 1 : 0;
    return 1;
  }
  if (!Is(body, "curv")) return 1;  // another type: kind 0, counts as made (no stage: it passes values on)
  const uint32_t count = Get<uint32_t>(body + 8);
  const uint8_t* entries = body + 12;
  // No entries means the identity. At top level it becomes gamma 1.0; nested, CurveSet decides
  // what stands in its place.
  if (count == 0) {
    if (nested) return 0;
    SetGamma(node, 1.0);
    node->parametric.inverse = inverse ? 1 : 0;
    return 1;
  }
  if (count == 1) {
    SetGamma(node, Gamma(Get<uint16_t>(entries)));
    node->parametric.inverse = inverse ? 1 : 0;
    return 1;
  }
  uint16_t* copy = static_cast<uint16_t*>(PVKCM_Heap_Alloc(count, 2));
  if (copy == nullptr) {
    Fail(graph, CM_ERR_MEMORY);
    return 1;
  }
  std::memcpy(copy, entries, 2 * uint64_t{count});  // the entries may sit at an odd address
  MakeSampled(graph, node, copy, count, inverse, nested);
  PVKCM_Heap_Free(copy);
  return 1;
}

// ICC parametric curve functions 0..4 on doubles, clipped to 0..1.
double EvaluateParametric(const ParametricCurve& p, double x) {
  // x is a fraction of full scale, and p.inverse is not looked at: for a sampled set the inverse
  // is formed from the samples by MakeSampled.
  const double g = p.params[0], a = p.params[1], b = p.params[2], c = p.params[3], d = p.params[4],
               e = p.params[5], f = p.params[6];
  // A base of 0 or below gives 0, which keeps pow from returning NaN for a negative base with a
  // fractional exponent.
  auto power = [&](double base) { return base > 0.0 ? std::pow(base, g) : 0.0; };
  double y = 0.0;
  switch (p.function) {
    case 0: y = power(x); break;
    // The test of a comes first because the threshold divides by it; with a = 0 the power part is
    // taken as 0.
    case 1: y = a != 0.0 && x >= -b / a ? power(a * x + b) : 0.0; break;
    case 2: y = (a != 0.0 && x >= -b / a ? power(a * x + b) : 0.0) + c; break;
    case 3: y = x >= d ? power(a * x + b) : c * x; break;
    case 4: y = x >= d ? power(a * x + b) + e : c * x + f; break;
    default: break;
  }
  return y < 0.0 ? 0.0 : y > 1.0 ? 1.0 : y;
}

// A curve of one set that must be sampled because the set mixes forms:
// parametric curves sampled at 4096 points, a left-out curve as identity.
// A curve of another type than the two curve types (kind 0, no stage of its
// own) passes its channel on: the identity as well.
enum class CurveForm { kParametric, kSampled, kLeftOut, kUnknown };

// Sorts a curve by the node LoadCurveBody would make of it, and has to agree with it: one entry,
// or none at top level, counts as parametric because it becomes a gamma; two or more count as
// sampled.
CurveForm FormOf(const uint8_t* body, bool nested) {
  if (body == nullptr) return CurveForm::kUnknown;
  if (Is(body, "para")) return CurveForm::kParametric;
  if (!Is(body, "curv")) return CurveForm::kUnknown;
  const uint32_t count = Get<uint32_t>(body + 8);
  if (count == 0) return nested ? CurveForm::kLeftOut : CurveForm::kParametric;
  return count == 1 ? CurveForm::kParametric : CurveForm::kSampled;
}

void SampleIntoNode(FilterGraph* graph, FilterGraphNode* node, const uint8_t* body, bool inverse, bool nested) {
  const CurveForm form = FormOf(body, nested);
  if (form == CurveForm::kSampled) {
    LoadCurveBody(graph, node, body, inverse, nested);
    return;
  }
  // A node on the stack takes the parameters. It is loaded without the inverse flag, since
  // MakeSampled does the inversion on the finished samples. Being outside the arena, it does not
  // outlive this call.
  FilterGraphNode probe{};
  if (form == CurveForm::kParametric) LoadCurveBody(graph, &probe, body, false, nested);
  const uint32_t count = form == CurveForm::kParametric ? 4096 : 2;
  uint16_t* samples = static_cast<uint16_t*>(PVKCM_Heap_Alloc(count, 2));
  if (samples == nullptr) {
    Fail(graph, CM_ERR_MEMORY);
    return;
  }
  for (uint32_t j = 0; j < count; ++j) {
    const double x = static_cast<double>(j) / (count - 1);
    const double y = count == 2 ? x : EvaluateParametric(probe.parametric, x);
    samples[j] = static_cast<uint16_t>(std::floor(y * 65535.0 + 0.5));
  }
  MakeSampled(graph, node, samples, count, inverse, nested);
  PVKCM_Heap_Free(samples);
}

// A set of `count` curves behind `previous`, one per channel, and a join
// listing them. `body(k)` gives the decoded curve body of channel k. A set
// becomes one stage, so its curves must share one form: a set mixing
// sampled and parametric curves is sampled throughout, a left-out curve or
// one of another type in a parametric set becomes gamma 1.0, and a set
// left out entirely (or of other types only) adds nothing.
template <typename BodyOf>
FilterGraphNode* CurveSet(FilterGraphNode* previous, FilterGraph* graph, uint32_t count, ColourCode colour,
                          BodyOf body, bool inverse, bool nested) {
  bool sampled = false, parametric = false, leftOut = false;
  for (uint32_t k = 0; k < count; ++k) {
    switch (FormOf(body(k), nested)) {
      case CurveForm::kParametric: parametric = true; break;
      case CurveForm::kSampled: sampled = true; break;
      case CurveForm::kLeftOut:
      case CurveForm::kUnknown: leftOut = true; break;
    }
  }
  if (!sampled && !parametric) return previous;
  // One sampled curve together with a parametric or left-out one is enough to have the whole set
  // sampled; with red sampled and green and blue as gammas, all three become tables.
  const bool sampleAll = sampled && (parametric || leftOut);
  FilterGraphNode* join = NewNode(graph, kNodeJoin, static_cast<int32_t>(count), count, colour, colour);
  if (join == nullptr) return previous;
  for (uint32_t k = 0; k < count; ++k) {
    FilterGraphNode* curve = NewNode(graph, kNodeUnknown, 1, count, colour, colour);
    if (curve == nullptr) return previous;
    // Curve k reads channel k and delivers channel k, with the set's full output count, so the
    // join finds each result under its own channel number.
    curve->inputs[0] = {previous, k};
    join->inputs[k] = {curve, k};
    // In a set not sampled throughout, the body of an unknown curve may be null. FormOf is asked
    // first so that LoadCurveBody is not called on such a body; that case and a return of 0 both
    // end as gamma 1.0.
    if (sampleAll) {
      SampleIntoNode(graph, curve, body(k), inverse, nested);
    } else if (FormOf(body(k), nested) == CurveForm::kUnknown || !LoadCurveBody(graph, curve, body(k), inverse, nested)) {
      SetGamma(curve, 1.0);
    }
  }
  return graph->status == CM_OK ? join : previous;
}

// A matrix node (3x3 and offsets) reading channels 0..2 of `previous`; with
// more than three channels a join carries the others past it.
FilterGraphNode* MatrixStage(FilterGraphNode* previous, FilterGraph* graph, const uint32_t words[12],
                             uint32_t channels) {
  if (matrix_is_identity(words)) return previous;
  FilterGraphNode* matrix = NewNode(graph, kNodeMatrix, 3, 3, kColourXYZ, kColourXYZ);
  if (matrix == nullptr) return previous;
  std::memcpy(matrix->matrix, words, 48);
  ReadFrom(matrix, previous, 0);
  if (channels < 4) return matrix;
  FilterGraphNode* join = NewNode(graph, kNodeJoin, static_cast<int32_t>(channels), channels, kColourXYZ, kColourXYZ);
  if (join == nullptr) return previous;
  // With four channels the join takes 0 to 2 from the matrix and 3 straight from `previous`.
  for (uint32_t k = 0; k < channels; ++k) join->inputs[k] = {k < 3 ? matrix : previous, k};
  return join;
}

// One shared one-input table holding `channels` interleaved curves of
// `entries` points, and a node per channel reading channel k of `previous`
// (or of previous[k] when the nodes before are per channel).
FilterGraphNode* TableCurves(FilterGraphNode* const* previous, FilterGraph* graph, uint32_t channels,
                             uint32_t entries, ColourCode colour, uint32_t role, const uint8_t* data, int bytes,
                             FilterGraphNode** nodes) {
  LutTable* table = NewTable(graph, 1, &entries, channels);
  if (table == nullptr) return nullptr;
  for (uint64_t i = 0; i < uint64_t{entries} * channels; ++i) {
    // 8-bit samples are widened by 257, so 255 becomes 65535 and 0 stays 0.
    table->values[i] = bytes == 2 ? Get<uint16_t>(data + 2 * i) : data[i] * 257u;
  }
  // The nodes share the one table. The arena records it once and frees it once, so sharing needs
  // no reference count.
  for (uint32_t k = 0; k < channels; ++k) {
    nodes[k] = NewNode(graph, kNodeTable, 1, channels, colour, colour);
    if (nodes[k] == nullptr) return nullptr;
    nodes[k]->lut.table = table;
    nodes[k]->lut.role = role;
    nodes[k]->inputs[0] = {previous[k], k};
  }
  return nodes[channels - 1];
}

// Builds the steps of a table tag in order: matrix, input curves, grid table, output curves,
// closed by a join. `bytes` is the sample width, 1 or 2, and moves the table pointers: the 2-byte
// form carries two entry counts at bytes 48 and 50 in front of them, while the 1-byte form has
// curves of 256 entries.
FilterGraphNode* LoadLut16(FilterGraphNode* previous, FilterGraph* graph, const uint8_t* body, int bytes,
                           ColourCode inColour, ColourCode outColour) {
  const uint32_t in = body[8], out = body[9], grid = body[10];
  // A table maps one input at least to one output at least.
  if (in < 1 || out < 1 || in > kMaxTableInputs || out > kMaxTableInputs) {
    Fail(graph, CM_ERR_NOT_RECOGNISED);
    return previous;
  }
  const uint32_t entriesIn = bytes == 2 ? Get<uint16_t>(body + 48) : 256;
  const uint32_t entriesOut = bytes == 2 ? Get<uint16_t>(body + 50) : 256;
  const uint64_t pointers = bytes == 2 ? 56 : 48;
  const auto* inTables = reinterpret_cast<const uint8_t*>(Get<uintptr_t>(body + pointers));
  const auto* clut = reinterpret_cast<const uint8_t*>(Get<uintptr_t>(body + pointers + 8));
  const auto* outTables = reinterpret_cast<const uint8_t*>(Get<uintptr_t>(body + pointers + 16));
  // The matrix applies to XYZ input only, which has three channels.
  FilterGraphNode* node = previous;
  if (in >= 3) {
    uint32_t words[12] = {};
    for (int i = 0; i < 9; ++i) words[i] = PairWord(body + 12 + 4 * i);
    node = MatrixStage(previous, graph, words, in);
  }
  FilterGraphNode* before[kMaxTableInputs];
  // The input curves all read one node, here the matrix stage or `previous`; behind them every
  // channel has a node of its own.
  for (auto& b : before) b = node;
  FilterGraphNode* curves[kMaxTableInputs] = {};
  if (TableCurves(before, graph, in, entriesIn, inColour, kRoleInputCurve, inTables, bytes, curves) == nullptr) {
    return previous;
  }
  FilterGraphNode* clutNode = NewNode(graph, kNodeTable, static_cast<int32_t>(in), out, inColour, outColour);
  // Every input has the record's one grid count.
  uint32_t grids[kMaxTableInputs];
  for (uint32_t& g : grids) g = grid;
  LutTable* table = NewTable(graph, in, grids, out);
  if (clutNode == nullptr || table == nullptr) return previous;
  for (uint64_t i = 0; i < table->valueCount; ++i) {
    table->values[i] = bytes == 2 ? Get<uint16_t>(clut + 2 * i) : clut[i] * 257u;
  }
  clutNode->lut.table = table;
  clutNode->lut.role = kRoleClut;
  for (uint32_t k = 0; k < in; ++k) clutNode->inputs[k] = {curves[k], k};
  FilterGraphNode* outs[kMaxTableInputs];
  for (auto& o : outs) o = clutNode;
  FilterGraphNode* outCurves[kMaxTableInputs] = {};
  if (TableCurves(outs, graph, out, entriesOut, outColour, kRoleOutputCurve, outTables, bytes, outCurves) ==
      nullptr) {
    return previous;
  }
  FilterGraphNode* join = NewNode(graph, kNodeJoin, static_cast<int32_t>(out), out, outColour, outColour);
  if (join == nullptr) return previous;
  for (uint32_t k = 0; k < out; ++k) join->inputs[k] = {outCurves[k], k};
  return join;
}

FilterGraphNode* ClutStage(FilterGraphNode* previous, FilterGraph* graph, const uint8_t* clut, uint32_t in,
                           uint32_t out, ColourCode inColour, ColourCode outColour) {
  // The grid record starts with its counts, one byte per input. `in` is at most 16 here because
  // LoadLutAB has tested it.
  uint32_t grids[kMaxTableInputs] = {};
  for (uint32_t k = 0; k < in; ++k) grids[k] = clut[k];
  const uint8_t precision = clut[16];
  if (precision != 1 && precision != 2) {
    Fail(graph, CM_ERR_NOT_RECOGNISED);
    return previous;
  }
  FilterGraphNode* node = NewNode(graph, kNodeTable, static_cast<int32_t>(in), out, inColour, outColour);
  LutTable* table = NewTable(graph, in, grids, out);
  if (node == nullptr || table == nullptr) return previous;
  const uint8_t* values = clut + 19;
  for (uint64_t i = 0; i < table->valueCount; ++i) {
    table->values[i] = precision == 2 ? Get<uint16_t>(values + 2 * i) : values[i] * 257u;
  }
  node->lut.table = table;
  node->lut.role = kRoleClut;
  ReadFrom(node, previous, 0);
  return node;
}

// lutAtoB (aToB true) and lutBtoA records.
FilterGraphNode* LoadLutAB(FilterGraphNode* previous, FilterGraph* graph, const uint8_t* body, bool aToB,
                           ColourCode inColour, ColourCode outColour) {
  const uint32_t in = body[8], out = body[9];
  if (in > kMaxTableInputs || out > kMaxTableInputs) {
    Fail(graph, CM_ERR_NOT_RECOGNISED);
    return previous;
  }
  // The offsets serve as presence flags: 0 means the step is absent. The data itself is reached
  // through the decoded pointers, which are read in the slot order of the record type.
  const uint32_t offB = Get<uint32_t>(body + 12), offMatrix = Get<uint32_t>(body + 16),
                 offM = Get<uint32_t>(body + 20), offClut = Get<uint32_t>(body + 24), offA = Get<uint32_t>(body + 28);
  auto pointer = [&](int slot) { return reinterpret_cast<const uint8_t*>(Get<uintptr_t>(body + 32 + 8 * slot)); };
  // Pointer slots: mAB A, CLUT, M, matrix, B; mBA A, matrix, M, CLUT, B.
  const uint8_t* curvesA = pointer(0);
  const uint8_t* clut = pointer(aToB ? 1 : 3);
  const uint8_t* curvesM = pointer(2);
  const uint8_t* matrix = pointer(aToB ? 3 : 1);
  const uint8_t* curvesB = pointer(4);
  // Turns an array of pointers to curve bodies into a curve set. These curves are nested, so an
  // empty one may be left out, and they are not inverted: a lutBtoA tag already holds curves for
  // its own direction.
  auto set = [&](FilterGraphNode* prev, const uint8_t* array, uint32_t count, ColourCode colour) {
    return CurveSet(prev, graph, count, colour,
                    [&](uint32_t k) { return reinterpret_cast<const uint8_t*>(Get<uintptr_t>(array + 8 * k)); },
                    false, true);
  };
  auto matrixStage = [&](FilterGraphNode* prev, uint32_t channels) {
    uint32_t words[12];
    for (int i = 0; i < 12; ++i) words[i] = PairWord(matrix + 4 * i);
    return MatrixStage(prev, graph, words, channels);
  };
  FilterGraphNode* node = previous;
  // A to B runs A curves, grid table, M curves, matrix, B curves; the other direction runs the
  // reverse. Channel count and colour change at the grid table, so steps before it use `in` and
  // `inColour`, steps after it `out` and `outColour`.
  if (aToB) {
    if (offA != 0) node = set(node, curvesA, in, inColour);
    if (offClut != 0) node = ClutStage(node, graph, clut, in, out, inColour, outColour);
    if (offM != 0) node = set(node, curvesM, out, outColour);
    if (offMatrix != 0 && outColour == kColourXYZ) node = matrixStage(node, out);
    if (offB != 0) node = set(node, curvesB, out, outColour);
  } else {
    if (offB != 0) node = set(node, curvesB, in, inColour);
    if (offMatrix != 0 && inColour == kColourXYZ) node = matrixStage(node, in);
    if (offM != 0) node = set(node, curvesM, in, inColour);
    if (offClut != 0) node = ClutStage(node, graph, clut, in, out, inColour, outColour);
    if (offA != 0) node = set(node, curvesA, out, outColour);
  }
  return graph->status == CM_OK ? node : previous;
}

FilterGraphNode* LoadLut(FilterGraphNode* previous, FilterGraph* graph, const void* record, ColourCode inColour,
                         ColourCode outColour) {
  // A missing record or a type that is no table adds nothing and is no error; the graph goes on
  // from `previous`.
  if (record == nullptr) return previous;
  const uint8_t* body = Body(record);
  switch (TypeIndex(record)) {
    case kIccMft2: return LoadLut16(previous, graph, body, 2, inColour, outColour);
    case kIccMft1: return LoadLut16(previous, graph, body, 1, inColour, outColour);
    case kIccMAB: return LoadLutAB(previous, graph, body, true, inColour, outColour);
    case kIccMBA: return LoadLutAB(previous, graph, body, false, inColour, outColour);
    default: return previous;
  }
}

// Scale factors a / b per component, as {trunc(f x 65536 + 0.5), 0x10000};
// false when a factor cannot be formed.
bool ScaleFactors(const double a[3], const double b[3], Rational out[3]) {
  // The factor is rounded to 1/65536 and checked before the cast: a ratio of 0.5 gives 32768.5,
  // cut to 32768, over 0x10000. A quotient that is NaN or too large fails the test.
  for (int i = 0; i < 3; ++i) {
    if (b[i] == 0.0) return false;
    const double f = std::trunc(a[i] / b[i] * 65536.0 + 0.5);
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return false;
    out[i] = {static_cast<int32_t>(f), 0x10000};
  }
  return true;
}

// Scales X, Y and Z by a / b, so a colour equal to white b comes out as white a.
FilterGraphNode* WhiteScaling(FilterGraphNode* previous, FilterGraph* graph, const double a[3], const double b[3]) {
  Rational scale[3];
  if (!ScaleFactors(a, b, scale)) {
    Fail(graph, CM_ERR_NOT_RECOGNISED);
    return previous;
  }
  FilterGraphNode* node = NewNode(graph, kNodeWhiteScaling, 3, 3, kColourXYZ, kColourXYZ);
  if (node == nullptr) return previous;
  std::memcpy(node->scale, scale, sizeof scale);
  ReadFrom(node, previous, 0);
  return node;
}

const uint8_t* FirstXYZ(const void* record) {
  if (record == nullptr || TypeIndex(record) != kIccXYZ || Get<uint32_t>(Body(record) + 8) == 0) return nullptr;
  return Body(record) + 12;
}

}  // namespace

// Estimates the size of a table block, with 0 for counts that make no table. Testing the product
// after each factor stops it at the limit instead of letting it grow through many inputs and wrap;
// the result is then limit + 1, enough for the callers to refuse it.
uint64_t lut_table_bytes(uint32_t n, const uint32_t* gridPoints, uint32_t outputs) {
  if (n < 1 || n > kMaxTableInputs || outputs < 1 || gridPoints == nullptr) return 0;
  uint64_t values = outputs;
  for (uint32_t k = 0; k < n; ++k) {
    if (gridPoints[k] < 2) return 0;
    values *= gridPoints[k];
    if (values > kLutTableLimit) return kLutTableLimit + 1;
  }
  return 4 * values + 8 * ((uint64_t{1} << n) + n) + 64;
}

LutTable* lut_create(uint32_t n, const uint32_t* gridPoints, uint32_t outputs) {
  const uint64_t bytes = lut_table_bytes(n, gridPoints, outputs);
  if (bytes == 0 || bytes > kLutTableLimit) return nullptr;
  uint64_t count = outputs;
  for (uint32_t k = 0; k < n; ++k) count *= gridPoints[k];
  const uint64_t corners = uint64_t{1} << n;
  // Header, grid counts, corner offsets and values lie in one block, so lut_free releases the
  // table with a single call. The cast to 32 bits below comes after the limit check.
  const uint64_t total = sizeof(LutTable) + 4 * (n + corners + count);
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(total), 1));
  if (block == nullptr) return nullptr;
  PVKCM_MemClear(block, static_cast<uint32_t>(total));
  auto* t = reinterpret_cast<LutTable*>(block);
  t->inputs = n;
  t->outputs = outputs;
  t->gridPoints = reinterpret_cast<uint32_t*>(block + sizeof(LutTable));
  t->cornerOffsets = t->gridPoints + n;
  t->values = t->cornerOffsets + corners;
  t->valueCount = count;
  uint32_t stride[kMaxTableInputs];
  uint64_t s = outputs;
  // Strides are built from the last input, which varies fastest. For grid counts {3, 5} and 3
  // outputs, the last input steps by 3 values and the first by 15, with 45 values in all.
  for (uint32_t k = n; k-- > 0;) {
    t->gridPoints[k] = gridPoints[k];
    stride[k] = static_cast<uint32_t>(s);
    s *= gridPoints[k];
  }
  // Corner c of a cell has bit m set where it takes the upper neighbour on input m. With grid
  // counts {3, 5} and 3 outputs the corners 0 to 3 lie at 0, 15, 3 and 18 from the cell's base.
  for (uint64_t c = 0; c < corners; ++c) {
    uint32_t offset = 0;
    for (uint32_t m = 0; m < n; ++m) {
      if (c >> m & 1) offset += stride[m];
    }
    t->cornerOffsets[c] = offset;
  }
  return t;
}

LutTable* lut_create_simple(uint32_t n, uint32_t points, uint32_t outputs) {
  if (n < 1 || n > kMaxTableInputs) return nullptr;
  uint32_t grid[kMaxTableInputs];
  for (uint32_t k = 0; k < n; ++k) grid[k] = points;
  return lut_create(n, grid, outputs);
}

LutTable* lut_create_8bit(uint32_t n, const uint32_t* gridPoints, uint32_t outputs, const uint8_t* data) {
  LutTable* t = data != nullptr ? lut_create(n, gridPoints, outputs) : nullptr;
  if (t != nullptr) {
    for (uint64_t i = 0; i < t->valueCount; ++i) t->values[i] = data[i] * 257u;
  }
  return t;
}

LutTable* lut_create_16bit(uint32_t n, const uint32_t* gridPoints, uint32_t outputs, const uint16_t* data) {
  LutTable* t = data != nullptr ? lut_create(n, gridPoints, outputs) : nullptr;
  if (t != nullptr) {
    for (uint64_t i = 0; i < t->valueCount; ++i) t->values[i] = data[i];
  }
  return t;
}

void lut_free(LutTable* table) { PVKCM_Heap_Free(table); }

// Takes nine coefficients by row, then three offsets. The word 1 is integer 1 with fraction 0, and
// indices 0, 4 and 8 are the diagonal. The comparison is exact, so 1 + 1/65536 is no identity.
int32_t matrix_is_identity(const uint32_t* words) {
  if (words == nullptr) return 0;
  for (int i = 0; i < 12; ++i) {
    const uint32_t want = i < 9 && i % 4 == 0 ? 1u : 0u;
    if (words[i] != want) return 0;
  }
  return 1;
}

// Inverts the 3x3 part by cofactors. It returns 0 and leaves the destination untouched when there
// is no usable inverse. Twice the identity has determinant 8 and an inverse of 0.5 on the
// diagonal, stored as 0x80000000.
int32_t matrix_invert(const uint32_t* source, uint32_t* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  if (matrix_is_identity(source)) {
    std::memmove(destination, source, 48);
    return 1;
  }
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = WordValue(source[i]);
  const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // A singular colorant matrix has no inverse; standing in another one
  // would convert every colour wrongly without a word.
  if (det == 0.0) return 0;
  const double inv[9] = {c00 / det,
                         (m[2] * m[7] - m[1] * m[8]) / det,
                         (m[1] * m[5] - m[2] * m[4]) / det,
                         c01 / det,
                         (m[0] * m[8] - m[2] * m[6]) / det,
                         (m[2] * m[3] - m[0] * m[5]) / det,
                         c02 / det,
                         (m[1] * m[6] - m[0] * m[7]) / det,
                         (m[0] * m[4] - m[1] * m[3]) / det};
  // A nearly singular matrix has an inverse beyond the node words' fixed
  // range; clipping it would be as wrong as a stand-in, so it is refused like
  // a singular one (before anything is written: source and destination may
  // be one block).
  uint32_t words[9];
  for (int i = 0; i < 9; ++i)
    if (!ValueWord(inv[i], &words[i])) return 0;
  std::memcpy(destination, words, sizeof words);
  // Offsets in the source do not enter the inverse; the result has none.
  destination[9] = destination[10] = destination[11] = 0;
  return 1;
}

FilterGraphNode* filter_graph_create_node_with_data(int32_t inputCount, uint32_t outputCount) {
  if (inputCount < 0 || inputCount > 64) return nullptr;
  const uint32_t bytes = sizeof(FilterGraphNode) + static_cast<uint32_t>(inputCount) * sizeof(FilterGraphInput);
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(bytes, 1));
  if (block == nullptr) return nullptr;
  PVKCM_MemClear(block, bytes);
  auto* node = reinterpret_cast<FilterGraphNode*>(block);
  node->inputCount = inputCount;
  node->outputCount = outputCount;
  // The inputs lie behind the node in its own block, zeroed, so a new node reads from nowhere
  // until a builder fills them in, and one free releases both.
  node->inputs = inputCount > 0 ? reinterpret_cast<FilterGraphInput*>(block + sizeof(FilterGraphNode)) : nullptr;
  return node;
}

void filter_graph_free_node(FilterGraphNode* node) { PVKCM_Heap_Free(node); }

// Marks the nodes reachable from this one, following inputs backwards. A node already marked ends
// the walk there, so a node read by several others, such as a grid table behind its output curves,
// is walked once; its inputs are taken to be marked as well.
void filter_graph_init_graph(FilterGraphNode* node) {
  if (node == nullptr || node->visitMark == 0xFFFFFFFFu) return;
  node->visitMark = 0xFFFFFFFFu;
  for (int32_t i = 0; i < node->inputCount; ++i) filter_graph_init_graph(node->inputs[i].node);
}

// Clears the graph before use, so an arena still held from earlier must be released first or its
// blocks are lost. The capacity is a starting size; add_to_arena grows it.
int32_t filter_graph_begin(FilterGraph* graph, int32_t capacity, uint32_t version) {
  if (graph == nullptr || capacity < 1) return CM_ERR_ARGUMENT;
  *graph = FilterGraph{};
  graph->version = version;
  graph->arena.items = static_cast<ArenaItem*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(capacity), sizeof(ArenaItem)));
  if (graph->arena.items == nullptr) {
    graph->status = CM_ERR_MEMORY;
    return CM_ERR_MEMORY;
  }
  graph->arena.capacity = capacity;
  return CM_OK;
}

// Takes over the block whatever the outcome: on success the arena owns it, on failure it is freed
// here, so the caller must not touch it after a 0.
int32_t add_to_arena(FilterGraph* graph, void* pointer, uint32_t itemKind) {
  NodeArena& a = graph->arena;
  if (a.count >= a.capacity) {
    // A full list of 30 grows to 62. The + 2 lets growth start from an empty list.
    const int32_t grown = 2 * a.count + 2;
    auto* items = static_cast<ArenaItem*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(grown), sizeof(ArenaItem)));
    if (items == nullptr) {
      PVKCM_Heap_Free(pointer);  // nodes and tables are one block each
      Fail(graph, CM_ERR_MEMORY);
      return 0;
    }
    if (a.count > 0) PVKCM_MemCopy(items, a.items, static_cast<uint32_t>(a.count) * sizeof(ArenaItem));
    PVKCM_Heap_Free(a.items);
    a.items = items;
    a.capacity = grown;
  }
  a.items[a.count++] = {pointer, itemKind};
  return 1;
}

// Frees the recorded blocks without following node links, so a table shared by several nodes is
// freed once. graph->status is left as it is, which lets the error be read after the cleanup.
void clear_arena(FilterGraph* graph) {
  if (graph == nullptr) return;
  for (int32_t i = 0; i < graph->arena.count; ++i) PVKCM_Heap_Free(graph->arena.items[i].pointer);
  PVKCM_Heap_Free(graph->arena.items);
  graph->arena = NodeArena{};
  graph->inputNode = graph->outputNode = nullptr;
}

// Finds the input at which an ascending curve reaches y, both in 0..65535. For {0, 16384, 65535}
// and y = 40960 the second segment matches: fraction 32768, position 98304 of span 131072, result
// 49151, three quarters of the way.
uint16_t curve_lookup_inverse(const uint16_t* entries, int32_t count, uint32_t y) {
  if (entries == nullptr || count < 1) return static_cast<uint16_t>(y > 65535 ? 65535 : y);
  if (y < entries[0]) return 0;
  if (y > entries[count - 1]) return 65535;
  if (y == entries[0] || count < 2) return 0;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const uint32_t lo = entries[i], hi = entries[i + 1];
    // The first segment holding y wins, so a flat run inverts to its start. The test of hi == lo
    // keeps a flat segment from dividing by 0.
    if (!(lo <= y && y <= hi)) continue;
    const uint64_t fraction = hi == lo ? 0 : (uint64_t{y - lo} << 16) / (hi - lo);
    // Entry i stands at i / (count - 1) of full scale, so the last entry
    // inverts to 65535.
    const uint64_t position = (uint64_t(i) << 16) + fraction;
    const uint64_t span = uint64_t(count - 1) << 16;
    const uint64_t x = (position * 65535 + span / 2) / span;
    return static_cast<uint16_t>(x > 65535 ? 65535 : x);
  }
  return static_cast<uint16_t>(y);  // not monotonic here
}

FilterGraphNode* build_filter_graph_input_node(FilterGraph* graph, ColourCode inColour, ColourCode outColour) {
  if (graph == nullptr) return nullptr;
  const int32_t in = get_channel_num(inColour);
  FilterGraphNode* node =
      NewNode(graph, kNodeJoin, in, static_cast<uint32_t>(get_channel_num(outColour)), inColour, outColour);
  if (node == nullptr) return nullptr;
  // The inputs of this node stay null: it is where the graph begins and where the backward walk of
  // filter_graph_init_graph ends.
  graph->inputNode = node;
  return node;
}

FilterGraphNode* build_filter_graph_matrix(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                           ColourCode outColour, const ProfileElement* element) {
  if (graph == nullptr || element == nullptr || graph->status != CM_OK) return previous;
  const uint8_t* xyz[3];
  for (int k = 0; k < 3; ++k) {
    xyz[k] = FirstXYZ(element->curves.tags[k]);
    if (xyz[k] == nullptr) {
      Fail(graph, CM_ERR_NOT_RECOGNISED);
      return previous;
    }
  }
  uint32_t words[12] = {};
  // The three XYZ tags are the columns of the matrix, so tag col supplies words col, 3 + col and 6
  // + col.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) words[3 * row + col] = PairWord(xyz[col] + 4 * row);
  }
  // A matrix without an inverse ends the graph with an error; going on without the stage would
  // leave the colours unconverted.
  if (element->curves.inverse && !matrix_invert(words, words)) {
    Fail(graph, CM_ERR_NOT_SUPPORTED);
    return previous;
  }
  FilterGraphNode* node = NewNode(graph, kNodeMatrix, 3, 3, inColour, outColour);
  if (node == nullptr) return previous;
  std::memcpy(node->matrix, words, sizeof words);
  ReadFrom(node, previous, 0);
  return node;
}

FilterGraphNode* build_filter_graph_curve(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                          ColourCode outColour, const ProfileElement* element) {
  if (graph == nullptr || element == nullptr || graph->status != CM_OK) return previous;
  for (void* tag : element->curves.tags) {
    if (tag == nullptr) {
      Fail(graph, CM_ERR_NOT_RECOGNISED);
      return previous;
    }
  }
  const bool inverse = element->curves.inverse != 0;
  return CurveSet(previous, graph, 3, inverse ? outColour : inColour,
                  [&](uint32_t k) { return Body(element->curves.tags[k]); }, inverse, false);
}

FilterGraphNode* build_filter_graph_kcurve(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                           ColourCode outColour, const ProfileElement* element) {
  if (graph == nullptr || element == nullptr || graph->status != CM_OK) return previous;
  if (element->tag == nullptr) {
    Fail(graph, CM_ERR_NOT_RECOGNISED);
    return previous;
  }
  const bool inverse = element->curves.inverse != 0;
  FilterGraphNode* curve = NewNode(graph, kNodeUnknown, 1, 1, inColour, outColour);
  FilterGraphNode* join = NewNode(graph, kNodeJoin, 1, 3, outColour, outColour);
  if (curve == nullptr || join == nullptr) return previous;
  curve->inputs[0] = {previous, 0};
  // The return value can be ignored: a curve that is not nested is never left out, and errors show
  // in the status.
  LoadCurveBody(graph, curve, Body(element->tag), inverse, false);
  join->inputs[0] = {curve, 0};
  return graph->status == CM_OK ? join : previous;
}

FilterGraphNode* build_filter_graph_3dlut(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                          ColourCode outColour, const ProfileElement* element) {
  if (graph == nullptr || element == nullptr || graph->status != CM_OK) return previous;
  return LoadLut(previous, graph, element->tag, inColour, outColour);
}

FilterGraphNode* build_filter_graph_grdi(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                         ColourCode outColour, const ProfileElement* element) {
  if (graph == nullptr || element == nullptr || element->tag == nullptr || graph->status != CM_OK) return previous;
  if (TypeIndex(element->tag) != kIccGrdi) return previous;
  const uint8_t* body = Body(element->tag);
  // A single entry passes the test below but NewTable refuses it, since a grid needs two points.
  const uint32_t count = Get<uint16_t>(body + 12);
  if (count == 0) return previous;
  const auto* values = reinterpret_cast<const uint8_t*>(Get<uintptr_t>(body + 16));
  FilterGraphNode* join = NewNode(graph, kNodeJoin, 3, 3, outColour, outColour);
  LutTable* table = NewTable(graph, 1, &count, 3);
  if (join == nullptr || table == nullptr) return previous;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t v = Get<uint16_t>(values + 2 * j);
    // Values above the stated 0..255 are held at full scale.
    const uint32_t sample = v > 255 ? 65535 : v * 257;
    // The one gradation curve is written to all three outputs, so the three nodes can share the
    // table and read a channel each.
    for (uint32_t k = 0; k < 3; ++k) table->values[3 * j + k] = sample;
  }
  for (uint32_t k = 0; k < 3; ++k) {
    FilterGraphNode* node = NewNode(graph, kNodeTable, 1, 3, inColour, outColour);
    if (node == nullptr) return previous;
    node->lut.table = table;
    node->lut.role = kRoleGradation;
    node->inputs[0] = {previous, k};
    join->inputs[k] = {node, k};
  }
  return join;
}

FilterGraphNode* build_filter_graph_black_point(FilterGraphNode* previous, FilterGraph* graph, ColourCode colour,
                                                const ProfileElement* element) {
  if (graph == nullptr || element == nullptr || graph->status != CM_OK) return previous;
  FilterGraphNode* node = NewNode(graph, kNodeBlackPoint, 3, 3, colour, colour);
  if (node == nullptr) return previous;
  std::memcpy(node->blackPoints, element->blackPoints, sizeof node->blackPoints);
  ReadFrom(node, previous, 0);
  return node;
}

FilterGraphNode* build_filter_graph_white_point(FilterGraphNode* previous, FilterGraph* graph,
                                                const Rational whiteA[3], const Rational whiteB[3]) {
  if (graph == nullptr || whiteA == nullptr || whiteB == nullptr || graph->status != CM_OK) return previous;
  // Equal whites would scale by 1, so no node is made. A zero denominator likewise adds nothing,
  // whereas a divisor white with a component of 0 makes WhiteScaling fail the graph.
  if (std::memcmp(whiteA, whiteB, 3 * sizeof(Rational)) == 0) return previous;
  double a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    if (whiteA[i].denominator == 0 || whiteB[i].denominator == 0) return previous;
    a[i] = static_cast<double>(whiteA[i].numerator) / whiteA[i].denominator;
    b[i] = static_cast<double>(whiteB[i].numerator) / whiteB[i].denominator;
  }
  return WhiteScaling(previous, graph, a, b);
}

FilterGraphNode* build_filter_graph_white_point_for_b2a(FilterGraphNode* previous, FilterGraph* graph,
                                                        const Rational white[3]) {
  if (graph == nullptr || white == nullptr || graph->status != CM_OK) return previous;
  // The same D50 as in create_filtergraph: 0xF6D6, 0x10000 and 0xD32D over 65536. D50 is divided
  // by the given white, so a colour at that white comes out at D50.
  const double d50[3] = {0.964202880859375, 1.0, 0.8249053955078125};
  double w[3];
  for (int i = 0; i < 3; ++i) {
    if (white[i].denominator == 0) return previous;
    w[i] = static_cast<double>(white[i].numerator) / white[i].denominator;
  }
  return WhiteScaling(previous, graph, d50, w);
}

int32_t create_filtergraph(const ProfileParam* records, int32_t count, FilterGraph* graphs) {
  if (graphs == nullptr || records == nullptr || count < 1) return CM_ERR_ARGUMENT;
  // Holds one white more than there are records. Entry i starts as D50 and is replaced if the
  // record has a white-point element; the last entry stays D50, as partner for a final record
  // without a successor.
  auto* whites = static_cast<Rational*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(count) + 1, 3 * sizeof(Rational)));
  if (whites == nullptr) return CM_ERR_MEMORY;
  for (int32_t i = 0; i <= count; ++i) {
    whites[3 * i] = {0xF6D6, 0x10000};
    whites[3 * i + 1] = {0x10000, 0x10000};
    whites[3 * i + 2] = {0xD32D, 0x10000};
    if (i == count) break;
    for (int32_t e = 0; e < records[i].elementCount; ++e) {
      if (records[i].elements[e].kind == kElementWhitePoint) {
        std::memcpy(&whites[3 * i], records[i].elements[e].white, 3 * sizeof(Rational));
      }
    }
  }
  int32_t rc = CM_OK;
  // Counts the graphs filter_graph_begin has cleared; the ones behind them hold no valid arena for
  // the cleanup to read.
  int32_t begun = 0;
  bool pairDone = false;
  for (int32_t i = 0; i < count && rc == CM_OK; ++i) {
    const ProfileParam& r = records[i];
    FilterGraph* g = &graphs[i];
    rc = filter_graph_begin(g, 30, static_cast<uint32_t>(r.version));
    ++begun;
    FilterGraphNode* node = build_filter_graph_input_node(g, r.inColour, r.outColour);
    for (int32_t e = 0; e < r.elementCount && g->status == CM_OK; ++e) {
      const ProfileElement* el = &r.elements[e];
      switch (el->kind) {
        case kElementMatrix: node = build_filter_graph_matrix(node, g, r.inColour, r.outColour, el); break;
        case kElementRgbCurves: node = build_filter_graph_curve(node, g, r.inColour, r.outColour, el); break;
        case kElementGrayCurve: node = build_filter_graph_kcurve(node, g, r.inColour, r.outColour, el); break;
        case kElementLut: node = build_filter_graph_3dlut(node, g, r.inColour, r.outColour, el); break;
        case kElementBlackPoints: node = build_filter_graph_black_point(node, g, r.inColour, el); break;
        case kElementGradation: node = build_filter_graph_grdi(node, g, r.inColour, r.outColour, el); break;
        case kElementWhitePoint:
          // White scaling takes records in pairs, even then odd. The even record's element scales
          // by its white over its partner's and settles the pair, so the odd one adds nothing; the
          // odd one does the same scaling if the even record has no such element. A lone record
          // with the element first goes the other way, D50 over its white.
          if (count == 1 && e == 0) {
            node = build_filter_graph_white_point_for_b2a(node, g, &whites[0]);
          } else if (i % 2 == 0) {
            node = build_filter_graph_white_point(node, g, &whites[3 * i], &whites[3 * (i + 1)]);
            pairDone = true;
          } else if (!pairDone) {
            node = build_filter_graph_white_point(node, g, &whites[3 * (i - 1)], &whites[3 * i]);
          }
          break;
        default: break;
      }
    }
    // A new pair begins after each odd record.
    if (i % 2 == 1) pairDone = false;
    // Builder errors are in the status alone; without this line a failed graph would pass as
    // finished.
    if (rc == CM_OK) rc = g->status;
    g->outputNode = node;
    filter_graph_init_graph(node);
  }
  PVKCM_Heap_Free(whites);
  if (rc != CM_OK) {
    // All graphs begun are cleared, finished ones too, so after an error the caller has no arena
    // to release.
    for (int32_t i = 0; i < begun; ++i) clear_arena(&graphs[i]);
  }
  return rc;
}
