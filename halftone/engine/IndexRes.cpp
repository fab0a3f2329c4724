/*
 * Turns a text table of print modes into fixed records, then answers searches and lookups on them.
 * Creation cuts the text into lines, finds the marker lines, maps header names to column
 * positions, loads the name lists and only then builds the records, which need all of these. Text
 * is read in two steps: blanks are normalised into a buffer, then the buffer is split in place, so
 * fields point into it. Records keep numbers and copied text, so those buffers can go when
 * creation ends. A search result points into the parser's table and must not be used after the
 * parser is deleted.
 */
#include "halftone/engine/IndexRes.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint32_t kMajorIndex = 42;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length test comes first, so a line of fewer than two characters before the end of the text
// is not read past that end.
bool StartsWithMarker(const char* line, const char* end) {
  return end - line >= 2 && line[0] == '/' && line[1] == '/';
}

// The 22 columns of the index, in the order of the field table below.
enum Column {
  kColCmm, kColInk, kColCorrectExe, kColCSmb, kColMSmb, kColSmb, kColBSmb, kColUbecDither,
  kColUbecVinfo, kColInkSet, kColMicro, kColHalftone, kColMedia, kColHRes, kColVRes, kColDocType,
  kColSubType, kColOutBit, kColCDbG0, kColCDbG255, kColMDbg0, kColMDbg255, kColumnCount
};

// Indexed by Column, so the order here must follow the enum; a swapped pair would load one
// column's values into another field.
constexpr const char* kColumnNames[kColumnCount] = {
    "CMM-ID", "INK-ID", "CorrectExe-ID", "cSMB-ID", "mSMB-ID", "SMB-ID", "bSMB-ID", "ubec_dither",
    "ubec_vinfo", "ink_set", "Micro", "Halftone", "media", "H-RES", "V-RES", "DocType",
    "subType", "OUT_BIT", "cDbG0", "cDbG255", "mDbg0", "mDbg255"};

// Engine blocks the parser needs only while it runs.
class WorkBlocks {
 public:
  explicit WorkBlocks(MgrMemMgr* mem) : mem_(mem) {}
  // Runs on each return from the parser, so the early failure exits need no release code for these
  // blocks.
  ~WorkBlocks() {
    for (int i = 0; i < count_; ++i) Mgr_FreeMem(mem_, blocks_[i]);
  }
  // Only successful allocations are counted. blocks_ has eight slots and the count is not checked
  // here; the parser asks for six, so adding more than two further buffers means enlarging the
  // array.
  void* Alloc(uint32_t size) {
    void* p = Mgr_AllocMem(mem_, size);
    if (p != nullptr) blocks_[count_++] = p;
    return p;
  }
 private:
  MgrMemMgr* mem_;
  void* blocks_[8] = {};
  int count_ = 0;
};

// The name records and column positions one print-mode line is read against.
struct NameTables {
  // Position of each column in the header line, or -1 when the header lacks it.
  int column[kColumnCount];
  // The name pointers here and below point into the parser's work buffers, so each list needs a
  // buffer that stays untouched until the last record is built.
  const char* halftone[kIdxLineSlots];
  int halftoneCount;
  const char* media[kIdxMediaSlots];
  int mediaCount;
  const char* docColor[kIdxDocTypeSlots];
  int docColorCount;
  const char* docMono[kIdxDocTypeSlots];
  int docMonoCount;
};

// A column the header lacks (-1) and a line with fewer fields than the header both give null,
// which the value readers turn into kAbsent or an empty text.
const char* FieldAt(const char* const* fields, int count, int column) {
  if (column < 0 || column >= count) return nullptr;
  return fields[column];
}

// An empty string is not a number, and neither is one with a sign: "12" passes, "-1" does not.
bool AllDigits(const char* s) {
  if (s[0] == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// A field of digits only is read by the host's Atoi.
uint32_t NumberValue(const char* field, const _QVS_CALLBACK_FUNC* cb) {
  // A missing field and one that is not a plain number both end as kAbsent, so a record cannot
  // tell them apart.
  if (field == nullptr) return kAbsent;
  if (field[0] == '\0') return 0;
  return AllDigits(field) ? static_cast<uint32_t>(cb->Atoi(field)) : kAbsent;
}

void TextValue(const char* field, char* dest, const _QVS_CALLBACK_FUNC* cb) {
  dest[0] = '\0';
  if (field == nullptr) return;
  // A text of up to 31 characters fits with its NUL. A longer one is not cut short but leaves the
  // destination empty.
  if (cb->Strlen(field) <= static_cast<size_t>(kIdxTextSize - 1)) cb->Strcpy(dest, field);
}

// The result is the index of the first equal name, so a duplicate later in the list is never
// returned.
uint32_t Position(const char* field, const char* const* names, int count, const _QVS_CALLBACK_FUNC* cb) {
  if (field == nullptr) return kAbsent;
  for (int i = 0; i < count; ++i) {
    if (cb->Strcmp(names[i], field) == 0) return static_cast<uint32_t>(i);
  }
  return kAbsent;
}

uint32_t MediaNumber(const char* field, const NameTables& t, const _QVS_CALLBACK_FUNC* cb) {
  if (field == nullptr || t.mediaCount == 0) return kAbsent;
  // With the list "5 A B" the base is 5 and the names start at index 1, so A gives 5 and B gives
  // 6. With "A B" the base is 0 and they give 0 and 1. A leading "0" is not skipped: it takes
  // number 0 itself and the name behind it gets 1.
  uint32_t base = AllDigits(t.media[0]) ? static_cast<uint32_t>(cb->Atoi(t.media[0])) : 0;
  int first = 0;
  if (base != 0) first = 1;  // a leading number N numbers the names N, N + 1, ...
  for (int i = first; i < t.mediaCount; ++i) {
    if (cb->Strcmp(t.media[i], field) == 0) return base + static_cast<uint32_t>(i - first);
  }
  return kAbsent;
}

void BuildRecord(const char* const* f, int n, const NameTables& t, const _QVS_CALLBACK_FUNC* cb,
                 RscIndexRecord* r) {
  auto number = [&](Column c) { return NumberValue(FieldAt(f, n, t.column[c]), cb); };
  r->cmm_id = number(kColCmm);
  r->ink_id = number(kColInk);
  r->correct_exe_id = number(kColCorrectExe);
  r->c_smb_id = number(kColCSmb);
  r->m_smb_id = number(kColMSmb);
  r->smb_id = number(kColSmb);
  r->b_smb_id = number(kColBSmb);
  r->ubec_dither = number(kColUbecDither);
  r->ubec_vinfo = number(kColUbecVinfo);
  TextValue(FieldAt(f, n, t.column[kColInkSet]), r->ink_set, cb);
  TextValue(FieldAt(f, n, t.column[kColMicro]), r->micro, cb);
  r->halftone = Position(FieldAt(f, n, t.column[kColHalftone]), t.halftone, t.halftoneCount, cb);
  r->media = MediaNumber(FieldAt(f, n, t.column[kColMedia]), t, cb);
  r->h_res = number(kColHRes);
  r->v_res = number(kColVRes);
  // The same field is looked up in both document-type lists, because a line does not say which one
  // it means; the search later picks one result by output type.
  const char* doc = FieldAt(f, n, t.column[kColDocType]);
  r->doc_type_color = Position(doc, t.docColor, t.docColorCount, cb);
  r->doc_type_mono = Position(doc, t.docMono, t.docMonoCount, cb);
  r->sub_type = number(kColSubType);
  r->out_bit = number(kColOutBit);
  r->c_dbg0 = number(kColCDbG0);
  r->c_dbg255 = number(kColCDbG255);
  r->m_dbg0 = number(kColMDbg0);
  r->m_dbg255 = number(kColMDbg255);
}

// Reads and splits one single-line record; a field count above the slots
// stores `tooMany` in the build's error-detail word.
template <class B>
int ReadSplitLine(const char* line, const char* end, char* buf, uint32_t size, const char** fields,
                  int slots, uint32_t tooMany) {
  // A line that does not fit the buffer fails without an error detail; only too many fields sets
  // one.
  if (Rscs_ReadRecord(line, end, buf, size) < 0) return -1;
  const int n = Rscs_GetFields(buf, fields, slots);
  if (n < 0) ErrorInfo<B>::Set(tooMany);
  return n;
}

// Reads and splits a DocType or subType name list: continued over lines like
// the media list, or (older generation) one line of its own. Returns the
// lines used or -1.
template <class B>
int ReadDocTypeNames(const char* const* lines, int lineCount, int first, const char* end, char* buf,
                     const char** fields, int* count);

// Reads and splits one continued record; returns the lines used or -1.
template <class B>
int ReadSplitContinued(const char* const* lines, int lineCount, int first, const char* end, char* buf,
                       uint32_t size, const char** fields, int slots, uint32_t tooMany, int* count) {
  const int used = Rscs_ReadMultipleLine(lines, lineCount, first, end, buf, size);
  if (used < 0) return -1;
  *count = Rscs_GetFields(buf, fields, slots);
  if (*count < 0) {
    ErrorInfo<B>::Set(tooMany);
    return -1;
  }
  return used;
}

template <class B>
int ReadDocTypeNames(const char* const* lines, int lineCount, int first, const char* end, char* buf,
                     const char** fields, int* count) {
  static_assert(B::kIndexDocTypeNames < kIdxDocTypeSlots, "room for the names and the terminator");
  const uint32_t tooMany = B::Detail(kMajorIndex, 54);
  if constexpr (B::kIndexDocTypesContinued) {
    return ReadSplitContinued<B>(lines, lineCount, first, end, buf, kIdxDocTypeBuffer, fields,
                                 B::kIndexDocTypeNames + 1, tooMany, count);
  } else {
    // The single-line form indexes the line table directly, so the bound is checked here; the
    // continued form checks it for itself.
    if (first >= lineCount) return -1;
    *count = ReadSplitLine<B>(lines[first], end, buf, kIdxLineBuffer, fields, B::kIndexDocTypeNames + 1, tooMany);
    return *count < 0 ? -1 : 1;
  }
}

}  // namespace

int Rscs_ReadRecord(const char* line, const char* end, char* buf, uint32_t size) {
  if (line == nullptr || buf == nullptr || size < 2) return -1;
  const uint32_t limit = size - 2;  // room for the two NULs behind the record
  uint32_t len = 0;
  bool pendingBlank = false;
  for (const char* p = line; p < end && *p != '\r' && *p != '\0'; ++p) {
    if (IsBlank(*p)) {
      // A blank is only remembered, and written once another character follows. That drops leading
      // and final blanks and folds runs: "  a \t b " becomes "a b" with length 3.
      pendingBlank = len > 0;
      continue;
    }
    if (pendingBlank) {
      if (len >= limit) return -1;
      buf[len++] = ' ';
      pendingBlank = false;
    }
    if (len >= limit) return -1;
    buf[len++] = *p;
  }
  buf[len] = '\0';
  buf[len + 1] = '\0';
  return static_cast<int>(len);
}

int Rscs_GetFields(char* record, const char** fields, int max) {
  if (record == nullptr || fields == nullptr || max < 1) return -1;
  int count = 0;
  fields[0] = nullptr;
  // Leaving here for an empty record also keeps the record[len - 1] test below from reading in
  // front of the buffer.
  if (record[0] == '\0') return 0;
  // The record's extent. A record carries two NULs behind it; one split
  // before has single NULs between its fields and ends at the two NULs, or
  // at the '@' field the split moved behind its last field. (An empty field
  // of a continued record, two NULs in a row once split, ends it there.)
  int len = 0;
  for (;;) {
    if (record[len] != '\0') {
      ++len;
      continue;
    }
    if (record[len + 1] == '\0') break;
    // This is the layout a former split leaves for a final '@': "a b@" became "a", "b", "@" with
    // single NULs between them. Stepping over the '@' makes it part of the extent, so a second
    // split finds it again.
    if (record[len + 1] == '@' && record[len + 2] == '\0') {
      len += 2;
      break;
    }
    ++len;
  }
  // A final '@' glued to the last field ends that field and becomes a field
  // of its own, written into the second NUL byte behind the record.
  char* tail = nullptr;
  int body = len;
  // A NUL before the '@' means it was already moved by a former split and must stay where it is.
  // For "a b@" the length is 4: index 3 becomes NUL, the '@' goes to index 4 and its NUL to index
  // 5, which is why a record needs two NULs behind it.
  if (record[len - 1] == '@' && (len == 1 || record[len - 2] != '\0')) {
    record[len - 1] = '\0';
    tail = record + len;
    tail[0] = '@';
    tail[1] = '\0';
    body = len - 1;
  }
  char* p = record;
  char* const stop = record + body;
  for (;;) {
    // Checked before the store, so one slot always remains for the closing null entry. On -1 the
    // record may already be partly cut up.
    if (count >= max - 1) return -1;
    fields[count++] = p;
    while (p < stop && *p != ' ' && *p != '\0') ++p;
    if (p >= stop) break;
    *p++ = '\0';
  }
  if (tail != nullptr) {
    if (count >= max - 1) return -1;
    fields[count++] = tail;
  }
  fields[count] = nullptr;
  return count;
}

int Rscs_ReadMultipleLine(const char* const* lines, int lineCount, int first, const char* end, char* buf,
                          uint32_t size) {
  if (lines == nullptr || buf == nullptr || first < 0) return -1;
  int used = 0;
  char* pos = buf;
  uint32_t remaining = size;
  for (;;) {
    // Reached with used above 0 when the last line of the text ends in '@': the promised
    // continuation is missing, so the whole record fails.
    if (first + used >= lineCount) return -1;
    const int len = Rscs_ReadRecord(lines[first + used], end, pos, remaining);
    if (len < 0) return -1;
    ++used;
    // The zero-length test must come first, since pos[len - 1] would otherwise lie before the part
    // just read. An empty line therefore ends the record.
    if (len == 0 || pos[len - 1] != '@') return used;
    // The space keeps the last name of this line apart from the first of the next, which is
    // written right behind it over the two NULs: "A B@" and "C" give "A B C" with two lines used.
    pos[len - 1] = ' ';
    pos += len;
    remaining -= static_cast<uint32_t>(len);
  }
}

// Expected line order: opening marker, one line that is not read, header, print modes, closing
// marker, halftone names, media names, colour document types, mono document types. Lines before
// the opening marker and after the last list are ignored.
template <class B>
RscIndexParser* Rsc_CreateIndexResParser(const char* text, uint32_t size, MgrMemMgr* mem,
                                         const _QVS_CALLBACK_FUNC* cb) {
  if (text == nullptr || mem == nullptr || cb == nullptr || cb->Strcmp == nullptr ||
      cb->Strcpy == nullptr || cb->Strlen == nullptr || cb->Atoi == nullptr) {
    return nullptr;
  }
  // Holds the temporary buffers only. The record table and the parser are allocated from mem
  // directly, because they outlive this call.
  WorkBlocks work(mem);
  auto* lines = static_cast<const char**>(work.Alloc(sizeof(const char*) * kIdxMaxLines));
  auto* lineBuf = static_cast<char*>(work.Alloc(kIdxLineBuffer));
  auto* halftoneBuf = static_cast<char*>(work.Alloc(kIdxLineBuffer));
  auto* mediaBuf = static_cast<char*>(work.Alloc(kIdxMediaBuffer));
  auto* colorBuf = static_cast<char*>(work.Alloc(kIdxDocTypeBuffer));
  auto* monoBuf = static_cast<char*>(work.Alloc(kIdxDocTypeBuffer));
  if (lines == nullptr || lineBuf == nullptr || halftoneBuf == nullptr || mediaBuf == nullptr ||
      colorBuf == nullptr || monoBuf == nullptr) {
    return nullptr;
  }

  // Line table: CR LF ends a line; a bare LF or a CR without LF is refused.
  uint32_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  // The end is the first NUL or the given size, whichever comes first; the lines are not
  // NUL-terminated, so the readers need this bound.
  const char* end = text + length;
  int lineCount = 1;
  lines[0] = text;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\n') return nullptr;
    if (text[i] != '\r') continue;
    if (i + 1 >= length || text[i + 1] != '\n') return nullptr;
    if (lineCount == kIdxMaxLines) {
      ErrorInfo<B>::Set(B::Detail(kMajorIndex, 51));
      return nullptr;
    }
    // After a final CR LF this points at the end of the text, which adds an empty last line to the
    // table.
    lines[lineCount++] = text + i + 2;
    // Steps over the LF of the pair; without it the next round would refuse that LF as a bare one.
    ++i;
  }

  // Opening marker: "//", at most 15 digits, then anything.
  int m = 0;
  for (;; ++m) {
    if (m >= kIdxMaxLines - 1 || m >= lineCount) return nullptr;
    if (StartsWithMarker(lines[m], end)) break;
  }
  if (m > kIdxLastOpeningLine) return nullptr;
  // Its number, read by the host's Atoi, must not be negative.
  char marker[kIdxMaxMarkerDigits + 1] = {};
  int digits = 0;
  for (const char* p = lines[m] + 2; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (digits == kIdxMaxMarkerDigits) return nullptr;
    marker[digits++] = *p;
  }
  if (cb->Atoi(marker) < 0) return nullptr;

  NameTables t{};
  // Header: column positions; the first field of a name wins.
  if (m + 2 >= lineCount) return nullptr;
  const char* header[kIdxLineSlots];
  const int headerCount = ReadSplitLine<B>(lines[m + 2], end, lineBuf, kIdxLineBuffer, header,
                                           kIdxLineSlots, B::Detail(kMajorIndex, 52));
  if (headerCount < 0) return nullptr;
  // Names must be resolved to positions now: the header fields point into lineBuf, which the
  // print-mode lines overwrite later.
  for (int c = 0; c < kColumnCount; ++c) {
    t.column[c] = -1;
    // The column stays at -1 in such a build, so correct_exe_id is kAbsent in each record and the
    // conflict check on it below cannot fire.
    if (c == kColCorrectExe && !B::kIndexHasCorrectExe) continue;
    for (int i = 0; i < headerCount; ++i) {
      if (cb->Strcmp(header[i], kColumnNames[c]) == 0) {
        t.column[c] = i;
        break;
      }
    }
  }

  // Print-mode lines up to the closing marker.
  int closing = m + 3;
  for (;; ++closing) {
    if (closing > kIdxLastClosingLine || closing >= lineCount) return nullptr;
    if (StartsWithMarker(lines[closing], end)) break;
  }
  const int first = m + 3;
  const uint32_t modeCount = static_cast<uint32_t>(closing - first);

  // Name records.
  int next = closing + 1;
  if (next >= lineCount) return nullptr;
  t.halftoneCount = ReadSplitLine<B>(lines[next], end, halftoneBuf, kIdxLineBuffer, t.halftone,
                                     kIdxLineSlots, B::Detail(kMajorIndex, 52));
  if (t.halftoneCount < 0) return nullptr;
  ++next;
  // The media list may run over several lines, so the next list starts after the number of lines
  // it used, not simply one further.
  int used = ReadSplitContinued<B>(lines, lineCount, next, end, mediaBuf, kIdxMediaBuffer, t.media,
                                   kIdxMediaSlots, B::Detail(kMajorIndex, 53), &t.mediaCount);
  if (used < 0) return nullptr;
  next += used;
  used = ReadDocTypeNames<B>(lines, lineCount, next, end, colorBuf, t.docColor, &t.docColorCount);
  if (used < 0) return nullptr;
  next += used;
  used = ReadDocTypeNames<B>(lines, lineCount, next, end, monoBuf, t.docMono, &t.docMonoCount);
  if (used < 0) return nullptr;

  // One record per print-mode line, in file order.
  auto* table = static_cast<RscIndexRecord*>(Mgr_AllocMem(mem, sizeof(RscIndexRecord) * modeCount));
  if (table == nullptr) return nullptr;
  for (uint32_t k = 0; k < modeCount; ++k) {
    const char* fields[kIdxLineSlots];
    const int n = ReadSplitLine<B>(lines[first + static_cast<int>(k)], end, lineBuf, kIdxLineBuffer,
                                   fields, kIdxLineSlots, B::Detail(kMajorIndex, 52));
    RscIndexRecord* r = &table[k];
    if (n >= 0) BuildRecord(fields, n, t, cb, r);
    // A print mode may name an INK-ID or a CorrectExe-ID, or neither, but not both; one line with
    // both rejects the whole text.
    if (n >= 0 && r->ink_id != kAbsent && r->correct_exe_id != kAbsent) {
      ErrorInfo<B>::Set(B::Detail(kMajorIndex, 55));
    }
    if (n < 0 || (r->ink_id != kAbsent && r->correct_exe_id != kAbsent)) {
      // The table is not among the work blocks, so each failure from here on has to release it by
      // hand.
      Mgr_FreeMem(mem, table);
      return nullptr;
    }
  }

  auto* parser = static_cast<RscIndexParser*>(Mgr_AllocMem(mem, sizeof(RscIndexParser)));
  if (parser == nullptr) {
    Mgr_FreeMem(mem, table);
    return nullptr;
  }
  // From here the parser owns the table, and deleting the parser releases both.
  parser->table = table;
  parser->count = modeCount;
  return parser;
}

template <class B>
uint32_t Rsc_DeleteIndexResParser(RscIndexParser* parser, MgrMemMgr* mem) {
  if (parser == nullptr) return B::Detail(kMajorIndex, 1);
  // The table goes first, since its address is held in the parser. If that release fails, the
  // parser itself is left allocated.
  uint32_t rc = Mgr_FreeMem(mem, parser->table);
  if (rc != 0) return rc;
  return Mgr_FreeMem(mem, parser);
}

uint32_t Rsc_SearchPrintMode(const RscIndexParser* parser, int32_t output_type, int32_t media_type,
                             int32_t intent_type, int32_t cm_sub_type, int32_t ht_type,
                             int32_t h_resolution, int32_t v_resolution, int32_t bit_per_color,
                             uint32_t n, RscIndexFound* found) {
  if (parser == nullptr || n < 1 || parser->count == 0 || parser->table == nullptr) return 0;
  // The record fields are unsigned, so an argument of -1 compares equal to a field that is
  // kAbsent.
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  uint32_t matches = 0;
  for (uint32_t i = 0; i < parser->count; ++i) {
    const RscIndexRecord& r = parser->table[i];
    // Only the document-type position for the requested kind of output is compared: nonzero
    // output_type takes the colour one, zero the mono one.
    const uint32_t doc = output_type != 0 ? r.doc_type_color : r.doc_type_mono;
    if (r.media != u(media_type) || r.sub_type != u(cm_sub_type) || r.halftone != u(ht_type) ||
        r.h_res != u(h_resolution) || r.v_res != u(v_resolution) || r.out_bit != u(bit_per_color) ||
        doc != u(intent_type)) {
      continue;
    }
    ++matches;
    // The caller has to compare the result with n: with two matches and n = 3 the return is 2 and
    // found is left as it was. Matches count in file order.
    if (found != nullptr && matches == n) {
      found->record = &r;
      found->output_type = u(output_type);
      return n;
    }
  }
  return matches;
}

uint32_t Rsc_GetIndexData(const RscIndexFound* found, int (*atoiFn)(const char*), uint32_t number) {
  if (found == nullptr || found->record == nullptr) return kAbsent;
  const RscIndexRecord& r = *found->record;
  const bool color = found->output_type != 0;
  // The signed view makes kAbsent negative, so an absent id and an id of 0 both count as not set.
  auto positive = [](uint32_t v) { return static_cast<int32_t>(v) > 0; };
  switch (number) {
    case 1: return r.cmm_id;
    case 2: return r.ink_id;
    case 3: return r.correct_exe_id;
    // A common SMB id wins over the separate ones; only when it is absent or 0 does the output
    // type of the search choose between the colour and mono ids.
    case 4: return positive(r.smb_id) ? r.smb_id : (color ? r.c_smb_id : r.m_smb_id);
    // An id of 0 is reported as kAbsent here, unlike cases 1 to 3, which return the stored value
    // unchanged.
    case 5: return positive(r.b_smb_id) ? r.b_smb_id : kAbsent;
    case 6: return r.ubec_dither;
    case 7: return r.ubec_vinfo;
    case 10: return atoiFn != nullptr ? static_cast<uint32_t>(atoiFn(r.ink_set)) : kAbsent;
    case 11: return color ? r.c_dbg0 : r.m_dbg0;
    case 12: return color ? r.c_dbg255 : r.m_dbg255;
    default: return kAbsent;  // 8 and 9 are texts
  }
}

void Rsc_GetIndexString(const RscIndexFound* found, uint32_t number, char* dest,
                        char* (*strcpyFn)(char*, const char*)) {
  if (dest == nullptr) return;
  // Emptied before the other checks, so the caller gets a valid empty string for a missing record
  // or another number too. Stored texts have at most 31 characters and fit the 32 bytes.
  dest[0] = '\0';
  if (found == nullptr || found->record == nullptr || strcpyFn == nullptr) return;
  if (number == 8) strcpyFn(dest, found->record->ink_set);
  if (number == 9) strcpyFn(dest, found->record->micro);
}

// The template bodies are visible only in this source, so each build that uses the parser needs
// its own instantiation of both creation and deletion here.
template RscIndexParser* Rsc_CreateIndexResParser<CprBuild>(const char*, uint32_t, MgrMemMgr*,
                                                            const _QVS_CALLBACK_FUNC*);
template RscIndexParser* Rsc_CreateIndexResParser<Q8Build>(const char*, uint32_t, MgrMemMgr*,
                                                           const _QVS_CALLBACK_FUNC*);
template RscIndexParser* Rsc_CreateIndexResParser<Q3Build>(const char*, uint32_t, MgrMemMgr*,
                                                           const _QVS_CALLBACK_FUNC*);
template uint32_t Rsc_DeleteIndexResParser<CprBuild>(RscIndexParser*, MgrMemMgr*);
template uint32_t Rsc_DeleteIndexResParser<Q8Build>(RscIndexParser*, MgrMemMgr*);
template uint32_t Rsc_DeleteIndexResParser<Q3Build>(RscIndexParser*, MgrMemMgr*);

}  // namespace zr::hte
