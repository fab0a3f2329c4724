#include "microweave/stm/SimpleTransform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool VersionAtLeast15(const STM_INSTANCE* s) {
  return (s->id.major_version == 1 && s->id.minor_version >= 5) || s->id.major_version > 1;
}

bool SendBlankInks(const STM_INSTANCE* s) { return (ZRC_GetCmdOption(s->zrc)[1] & 0xFF) != 0; }

std::uint8_t* Row(STM_INSTANCE* s, int slot) {
  return s->present_bits.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(s->present_row);
}

bool Present(STM_INSTANCE* s, int slot, int ink) { return (Row(s, slot)[ink / 8] >> (ink % 8)) & 1u; }

void SetPresent(STM_INSTANCE* s, int slot, int ink) {
  Row(s, slot)[ink / 8] = static_cast<std::uint8_t>(Row(s, slot)[ink / 8] | (1u << (ink % 8)));
}

int LineNum(const STM_INSTANCE* s) { return static_cast<int>(s->str.line_num); }

// Copies data[from..n) to out, shifted right by `bits` (0-7); one extra byte
// takes the last input byte's remaining bits.
void ShiftCopy(std::uint8_t* out, const std::uint8_t* in, std::size_t n, int bits) {
  if (bits == 0) {
    std::memcpy(out, in, n);
    return;
  }
  unsigned prev = 0;
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = static_cast<std::uint8_t>((in[k] >> bits) | (prev << (8 - bits)));
    prev = in[k];
  }
  out[n] = static_cast<std::uint8_t>(prev << (8 - bits));
}

std::int32_t Fail(STM_INSTANCE* s, int state, std::int32_t code) {
  s->stm_state = state;
  return code;
}

std::int32_t StoreLine(STM_INSTANCE* s, const std::uint8_t* line, std::int32_t nextInk) {
  const int slot = s->line_counter % LineNum(s);
  std::memset(Row(s, slot), 0, static_cast<std::size_t>(s->present_row));
  const auto h = static_cast<std::size_t>(s->info.h_size);
  for (int j = 0; j < s->info.ink_num; ++j) {
    const std::uint8_t* data = line + static_cast<std::ptrdiff_t>(j) * nextInk;
    const int lead0 = Mem_Search(data, s->info.h_size);
    std::uint8_t* buf = s->Line(j, slot);
    auto& lead = s->line_lead[j][static_cast<std::size_t>(slot)];
    auto& trail = s->line_trail[j][static_cast<std::size_t>(slot)];
    if (lead0 < s->info.h_size) {
      SetPresent(s, slot, j);
      lead = static_cast<std::uint32_t>(s->left_byte + lead0);
      std::memset(buf, 0, static_cast<std::size_t>(s->line_stride));
      ShiftCopy(buf + lead, data + lead0, h - static_cast<std::size_t>(lead0), s->left_bit);
      trail = static_cast<std::uint32_t>(Mem_Rsearch(buf, s->buf_line_len));
    } else if (SendBlankInks(s)) {
      SetPresent(s, slot, j);
      lead = 0;
      std::memset(buf, 0, static_cast<std::size_t>(s->line_stride));
      trail = static_cast<std::uint32_t>(s->buf_line_len - 1);
    }
  }
  ++s->line_counter;
  if (s->line_counter % LineNum(s) == 0) return STM_DrawRastergraphics(s);
  return 0;
}

// A line skipped up to the band's first raster only has its presence row
// cleared: it holds no ink, not even a blank one (a group of such lines is
// still sent when blank inks are asked for, at its full width).
std::int32_t BlankLine(STM_INSTANCE* s) {
  const int slot = s->line_counter % LineNum(s);
  std::memset(Row(s, slot), 0, static_cast<std::size_t>(s->present_row));
  ++s->line_counter;
  if (s->line_counter % LineNum(s) == 0) return STM_DrawRastergraphics(s);
  return 0;
}

// The job's tables, each with its own code: the colour codes, the per-ink
// lead and trail tables, the presence rows.
std::int32_t StartJobBlocks(STM_INSTANCE* s) {
  const ZRF_COMMON* z = &s->zrf;
  const auto inks = static_cast<std::size_t>(s->info.ink_num);
  if (!s->ink_out_code.Allocate(z, inks)) return STM_ERR_ALLOC_CODES;
  for (std::size_t j = 0; j < inks; ++j)
    if (!s->line_lead[j].Allocate(z, s->str.line_num) || !s->line_trail[j].Allocate(z, s->str.line_num))
      return STM_ERR_ALLOC_ARRAYS;
  s->present_row = (s->info.ink_num + 7) / 8;
  if (!s->present_bits.Allocate(z, static_cast<std::size_t>(s->present_row) * s->str.line_num))
    return STM_ERR_ALLOC_FLAGS;
  return 0;
}

// The first page's line buffers, the zero line and the size pass's slots
// (a line's code never needs more than ZRC_PackBitsRoom of the widest line).
bool PageBlocks(STM_INSTANCE* s) {
  const ZRF_COMMON* z = &s->zrf;
  const auto stride = static_cast<std::size_t>(s->line_stride);
  const std::size_t lines = s->str.line_num;
  for (int j = 0; j < s->info.ink_num; ++j)
    if (!s->line_buf[j].Allocate(z, stride * lines)) return false;
  s->coded_room = ZRC_PackBitsRoom(stride);
  return s->zero_line.Allocate(z, stride) && s->coded.Allocate(z, s->coded_room * lines) &&
         s->coded_size.Allocate(z, lines) && s->coded_rows.Allocate(z, lines);
}

// The current generation closes the page on a value query or setting in the
// wrong state; the older one leaves the state as it was.
std::int32_t WrongState(STM_INSTANCE* s, std::int32_t code) {
  if (!kMwQ3) s->stm_state = 4;
  return code;
}

}  // namespace

std::int32_t STR_Constructor(STR_INSTANCE* out, const ZRF_COMMON* zrf) {
  std::uint32_t size = 0;
  const std::uint8_t* r = zrf->GetResource(zrf->resourceContext, kSimpleTransformResourceId, &size);
  if (r == nullptr) return STR_ERR_MISSING;
  std::int32_t code = 0;
  if (size < 2 || r[0] != 1 || r[1] != 0) {
    code = STR_ERR_VERSION;
  } else if (size < 12) {
    code = STR_ERR_DATA;
  } else {
    out->line_num = std::uint32_t{r[5]} | std::uint32_t{r[6]} << 8 | std::uint32_t{r[7]} << 16 |
                    std::uint32_t{r[8]} << 24;
    out->rle = r[9];
    const int n = static_cast<std::int16_t>(r[10] | r[11] << 8);
    // Pairs that run past the resource, or no lines per command, make no
    // usable resource.
    if (n < 0 || 12 + 2 * static_cast<std::size_t>(n) > size || out->line_num == 0 || out->line_num > 0xFFFF) {
      code = STR_ERR_DATA;
    } else {
      const auto count = static_cast<std::size_t>(n);
      if (!out->in_code.Allocate(zrf, count) || !out->out_code.Allocate(zrf, count)) {
        code = STR_ERR_ALLOC;
      } else if (count > 0) {
        std::memcpy(out->in_code.data(), r + 12, count);
        std::memcpy(out->out_code.data(), r + 12 + n, count);
      }
    }
  }
  if (zrf->FreeResource != nullptr) zrf->FreeResource(zrf->resourceContext, r);
  return code;
}

std::int32_t STR_CheckQVSInkCodeExist(const STR_INSTANCE* s, std::uint8_t code) {
  return std::find(s->in_code.begin(), s->in_code.end(), code) != s->in_code.end() ? 0 : STR_ERR_CODE;
}

std::int32_t STM_Constructor(STM_INSTANCE** out, const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* info,
                             const IRACS_OPTION* option, IRACS_VALUE* value, const ZRF_COMMON* zrf) {
  *out = nullptr;
  if (id == nullptr || info == nullptr || option == nullptr || option->p_shift == nullptr ||
      (!kMwQ3 && zrf == nullptr))
    return STM_ERR_START_ARG;
  if (info->h_size < 1 || info->length < 1 || info->ink_num < 1 || info->ink_num > 32 || option->correction != 0 ||
      (kMwQ3 && value == nullptr))
    return STM_ERR_START_VALUE;
  for (int i = 0; i < info->ink_num; ++i)
    if (option->p_shift[i] != 0) return STM_ERR_START_VALUE;
  if ((option->instruction & 0x10) ? (id->paper_source < 0 || id->paper_source > 4) : id->paper_source != 0)
    return STM_ERR_START_VALUE;
  if constexpr (kMwQ3) {
    // The older module checks the platform table before it uses it (the
    // debug print may be missing).
    if (zrf == nullptr) return STM_ERR_NO_TABLE;
    if (zrf->Malloc == nullptr || zrf->Realloc == nullptr || zrf->Free == nullptr || zrf->Memcpy == nullptr ||
        zrf->Memmove == nullptr || zrf->Memset == nullptr || zrf->Memsearch == nullptr || zrf->Memrsearch == nullptr ||
        zrf->SendData == nullptr || zrf->GetResource == nullptr || zrf->FreeResource == nullptr)
      return STM_ERR_TABLE_ENTRY;
  }
  auto* s = ZrfNew<STM_INSTANCE>(zrf);
  if (s == nullptr) return STM_ERR_ALLOC;
  s->id = *id;
  s->info = *info;
  s->instruction = option->instruction;
  s->zrf = *zrf;
  std::int32_t code = STR_Constructor(&s->str, zrf);
  if (code == 0) code = STM_OpenLogicEngine(s);
  // The older generation codes with the resource's signed compression byte
  // (threshold and variant); the current one with threshold 1 whenever it
  // compresses.
  const auto compression = static_cast<std::int8_t>(kMwQ3 ? s->str.rle : (s->str.rle != 0 ? 1 : 0));
  if (code == 0) code = ZRC_Constructor_for_STM(&s->zrc, zrf, compression);
  if (code == 0) {
    if (value != nullptr) *value = IRACS_VALUE{};
    code = StartJobBlocks(s);
  }
  if (code != 0) {
    s->stm_state = 1;
    STM_Destructor(s);
    return code;
  }
  *out = s;
  return 0;
}

std::int32_t STM_Destructor(STM_INSTANCE* s) {
  if (s->stm_state != 1 && s->stm_state != 4) return IRAC_ERR_SET_STATE;
  STM_CloseLogicEngine(s);
  ZRC_Destructor_for_STM(s->zrc);
  ZrfDelete(s->zrf.Free, s);
  return 0;
}

std::int32_t STM_StartPage(STM_INSTANCE* s, std::int32_t left, const std::int8_t* inks) {
  if (s->stm_state != 1) return Fail(s, 4, STM_ERR_PAGE_STATE);
  s->stm_state = 2;
  if (left < 0 || inks == nullptr || s->bit_len == 0) return Fail(s, 4, STM_ERR_PAGE_ARG);
  const int B = s->bit_len;
  if (!s->first_page_done) {
    s->b2 = B * B;
    s->buf_line_len = B * B + s->info.h_size + 1;
    s->line_stride = s->buf_line_len + 1;
    if (!PageBlocks(s)) return Fail(s, 4, STM_ERR_ALLOC_CHUNKS);
    s->first_page_done = true;
  }
  for (int j = 0; j < s->info.ink_num; ++j) s->line_buf[j].Fill(0);
  s->present_bits.Fill(0);
  const int q = left % (8 * B);
  s->aligned_left = left - q;
  s->left_byte = q / (8 / B);
  s->left_bit = (q % (8 / B)) * B;
  if (s->str.in_code.size() < static_cast<std::size_t>(s->info.ink_num)) return Fail(s, 4, STM_ERR_PAGE_INK);
  for (int j = 0; j < s->info.ink_num; ++j) {
    const auto code = static_cast<std::uint8_t>(inks[j]);
    auto it = std::find(s->str.in_code.begin(), s->str.in_code.end(), code);
    if (it == s->str.in_code.end()) return Fail(s, 4, STM_ERR_PAGE_INK);
    s->ink_out_code[static_cast<std::size_t>(j)] = s->str.out_code[static_cast<std::size_t>(it - s->str.in_code.begin())];
  }
  s->line_counter = 0;
  s->sent_line = 0;
  // The current generation goes on with a schedule that cannot be built (the
  // commands of this path do not need it; the queries then have none); the
  // older one fails the page with its code.
  if (std::int32_t r = STM_StartLogicPage(s, inks); r != 0 && kMwQ3) return Fail(s, 4, r);
  ZRC_StartPage(s->zrc, 0);
  if (std::int32_t r = ZRC_StartPage_for_STM(s->zrc, s->buf_line_len, LineNum(s)))
    return Fail(s, 4, kMwQ3 ? r : STM_ERR_ALLOC);
  return 0;
}

std::int32_t STM_DrawRasterData(STM_INSTANCE* s, const IRACS_RASTERDATA* d) {
  // A draw outside a page is a draw error: the next page start sees the
  // failed state.
  if (s->stm_state != 2) return Fail(s, 3, STM_ERR_DRAW_STATE);
  if (d == nullptr) return Fail(s, 3, STM_ERR_DRAW_NULL);
  // The current generation takes a band that starts at or below the group
  // not yet sent, even above the lines received: its lines go on in the next
  // slots. The older one refuses a band above the lines received (they are
  // stored by arrival, so an earlier raster would land in a later slot), and
  // its records hold one or two lines.
  if (d->p_buffers == nullptr || d->next_ink_offset < 0 || d->v_size < 1 || (kMwQ3 && d->v_size > 2) || d->v_position < 0 ||
      d->v_position < s->sent_line || (kMwQ3 && d->v_position < s->line_counter))
    return Fail(s, 3, STM_ERR_DRAW_ARG);
  while (s->line_counter < d->v_position)
    if (std::int32_t r = BlankLine(s)) return Fail(s, 3, r);
  for (int i = 0; i < d->v_size; ++i)
    if (std::int32_t r = StoreLine(s, d->p_buffers[i], d->next_ink_offset)) return Fail(s, 3, r);
  return 0;
}

std::int32_t STM_DrawRastergraphics(STM_INSTANCE* s) {
  if (s->line_counter == s->sent_line) return 0;
  int lines = s->line_counter % LineNum(s);
  if (lines == 0) lines = LineNum(s);
  bool moved = false;
  const int B = s->bit_len;
  ZRC_INSTANCE* z = s->zrc;
  for (int j = 0; j < s->info.ink_num; ++j) {
    std::uint32_t lead = 0xFFFFFFFFu, trail = 0xFFFFFFFFu;
    bool any = false;
    for (int l = 0; l < lines; ++l) {
      if (!Present(s, l, j)) continue;
      any = true;
      lead = std::min(lead, s->line_lead[j][static_cast<std::size_t>(l)]);
      trail = std::min(trail, s->line_trail[j][static_cast<std::size_t>(l)]);
    }
    if (!any) {
      if (!SendBlankInks(s)) continue;
      lead = 0;
      trail = static_cast<std::uint32_t>(s->buf_line_len - s->info.h_size);
    }
    if (!moved) {
      if (std::int32_t r = ZRC_SendVPos(z, s->sent_line, false)) return r;
      moved = true;
    }
    lead -= lead % static_cast<std::uint32_t>(s->b2);
    if (std::int32_t r = ZRC_SendHPos(z, static_cast<std::int32_t>(lead) * 8 / B + s->aligned_left)) return r;
    const long long w = static_cast<long long>(s->buf_line_len) - lead - trail;
    if (w < 0) return STM_ERR_WIDTH;
    const std::int32_t ew = static_cast<std::int32_t>((w + 1) & ~1LL);
    auto lineAt = [&](int l) -> const std::uint8_t* {
      return Present(s, l, j) ? s->Line(j, l) + lead : nullptr;
    };
    long long coded = 0;
    const bool rle = ZRC_CheckCompress(z);
    // The size pass codes every line once into its slot; a compressed chunk
    // is sent from there instead of being coded a second time.
    const std::size_t room = s->coded_room;
    if (rle) {
      for (int l = 0; l < lines; ++l) {
        const std::uint8_t* p = lineAt(l);
        const auto at = static_cast<std::size_t>(l);
        if (p == nullptr) {
          s->coded_size[at] = ZRC_PackBitsBlank(static_cast<std::size_t>(ew), z->threshold, s->coded.data() + at * room);
          continue;
        }
        // Present lines in a row are coded together (their coding overlaps).
        int n = 1;
        s->coded_rows[at] = p;
        while (l + n < lines && (s->coded_rows[at + static_cast<std::size_t>(n)] = lineAt(l + n)) != nullptr) ++n;
        ZRC_PackBitsLines(s->coded_rows.data() + at, static_cast<std::size_t>(n), static_cast<std::size_t>(ew),
                          z->threshold, z->plus, s->coded.data() + at * room, room, s->coded_size.data() + at);
        l += n - 1;
      }
      for (int l = 0; l < lines; ++l) coded += static_cast<long long>(s->coded_size[static_cast<std::size_t>(l)]);
    }
    const std::uint8_t code = s->ink_out_code[static_cast<std::size_t>(j)];
    const bool multi = s->esc_i_form != 0;
    // The older generation also compresses a chunk that codes to exactly its
    // raw size.
    const long long raw = static_cast<long long>(ew) * lines;
    if (!rle || (kMwQ3 ? coded > raw : coded >= raw)) {
      const auto wi = static_cast<std::int32_t>(w);
      if (std::int32_t r = ZRC_SendRasterImage_head_stm(z, s->esc_i_head_no, code, wi, wi * lines, lines, false, B, multi))
        return r;
      for (int l = 0; l < lines; ++l) {
        const std::uint8_t* p = lineAt(l);
        if (std::int32_t r = ZRC_SendRasterImage_data_multi(z, p != nullptr ? p : s->zero_line.data(), false, l))
          return r;
      }
    } else {
      if (std::int32_t r = ZRC_SendRasterImage_head_stm(z, s->esc_i_head_no, code, ew, static_cast<std::int32_t>(coded),
                                                        lines, true, B, multi))
        return r;
      for (int l = 0; l < lines; ++l) {
        const auto at = static_cast<std::size_t>(l);
        if (ZRC_AppendCodedRastergraphics(z, s->coded.data() + at * room, static_cast<std::int32_t>(s->coded_size[at])) < 0)
          return STM_ERR_ALLOC;
      }
      if (std::int32_t r = ZRC_SendRasterImage_data_multi(z, nullptr, false, 0)) return r;
    }
    if (std::int32_t r = ZRC_SendCR(z)) return r;
  }
  s->sent_line = s->line_counter;
  return 0;
}

std::int32_t STM_EndPage(STM_INSTANCE* s) {
  if (s->stm_state == 3) {
    STM_EndLogicPage(s);
    return Fail(s, 4, 0);
  }
  if (s->stm_state != 2) return Fail(s, 4, STM_ERR_END_STATE);
  s->stm_state = 1;
  STM_EndLogicPage(s);
  if (std::int32_t r = STM_DrawRastergraphics(s)) return Fail(s, 4, r);
  return 0;
}

std::int32_t STM_GetValue(STM_INSTANCE* s, std::int32_t kind, void* value) {
  const int st = s->stm_state;
  const bool jobOrPage = st == 1 || st == 2;
  switch (kind) {
    case 0:
    case 1:
    case 6:
    case 7: {
      const std::int32_t r = STM_GetLogicValue(s, kind, value);
      return r == IRAC_ERR_GET_STATE ? WrongState(s, r) : r;
    }
    case 8: {
      const std::int32_t r = STM_GetLogicValue(s, kind, value);
      return r != 0 && !jobOrPage ? WrongState(s, r) : r;
    }
    case 100: {
      if (!jobOrPage) return WrongState(s, IRAC_ERR_GET_STATE);
      auto* r = static_cast<IRACS_LAYERS_INKCODE*>(value);
      if (r->in_layer_num < 1 || r->in_layer_num > 4) return STM_ERR_LAYERS;
      if (r->in_base_ink_num < 1 || r->in_base_ink_num > 32 || r->in_layers_ink_num < 1 || r->in_layers_ink_num > 32 ||
          r->in_layers_ink_num != r->in_layer_num * r->in_base_ink_num)
        return STM_ERR_LAYERS_COUNT;
      if (r->p_in_base_ink == nullptr || r->p_out_layers_ink == nullptr) return STM_ERR_LAYERS_NULL;
      static constexpr std::uint8_t kMark[4] = {0x00, 0x80, 0x40, 0xC0};
      for (int b = 0; b < r->in_base_ink_num; ++b)
        if (static_cast<std::uint8_t>(r->p_in_base_ink[b]) > 31) return STM_ERR_LAYERS_INK;
      for (int l = 0; l < r->in_layer_num; ++l)
        for (int b = 0; b < r->in_base_ink_num; ++b) {
          const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(r->p_in_base_ink[b]) | kMark[l]);
          if (std::int32_t e = STR_CheckQVSInkCodeExist(&s->str, code)) return e;
          r->p_out_layers_ink[l * r->in_base_ink_num + b] = static_cast<std::int8_t>(code);
        }
      return 0;
    }
    case 512:
      if (st != 1) return WrongState(s, IRAC_ERR_GET_STATE);
      if (!VersionAtLeast15(s)) return IRAC_ERR_GET_ARG;
      *static_cast<std::int32_t*>(value) = LineNum(s);
      return 0;
    default:
      return IRAC_ERR_GET_ARG;
  }
}

std::int32_t STM_SetValue(STM_INSTANCE* s, std::int32_t kind, void* value) {
  const int st = s->stm_state;
  switch (kind) {
    case 0: {
      if (st != 1 && st != 2) return WrongState(s, IRAC_ERR_SET_STATE);
      const std::int32_t u = *static_cast<const std::int32_t*>(value);
      if (u == 0) return IRAC_ERR_UNIT_RASTER;
      s->unit_raster = u;
      return 0;
    }
    case 1:
      // Only before the page's first group goes out: the older generation
      // still takes it after lines arrived, the current one not.
      if (st != 2 || s->sent_line != 0 || (!kMwQ3 && s->line_counter != 0)) return WrongState(s, IRAC_ERR_SET_STATE);
      if (std::int32_t r = STM_SetLogicLength(s, *static_cast<const std::int32_t*>(value))) return r;
      s->page_length = *static_cast<const std::int32_t*>(value);
      return 0;
    case 2: {
      if (st != 1) return WrongState(s, IRAC_ERR_SET_STATE);
      const std::int32_t b = *static_cast<const std::int32_t*>(value);
      if (b != 1 && b != 2) return STM_ERR_BITLEN;
      s->bit_len = b;
      return 0;
    }
    case 100: {
      if (st != 1) return WrongState(s, IRAC_ERR_SET_STATE);
      const std::uint8_t f = *static_cast<const std::uint8_t*>(value);
      if (f > 1) return STM_ERR_FORM;
      s->esc_i_form = f;
      return 0;
    }
    case 513:
      if (st != 1) return WrongState(s, IRAC_ERR_SET_STATE);
      if (!VersionAtLeast15(s)) return IRAC_ERR_SET_ARG;
      s->esc_i_head_no = *static_cast<const std::uint8_t*>(value);
      return 0;
    case 514: {
      if (st != 1) return WrongState(s, IRAC_ERR_SET_STATE);
      if (!VersionAtLeast15(s)) return IRAC_ERR_SET_ARG;
      const auto* o = static_cast<const IRACS_CMD_OPTION*>(value);
      ZRC_SetCmdOption(s->zrc, o->bits, o->second);
      return 0;
    }
    default:
      return IRAC_ERR_SET_ARG;
  }
}
