// The older generation's model-resource reader. Its layout predates the
// single-pass model resource: in the oldest form the model data is spread over
// five resources chained by identifiers, and the data of the job's unit and
// paper source is picked out of per-unit and per-paper-source tables. It fills
// the same four engine records as the current reader, with three-digit codes.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "microweave/engine/Irac.h"
#include "microweave/platform/ZrfCommon.h"
#include "microweave/resource/RscModel.h"

namespace mwq3 {

enum : std::int32_t {
  RSC_ERR_OBJECT = 101,
  RSC_ERR_RECORD = 102,
  RSC_ERR_NO_MODEL = 103,
  RSC_ERR_BYTE4 = 105,
  RSC_ERR_CHAIN_MISSING = 106,
  RSC_ERR_P1_COLUMNS = 112,
  RSC_ERR_P1_LISTS = 115,
  RSC_ERR_P1_HEADS = 116,
  RSC_ERR_P1_BOUNDARIES = 117,
  RSC_ERR_P2_TABLES = 122,
  RSC_ERR_P3_BIT13 = 135,
  RSC_ERR_P3_LINE_TABLE = 136,
  RSC_ERR_P3_OFFSETS = 137,
  RSC_ERR_P3_LOGIC_WORK = 140,
  RSC_ERR_P3_BIT11 = 141,
  RSC_ERR_P3_UNIT_TABLE = 150,
  RSC_ERR_P3_ENTRIES = 151,
  RSC_ERR_P3_BIT6 = 152,
  RSC_ERR_P3_POL = 153,
  RSC_ERR_P3_ENTRY_VALUES = 154,
  RSC_ERR_P3_USE_HEAD = 159,
  RSC_ERR_P3_BIT9 = 162,
  RSC_ERR_P3_BIT10 = 163,
  RSC_ERR_P3_BIT8 = 164,
  RSC_ERR_NO_UNIT = 165,
  RSC_ERR_PAPER_SOURCE = 166,
  RSC_ERR_P4_LISTS = 172,
  RSC_ERR_P4_SEQ = 173,
  RSC_ERR_P4_TABLES = 174,
  RSC_ERR_P4_SEQ_LISTS = 175,
  RSC_ERR_NO_LOGIC = 176,
  RSC_ERR_P4_NULL_PASS = 177,
  RSC_ERR_P5_REMAP = 183,
  RSC_ERR_NO_CMD_UNIT = 184,
  RSC_ERR_VERSION = 190,
  RSC_ERR_SET_WORD = 196,
  // A read that would leave its block (a count or list running past the end,
  // a skipped block larger than what is left) or a part-5 command longer than
  // the command record's 256-byte buffer. The layout itself has no check for
  // either; the resource is refused rather than read out of bounds.
  RSC_ERR_RANGE = 197,
};

inline constexpr std::uint32_t kRscNoBuffering = 1u << 2;  // instruction-word bit
inline constexpr std::size_t kRscCommandMax = 256;

// Values of the older layout that the current records have no field for; the
// logic engine and core module of this generation read them here.
struct RSC_Q3_VALUES {
  std::int32_t mode_word = 0;  // selected paper source's mode word M
  bool mode_bit12 = false;     // logic flag from M bit 12
  std::int32_t paper_source_count = 0;
  std::int32_t paper_source_index = 0;
  std::int8_t logic_byte = 0;            // per-paper-source signed-byte list (1.2 and above)
  std::int32_t logic_v3 = 0;             // per-paper-source list of major version 3
  std::int32_t logic_v33 = -2;           // versions 3.3 and 3.4; -2 otherwise
  std::uint16_t logic_value = 512;       // 1 + (byte << 8) with M bit 5
  std::array<std::int32_t, 3> logic_tail = {-1, 1, 0};  // three lists of major version 3
  std::vector<std::int32_t> logic_ids;   // the distinct logic identifiers in slot order
  ZrfList<std::uint8_t> table_b5;        // part 1's b5 bytes
  std::uint8_t esc_byte3 = 0;            // part 5's third command byte
};

struct RSC_Q3_INSTANCE {
  const ZRF_COMMON* zrf = nullptr;
  IRACS_IDENTIFIER_Q3 id{};
  std::unique_ptr<ICM_RESOURCE> icm;
  std::unique_ptr<MLE_RESOURCE> mle;
  std::unique_ptr<ESC_RESOURCE> esc;
  std::unique_ptr<RBM_RESOURCE> rbm;  // none for a 1.x model read without buffering
  std::uint16_t mode_word = 0;
  bool no_buffering = false;
  RSC_Q3_VALUES q3;
};

// 0 and *out set, or a code above after releasing everything it made.
std::int32_t RSC_Constructor(RSC_Q3_INSTANCE** out, const IRACS_IDENTIFIER_Q3* id, const ZRF_COMMON* zrf,
                             std::uint32_t instruction);
void RSC_Destructor(RSC_Q3_INSTANCE* rsc);
std::int32_t RSC_GetICMResourceData(RSC_Q3_INSTANCE* rsc, ICM_RESOURCE** out);
std::int32_t RSC_GetMLEResourceData(RSC_Q3_INSTANCE* rsc, MLE_RESOURCE** out);
std::int32_t RSC_GetESCResourceData(RSC_Q3_INSTANCE* rsc, ESC_RESOURCE** out);
std::int32_t RSC_GetRBMResourceData(RSC_Q3_INSTANCE* rsc, RBM_RESOURCE** out);
std::int32_t RSC_isRASTELBufferingResourceEnabled(const RSC_Q3_INSTANCE* rsc);
// The model read for the engine's modules: the four records in the engine's
// resource object, with empty sub-module stores (the layout has none). The
// reader's codes on failure.
std::int32_t RSC_ConstructorForEngine(RSC_INSTANCE** out, const IRACS_IDENTIFIER_Q3* id, const ZRF_COMMON* zrf,
                                      std::uint32_t instruction);
// A chained resource: its block (through *block, handed back by the caller
// with the table's free function), its set word; 106 missing, 190 a version
// outside 1.0-1.2, 2.0, 3.0-3.4, 197 shorter than its 16-byte header.
std::int32_t RSC_GetResource(std::int32_t id, const ZRF_COMMON* zrf, const std::uint8_t** block, std::uint32_t* size,
                             std::uint16_t* setWord);

}  // namespace mwq3
