// Print-mode index resource: the text table that names, for each print mode a
// job may ask for, the resources that implement it. The parser turns the text
// into fixed records with every name resolved to a number; nothing of the text
// stays referenced afterwards.
#pragma once
#include <cstdint>

#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/MemMgr.h"

namespace zr::hte {

// Limits of the text.
inline constexpr int kIdxMaxLines = 513;           // 512 line breaks
inline constexpr int kIdxLastOpeningLine = 507;
inline constexpr int kIdxLastClosingLine = 510;
inline constexpr int kIdxMaxMarkerDigits = 15;
inline constexpr uint32_t kIdxLineBuffer = 1024;   // header, print modes, halftone names
inline constexpr uint32_t kIdxMediaBuffer = 20480;
inline constexpr uint32_t kIdxDocTypeBuffer = 2048;
inline constexpr int kIdxLineSlots = 64;           // field slots incl. the terminator
inline constexpr int kIdxMediaSlots = 256;
inline constexpr int kIdxDocTypeSlots = 129;
inline constexpr int kIdxTextSize = 32;

struct RscIndexRecord {
  uint32_t cmm_id;           // "CMM-ID": LUT read-info resource
  uint32_t ink_id;           // "INK-ID": rate resource
  uint32_t correct_exe_id;   // "CorrectExe-ID": rate read-info resource
  uint32_t c_smb_id;
  uint32_t m_smb_id;
  uint32_t smb_id;
  uint32_t b_smb_id;
  uint32_t ubec_dither;
  uint32_t ubec_vinfo;
  char ink_set[kIdxTextSize];
  char micro[kIdxTextSize];
  uint32_t halftone;         // numbered by the halftone-name record
  uint32_t media;            // numbered by the media-name record
  uint32_t h_res;
  uint32_t v_res;
  uint32_t doc_type_color;   // position in the colour document-type record
  uint32_t doc_type_mono;    // position in the mono document-type record
  uint32_t sub_type;
  uint32_t out_bit;
  uint32_t c_dbg0;
  uint32_t c_dbg255;
  uint32_t m_dbg0;
  uint32_t m_dbg255;
};

struct RscIndexParser {
  RscIndexRecord* table;
  uint32_t count;
};

struct RscIndexFound {
  const RscIndexRecord* record;
  uint32_t output_type;
};

// Parses `size` bytes of index text (the text also ends at its first NUL).
// Needs the callbacks Strcmp, Strcpy, Strlen and Atoi (numbers are read
// through the host's Atoi). Null on any fault; the
// faults with a detail store it in the build's error-detail word.
template <class B>
RscIndexParser* Rsc_CreateIndexResParser(const char* text, uint32_t size, MgrMemMgr* mem,
                                         const _QVS_CALLBACK_FUNC* cb);

// Releases the record table and the parser: 0, the build's code for a null
// parser, or the first failing release.
template <class B>
uint32_t Rsc_DeleteIndexResParser(RscIndexParser* parser, MgrMemMgr* mem);

// With `found` null: the number of matching records. With `found`: n after
// filling it with the n-th match (from 1), or the number of matches when there
// are fewer. 0 for a null parser, n below 1 or an empty table.
uint32_t Rsc_SearchPrintMode(const RscIndexParser* parser, int32_t output_type, int32_t media_type,
                             int32_t intent_type, int32_t cm_sub_type, int32_t ht_type,
                             int32_t h_resolution, int32_t v_resolution, int32_t bit_per_color,
                             uint32_t n, RscIndexFound* found);

// One value of a found record by number 1..12 (10: the host's Atoi of the
// ink-set text); 0xFFFFFFFF otherwise.
uint32_t Rsc_GetIndexData(const RscIndexFound* found, int (*atoiFn)(const char*), uint32_t number);

// Empties `dest` (32 bytes), then copies the "ink_set" (8) or "Micro" (9) text.
void Rsc_GetIndexString(const RscIndexFound* found, uint32_t number, char* dest,
                        char* (*strcpyFn)(char*, const char*));

// Record helpers. A record is the text of one line up to CR, NUL or `end`,
// leading blanks dropped, blank runs folded to one space, a final blank
// dropped, two NULs behind it. Returns its length or -1 when it does not fit.
int Rscs_ReadRecord(const char* line, const char* end, char* buf, uint32_t size);
// Splits a record in place; at most `max` - 1 fields, the array ends with a
// null entry. A final '@' becomes a field of its own. Count, or -1. A record
// split again gives the same fields (unless it holds an empty field).
int Rscs_GetFields(char* record, const char** fields, int max);
// Reads a record continued over lines ending in '@' (the '@' turns into a
// space). Returns the number of lines used, or -1.
int Rscs_ReadMultipleLine(const char* const* lines, int lineCount, int first, const char* end,
                          char* buf, uint32_t size);

}  // namespace zr::hte
