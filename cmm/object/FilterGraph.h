// The transform of one profile in one direction as a graph of small nodes:
// tone curves, matrices, sampled tables, white scaling and black points,
// joined by routing nodes. Nodes and tables belong to the graph's arena and
// are released together by clear_arena.
//
// A node or table that cannot be made fails the whole graph (its `status`
// keeps the first code): routing values around a missing stage would make a
// transform that runs but converts wrongly.
#pragma once
#include <cstdint>

#include "cmm/object/ProfileParam.h"

// A sampled table: outputs innermost, the last input varying fastest.
// cornerOffsets[c]: offset of the cell corner whose bit m selects the upper
// neighbour on input m (bit m worth outputs x the grid counts after m).
struct LutTable {
  uint32_t inputs;
  uint32_t* gridPoints;
  uint32_t outputs;
  uint32_t* cornerOffsets;
  uint32_t* values;  // 16-bit samples (8-bit v stored as v x 257)
  uint64_t valueCount;
};
inline constexpr uint64_t kLutTableLimit = 157286400;  // bytes

enum NodeKind : uint32_t {
  kNodeUnknown = 0,
  kNodeJoin = 3,
  kNodeMatrix = 4,
  kNodeTable = 5,
  kNodeParametric = 6,
  kNodeBlackPoint = 9,
  kNodeWhiteScaling = 10,
  kNodeSampledCurve = 11,
};
enum TableRole : uint32_t { kRoleClut = 0, kRoleOutputCurve = 1, kRoleInputCurve = 2, kRoleGradation = 3 };

struct FilterGraphNode;
struct FilterGraphInput {
  FilterGraphNode* node;  // null: the graph's entry
  uint32_t channel;
};

struct ParametricCurve {
  uint32_t function;  // 0..4, the ICC functions; 5: x^g, or x^h for a negative input
  double params[7];   // g, a, b, c, d, e, f
  double h;           // function 5 only
  uint32_t inverse;
};

struct FilterGraphNode {
  uint32_t kind;
  ColourCode inColour;
  ColourCode outColour;
  union {
    uint32_t matrix[12];  // 3x3 row order, then 3 offsets; s15.16 as {integer low half, fraction high half}
    struct {
      LutTable* table;
      uint32_t role;
    } lut;
    ParametricCurve parametric;
    Rational blackPoints[8];
    Rational scale[3];
  };
  int32_t inputCount;
  uint32_t outputCount;
  FilterGraphInput* inputs;
  uint32_t visitMark;
};

enum ArenaItemKind : uint32_t { kArenaNode = 1, kArenaTable = 2 };
struct ArenaItem {
  void* pointer;
  uint32_t itemKind;
};
struct NodeArena {
  ArenaItem* items;
  int32_t capacity;
  int32_t count;
};

struct FilterGraph {
  FilterGraphNode* inputNode;
  FilterGraphNode* outputNode;
  NodeArena arena;
  uint32_t version;
  int32_t status;  // first failure while building; 0 while sound
};

LutTable* lut_create(uint32_t n, const uint32_t* gridPoints, uint32_t outputs);
LutTable* lut_create_simple(uint32_t n, uint32_t points, uint32_t outputs);
LutTable* lut_create_8bit(uint32_t n, const uint32_t* gridPoints, uint32_t outputs, const uint8_t* data);
LutTable* lut_create_16bit(uint32_t n, const uint32_t* gridPoints, uint32_t outputs, const uint16_t* data);
// Bytes a table would take (values, grid counts, corners and record), in 64 bits.
uint64_t lut_table_bytes(uint32_t n, const uint32_t* gridPoints, uint32_t outputs);
void lut_free(LutTable* table);

int32_t matrix_is_identity(const uint32_t* words);
// 1 done; 0 for a null pointer or a singular matrix (destination untouched).
int32_t matrix_invert(const uint32_t* source, uint32_t* destination);

FilterGraphNode* filter_graph_create_node_with_data(int32_t inputCount, uint32_t outputCount);
void filter_graph_free_node(FilterGraphNode* node);
void filter_graph_init_graph(FilterGraphNode* node);

// Starts a graph: an arena of `capacity` items, status 0.
int32_t filter_graph_begin(FilterGraph* graph, int32_t capacity, uint32_t version);
// 1 recorded; 0 when the arena could not grow (the item is then freed and
// the graph fails with -2000).
int32_t add_to_arena(FilterGraph* graph, void* pointer, uint32_t itemKind);
void clear_arena(FilterGraph* graph);

uint16_t curve_lookup_inverse(const uint16_t* entries, int32_t count, uint32_t y);

// Builders: each appends behind `previous` and returns the new last node,
// or `previous` when nothing was appended (or the graph failed).
FilterGraphNode* build_filter_graph_input_node(FilterGraph* graph, ColourCode inColour, ColourCode outColour);
FilterGraphNode* build_filter_graph_matrix(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                           ColourCode outColour, const ProfileElement* element);
FilterGraphNode* build_filter_graph_curve(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                          ColourCode outColour, const ProfileElement* element);
FilterGraphNode* build_filter_graph_kcurve(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                           ColourCode outColour, const ProfileElement* element);
FilterGraphNode* build_filter_graph_3dlut(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                          ColourCode outColour, const ProfileElement* element);
FilterGraphNode* build_filter_graph_grdi(FilterGraphNode* previous, FilterGraph* graph, ColourCode inColour,
                                         ColourCode outColour, const ProfileElement* element);
FilterGraphNode* build_filter_graph_black_point(FilterGraphNode* previous, FilterGraph* graph, ColourCode colour,
                                                const ProfileElement* element);
FilterGraphNode* build_filter_graph_white_point(FilterGraphNode* previous, FilterGraph* graph,
                                                const Rational whiteA[3], const Rational whiteB[3]);
FilterGraphNode* build_filter_graph_white_point_for_b2a(FilterGraphNode* previous, FilterGraph* graph,
                                                        const Rational white[3]);

// One graph per profile-direction record; white points pair up as the
// chain's records do ((0, 1), (2, 3), ...). 0, or the first graph's failure.
int32_t create_filtergraph(const ProfileParam* records, int32_t count, FilterGraph* graphs);
