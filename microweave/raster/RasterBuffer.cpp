/*
 * Splits each raster line of an ink plane into C output lines, each taking one dot in C, and keeps
 * them in a ring of R raster slots. The constructor picks a mask function from the resolution
 * ratio r and the split count C and sizes all buffers. RBM_StartPage then turns the left offset
 * into byte and bit offsets, masks and shifts, and clears the ring. RBM_SetRasterdata fills slot
 * raster % R: presence bits, split lines and blank margins. The getters test the presence bits
 * before they hand out stored bytes, so the old bytes of a plane found blank are never read.
 */
#include "microweave/raster/RasterBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One member per (r, C): a group of r input bytes gives one output byte per
// masked line (its high byte ORed in, its low byte, the shifted-out part,
// stored into the next byte).
template <int R, int C>
void Masking(const RBM_INSTANCE& m, const std::uint8_t* in, std::uint8_t* out0, std::size_t stride) {
  // At least 1, since the constructor rejects shorter lines; the r = 1 path relies on this when it
  // reads in[0] and in[w - 1].
  const auto w = static_cast<std::size_t>(m.W);
  if constexpr (R == 1) {
    // One input byte a group: line c keeps the dots of its phase, moved up
    // to the byte's first dots, and the line is shifted right by
    // shift_bits. Byte-wide masks and shifts do that without the table.
    const int s = m.shift_bits;
    // Writes w + 1 bytes from out_left_byte on: one for each input byte and one for the bits the
    // shift pushes past the end.
    for (int c = 0; c < C; ++c) {
      std::uint8_t* out = out0 + static_cast<std::size_t>(c) * stride + m.out_left_byte;
      const unsigned keep = m.r1_keep[static_cast<std::size_t>(c)], up = m.r1_up[static_cast<std::size_t>(c)];
      std::size_t i = 0;
#if defined(__SSE2__)
      // Sixteen bytes a step with 16-bit shifts: a kept dot moved up stays
      // in its byte, and the bits the line's shift moves into a lane's other
      // byte are masked off.
      const __m128i k = _mm_set1_epi8(static_cast<char>(keep));
      const __m128i u = _mm_cvtsi32_si128(static_cast<int>(up));
      const auto moved = [&](std::size_t at) {
        return _mm_sll_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), k), u);
      };
      if (s == 0) {
        for (; i + 16 <= w; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), moved(i));
      } else {
        const __m128i left = _mm_cvtsi32_si128(8 - s), right = _mm_cvtsi32_si128(s);
        const __m128i leftMask = _mm_set1_epi8(static_cast<char>(0xFFu << (8 - s)));
        const __m128i rightMask = _mm_set1_epi8(static_cast<char>(0xFFu >> s));
        // Starts at 1 because each output byte also needs the input byte before it, loaded through
        // moved(i - 1); out[0] has no predecessor and is written separately below.
        for (i = 1; i + 16 <= w; i += 16) {
          const __m128i hi = _mm_and_si128(_mm_sll_epi16(moved(i - 1), left), leftMask);
          const __m128i lo = _mm_and_si128(_mm_srl_epi16(moved(i), right), rightMask);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(hi, lo));
        }
      }
#endif
      // Without a shift nothing is carried between bytes, and a shift by 8 - s would move whole
      // bytes; the last byte is still written so that it holds nothing from an earlier raster line
      // in this slot.
      if (s == 0) {
        for (; i < w; ++i) out[i] = static_cast<std::uint8_t>((in[i] & keep) << up);
        out[w] = 0;
        continue;
      }
      out[0] = static_cast<std::uint8_t>(((in[0] & keep) << up) >> s);
      // Continues where the 16-byte steps stopped, or at 1 when the line was too short for one.
      for (i = std::max<std::size_t>(i, 1); i < w; ++i)
        out[i] = static_cast<std::uint8_t>((((in[i - 1] & keep) << up) << (8 - s)) | (((in[i] & keep) << up) >> s));
      out[w] = static_cast<std::uint8_t>(((in[w - 1] & keep) << up) << (8 - s));
    }
    return;
  }
  for (int c = 0; c < C; ++c) {
    std::uint8_t* out = out0 + static_cast<std::size_t>(c) * stride;
    // Line c owns R consecutive tables of 256 entries, one for each byte position in a group.
    const std::uint16_t* t = m.mask_table.data() + static_cast<std::size_t>(c * R) * 256;
    std::size_t pos = static_cast<std::size_t>(m.out_left_byte);
    // put ORs into its first byte, so that byte must be cleared once; each later one was freshly
    // stored as the low byte of the previous group.
    out[pos] = 0;
    std::size_t i = 0;
    auto put = [&](unsigned v) {
      out[pos] = static_cast<std::uint8_t>(out[pos] | (v >> 8));
      out[pos + 1] = static_cast<std::uint8_t>(v);
      ++pos;
    };
    // The line begins inside a group: its first byte uses table first_slot, as if blank bytes
    // stood before it. With r = 4 and first_slot = 3, one input byte makes up the first group.
    if (m.first_slot != 0) {
      unsigned v = 0;
      for (int s = m.first_slot; s < R && i < w; ++s, ++i) v |= t[s * 256 + in[i]];
      put(v);
    }
    // i never exceeds w here, so the unsigned difference cannot wrap.
    for (; w - i >= R; i += R) {
      unsigned v = 0;
      for (int s = 0; s < R; ++s) v |= t[s * 256 + in[i + static_cast<std::size_t>(s)]];
      put(v);
    }
    // The remaining bytes form an incomplete group; the absent positions add no dots.
    if (i < w) {
      unsigned v = 0;
      for (int s = 0; i < w; ++s, ++i) v |= t[s * 256 + in[i]];
      put(v);
    }
  }
}

// One supported pair of repeat count and split count with its mask function; a pair without an
// entry is refused when the instance is built.
struct Member {
  int r, c;
  RBM_MASK_FUNC fn;
};

//  r   C   function
constexpr std::array<Member, 10> kMembers = {{
    {1, 1, Masking<1, 1>},
    {1, 2, Masking<1, 2>},
    {1, 4, Masking<1, 4>},
    {2, 2, Masking<2, 2>},
    {2, 4, Masking<2, 4>},
    {2, 8, Masking<2, 8>},
    {3, 3, Masking<3, 3>},
    {4, 4, Masking<4, 4>},
    {8, 8, Masking<8, 8>},
    {16, 16, Masking<16, 16>},
}};

// Division rounded toward minus infinity for a positive b, where plain division would round toward
// zero: -1 / 8 gives -1.
int FloorDiv(long long a, long long b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// The masks for the page's sub-byte offset e: for one-byte groups (r = 1)
// each line's byte mask and move, else the tables.
void BuildTables(RBM_INSTANCE& m, int e) {
  const int B = m.B, C = m.C, r = m.r;
  const int dotsPerByte = 8 / B;
  const unsigned dotMask = B == 1 ? 1u : 3u;
  // The size depends only on C and r, so a rebuild at page start fits the storage that the
  // constructor obtained.
  m.mask_table.assign(r == 1 ? 0 : static_cast<std::size_t>(C * r) * 256, 0);
  for (int c = 0; c < C; ++c) {
    const int phi = e == 0 ? c : (c + C - (e % C)) % C;
    const int sigma = e == 0 ? 0 : B * (e / r + (e % r > c ? 1 : 0));
    if (c == 0) m.shift_bits = sigma;
    if (r == 1) {
      // The dots of phase phi in a byte, and how far they move up.
      unsigned keep = 0;
      // With B = 1, C = 2 and phi = 1 this keeps dots 1, 3, 5 and 7, giving 0x55, and the move up
      // is 1 bit.
      for (int d = phi; d < dotsPerByte; d += C) keep |= dotMask << (8 - B * (d + 1));
      m.r1_keep[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(keep);
      m.r1_up[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(B * phi);
      continue;
    }
    for (int s = 0; s < r; ++s) {
      std::uint16_t* t = m.mask_table.data() + static_cast<std::size_t>(c * r + s) * 256;
      for (int x = 0; x < 256; ++x) {
        unsigned v = 0;
        for (int d = 0; d < dotsPerByte; ++d) {
          const int i = s * dotsPerByte + d;  // dot index from the group start
          if (i % C != phi) continue;
          const unsigned dot = (static_cast<unsigned>(x) >> (8 - B * (d + 1))) & dotMask;
          // When C equals r the dots of a line become adjacent; when C is 2r they land on every
          // second output dot. Either way o stays below 8 / B, so v fills only the high byte.
          const int o = (i - phi) / r;  // output dot inside the group's byte
          v |= dot << (16 - B * (o + 1));
        }
        // sigma is below 8, so dots pushed out of the high byte land in the low byte, which the
        // mask function stores into the next output byte.
        t[x] = static_cast<std::uint16_t>(v >> sigma);
      }
    }
  }
}

std::uint32_t Search(const std::uint8_t* p, int n) {
  return static_cast<std::uint32_t>(Mem_Search(p, n));
}

}  // namespace

// Null means that the pair cannot be printed; the constructor turns that into RBM_ERR_PAIR.
RBM_MASK_FUNC RBM_FindMasking(int r, int c) {
  // The older generation's family has no member for three dots.
  if (kMwQ3 && r == 3) return nullptr;
  for (const Member& mb : kMembers)
    if (mb.r == r && mb.c == c) return mb.fn;
  return nullptr;
}

std::int32_t RBM_Constructor(RBM_INSTANCE** out, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc, const RBM_INPUT* in) {
  if (out == nullptr) return RBM_ERR_INPUT;
  *out = nullptr;
  if (rsc == nullptr) return RBM_ERR_INPUT;
  RBM_RESOURCE* res = nullptr;
  // If no record is delivered, res stays null and the next call reports RBM_ERR_INPUT.
  RSC_GetRBMResourceData(rsc, &res);
  return RBM_ConstructorFromRecord(out, zrf, res, in);
}

std::int32_t RBM_ConstructorFromRecord(RBM_INSTANCE** out, const ZRF_COMMON* zrf, const RBM_RESOURCE* res,
                                       const RBM_INPUT* in) {
  if (out == nullptr) return RBM_ERR_INPUT;
  *out = nullptr;
  if (zrf == nullptr || res == nullptr || in == nullptr || in->line_bytes < 1 || in->ink_num < 1 ||
      in->band_lines < 1 || in->layer_num < 0 || (kMwQ3 && in->ink_num > kRbmMaxInksQ3))
    return RBM_ERR_INPUT;
  // The pair is checked before any size is computed from it.
  if (res->raster_h_resolution <= 0 || res->h_resolution <= 0 || (res->bit_len != 1 && res->bit_len != 2))
    return RBM_ERR_PAIR;
  // Input bytes in a group: 1440 over 360 gives 4. A remainder is dropped, and a ratio below one
  // gives 0, which no mask function serves.
  const int r = static_cast<std::uint16_t>(res->h_resolution) / static_cast<std::uint16_t>(res->raster_h_resolution);
  const RBM_MASK_FUNC fn = RBM_FindMasking(r, res->line_split_num);
  if (r == 0 || fn == nullptr) return RBM_ERR_PAIR;

  std::unique_ptr<RBM_INSTANCE> m(new (std::nothrow) RBM_INSTANCE);
  if (!m) return RBM_ERR_ALLOC;
  m->zrf = zrf;
  m->W = in->line_bytes;
  m->ink_num = in->ink_num;
  m->layer_num = in->layer_num < 1 ? 1 : in->layer_num;
  m->R = in->band_lines;
  m->B = res->bit_len;
  m->C = res->line_split_num;
  m->r = r;
  m->mask = fn;
  m->out_data_len = (m->W + r - 1) / r;
  // Room for the largest out_left_byte (B * B - 1), an incomplete first and last group, and the
  // byte for shifted-out bits. With B = 2, r = 2 and W = 100 this is 108 / 2 + 2 = 56, against 50
  // data bytes.
  m->out_line_len = (m->B * m->B * r + r + m->W - 2) / r + 2;
  m->raster_top_unit = m->B * m->B * r;
  // Bytes for each slot: whole bytes per layer, so 10 inks in 2 layers take 4.
  m->presence_row = ((m->ink_num + 7) / 8) * m->layer_num;
  // Names the allocation in progress, so that the handlers can return the matching code; the
  // unique_ptr releases what was already built.
  std::int32_t step = RBM_ERR_ALLOC_TABLE;
  try {
    BuildTables(*m, 0);
    // All layers get room here because layered mode can be switched on after construction, and the
    // switch itself allocates nothing.
    const int planes = m->ink_num * m->layer_num;  // room for layered mode
    const std::size_t lines = static_cast<std::size_t>(m->C) * static_cast<std::size_t>(m->R);
    step = RBM_ERR_ALLOC_STORE;
    m->store.assign(static_cast<std::size_t>(planes),
                    std::vector<std::uint8_t>(lines * static_cast<std::size_t>(m->out_line_len), 0));
    step = RBM_ERR_ALLOC_SPACES;
    m->lead_space.assign(static_cast<std::size_t>(planes), std::vector<std::uint32_t>(lines, 0));
    m->trail_space.assign(static_cast<std::size_t>(planes), std::vector<std::uint32_t>(lines, 0));
    step = RBM_ERR_ALLOC_PRESENCE;
    m->presence_bits.assign(static_cast<std::size_t>(m->R) * static_cast<std::size_t>(m->presence_row), 0);
  } catch (const std::bad_alloc&) {
    return step;
  } catch (const std::length_error&) {
    return step;
  }
  if (in->out_line_len != nullptr) *in->out_line_len = m->out_line_len;
  *out = m.release();
  return 0;
}

void RBM_Destructor(RBM_INSTANCE* m) { delete m; }

// Splits the left offset into an aligned start and the rest q. With B = 1, r = 2 and offset -3,
// the unit is 16 dots, aligned_left is -16 and q is 13: sub-byte offset 5, byte 1, so
// out_left_byte is 0 and first_slot is 1. Call it before the page's first raster line, as the
// masks and byte positions must stay fixed for all lines in the ring.
std::int32_t RBM_StartPage(RBM_INSTANCE* m, RBM_PAGE* page) {
  const int L = page->left_offset;
  const int unit = 8 * m->B * m->r;
  // The second modulo keeps q in 0 to unit - 1 for negative offsets too.
  const int q = ((L % unit) + unit) % unit;
  m->aligned_left = L - q;
  const int e = q % (8 / m->B);
  const int b = q * m->B / 8;
  m->left_byte_in_line = b;
  m->out_left_byte = b / m->r;
  m->first_slot = b % m->r;
  m->partial_byte_shift = e != 0;
  m->full_width = page->full_width != 0;
  m->similar_color_flag = page->similar_color_flag;
  m->similar_color_set = page->similar_color_set;
  m->color_set = page->color_set;
  m->mono_run_length = page->mono_run_length;
  BuildTables(*m, e);
  page->sub_byte_offset = e;
  // The mask functions write nothing before out_left_byte, and that position changes from page to
  // page. Bytes left from the last page would show up as dots and falsify the margins.
  for (auto& s : m->store) std::fill(s.begin(), s.end(), 0);
  for (auto& s : m->lead_space) std::fill(s.begin(), s.end(), 0);
  for (auto& s : m->trail_space) std::fill(s.begin(), s.end(), 0);
  std::fill(m->presence_bits.begin(), m->presence_bits.end(), 0);
  return 0;
}

namespace {

std::uint8_t* Row(RBM_INSTANCE* m, int slot) {
  return m->presence_bits.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(m->presence_row);
}

// Planes count through the inks of layer 0 first, then layer 1. With 10 inks, plane 19 is ink 9 of
// layer 1: byte 1 + 2 = 3, bit 1.
void SetPresent(RBM_INSTANCE* m, int slot, int plane) {
  const int ink = plane % m->ink_num;
  const int layer = plane / m->ink_num;
  Row(m, slot)[ink / 8 + ((m->ink_num + 7) / 8) * layer] |= static_cast<std::uint8_t>(1u << (ink % 8));
}

bool Present(RBM_INSTANCE* m, int slot, int plane) {
  const int ink = plane % m->ink_num;
  const int layer = plane / m->ink_num;
  return (Row(m, slot)[ink / 8 + ((m->ink_num + 7) / 8) * layer] >> (ink % 8)) & 1u;
}

// Full-width margins come from the line geometry alone, whatever dots the line holds, so that
// blank and printed lines report the same extent.
void FixedSpaces(RBM_INSTANCE* m, int plane, int slot) {
  for (int c = 0; c < m->C; ++c) {
    const std::size_t k = static_cast<std::size_t>(c * m->R + slot);
    m->lead_space[static_cast<std::size_t>(plane)][k] = static_cast<std::uint32_t>(m->out_left_byte);
    m->trail_space[static_cast<std::size_t>(plane)][k] =
        static_cast<std::uint32_t>(m->out_line_len - m->out_data_len - m->out_left_byte);
  }
}

void ClearLines(RBM_INSTANCE* m, int plane, int slot) {
  for (int c = 0; c < m->C; ++c) std::memset(m->Line(plane, c, slot), 0, static_cast<std::size_t>(m->out_line_len));
}

// Plane index of (ink, layer), or -1 when either is out of range.
int PlaneOf(const RBM_INSTANCE* m, int ink, int layer) {
  // Until layered mode is on, only layer 0 exists, even though the store has room for more.
  if (ink < 0 || ink >= m->ink_num || layer < 0 || layer >= (m->layered ? m->layer_num : 1)) return -1;
  return layer * m->ink_num + ink;
}

// A raster line shares its slot with the line R further on, so only the last R lines can be read
// back. Callers exclude negative numbers first, since % would give a negative slot.
int SlotOf(const RBM_INSTANCE* m, std::int32_t raster) { return static_cast<int>(raster % m->R); }

// The presence row of a slot as one word (at most 32 inks, no layers); only
// the older generation reads it.
[[maybe_unused]] std::uint32_t RowWord(const RBM_INSTANCE* m, int slot) {
  const std::uint8_t* row = m->presence_bits.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(m->presence_row);
  std::uint32_t w = 0;
  // The lowest byte comes first, so bit n of the word is ink n.
  for (int i = 0; i < m->presence_row && i < 4; ++i) w |= std::uint32_t{row[i]} << (8 * i);
  return w;
}

}  // namespace

// A negative raster number is ignored. In layered mode lines holds one pointer per plane, at index
// * planes + p; otherwise lines[index] is the first plane and the others follow at nextInk bytes.
std::int32_t RBM_SetRasterdata(RBM_INSTANCE* m, std::int32_t raster, std::int32_t nextInk,
                               const std::uint8_t* const* lines, std::int32_t index, std::int32_t* hasData) {
  if (hasData != nullptr) *hasData = 0;
  if (raster < 0) return 0;
  const int slot = SlotOf(m, raster);
  std::uint8_t* row = Row(m, slot);
  // Forgets the line that held this slot before; planes skipped below then count as absent
  // although their old bytes remain in the store.
  std::memset(row, 0, static_cast<std::size_t>(m->presence_row));
  const int planes = m->Planes();
  // Distance between the same slot in neighbouring split lines, because each split line has R
  // slots in a row; the margin index c * R + slot follows the same order.
  const std::size_t stride = static_cast<std::size_t>(m->R) * static_cast<std::size_t>(m->out_line_len);
  for (int p = 0; p < planes; ++p) {
    // While the flag is set, planes outside similar_color_set are dropped and stay absent,
    // whatever data they carry.
    if (kMwQ3 && m->similar_color_flag != 0 && !(m->similar_color_set >> p & 1u)) continue;
    const std::uint8_t* in = nullptr;
    if (lines != nullptr) {
      if (m->layered)
        in = lines[static_cast<std::size_t>(index) * static_cast<std::size_t>(planes) + static_cast<std::size_t>(p)];
      else if (lines[index] != nullptr)
        in = lines[index] + static_cast<std::ptrdiff_t>(p) * nextInk;
    }
    int f = 0;
    if (!m->full_width) {
      f = in == nullptr ? m->W : Mem_Search(in, m->W);
      if (f >= m->W) continue;  // blank plane
    }
    SetPresent(m, slot, p);
    // Only a full-width page gets here without input; its plane counts as present and must
    // therefore hold zeros, not the slot's earlier dots.
    if (in != nullptr)
      m->mask(*m, in, m->Line(p, 0, slot), stride);
    else
      ClearLines(m, p, slot);
    if (m->full_width) {
      FixedSpaces(m, p, slot);
      continue;
    }
    for (int c = 0; c < m->C; ++c) {
      const std::uint8_t* line = m->Line(p, c, slot);
      // The first f input bytes are zero, so the search can skip the output they produce. With f =
      // 9, r = 4 and out_left_byte = 1 it starts at byte 3.
      const int from = m->out_left_byte + f / m->r;
      const std::size_t k = static_cast<std::size_t>(c * m->R + slot);
      m->lead_space[static_cast<std::size_t>(p)][k] =
          static_cast<std::uint32_t>(from) + Search(line + from, m->out_line_len - from);
      m->trail_space[static_cast<std::size_t>(p)][k] = static_cast<std::uint32_t>(Mem_Rsearch(line, m->out_line_len));
    }
  }
  // The older generation reports the presence bits themselves, the other just 0 or 1. On a
  // full-width page, planes without dots count as well.
  if (hasData != nullptr) {
    if constexpr (kMwQ3) {
      *hasData = static_cast<std::int32_t>(RowWord(m, slot));
    } else {
      for (int i = 0; i < m->presence_row; ++i)
        if (row[i] != 0) *hasData = 1;
    }
  }
  return 0;
}

std::int32_t RBM_SetBlankRasterdata(RBM_INSTANCE* m, std::int32_t raster) {
  if (raster < 0) return 0;
  const int slot = SlotOf(m, raster);
  std::memset(Row(m, slot), 0, static_cast<std::size_t>(m->presence_row));
  // The older generation's blank line only clears the presence word.
  if (!kMwQ3 && m->full_width)
    for (int p = 0; p < m->Planes(); ++p) {
      // A full-width page prints its blank lines too, so every plane is marked present with zeroed
      // lines and fixed margins.
      SetPresent(m, slot, p);
      ClearLines(m, p, slot);
      FixedSpaces(m, p, slot);
    }
  return 0;
}

// Changes how RBM_SetRasterdata reads its pointer list and which layers the getters accept, so
// switch it on before the first line goes in.
std::int32_t RBM_SetOn_Rasterdata_forLayeredHT(RBM_INSTANCE* m) {
  m->layered = true;
  return 0;
}

std::int32_t RBM_GetRasterdata(RBM_INSTANCE* m, std::int32_t raster, int ink, int layer, int c,
                               const std::uint8_t** out) {
  *out = nullptr;
  const int p = PlaneOf(m, ink, layer);
  if (p < 0 || raster < 0 || c < 0 || c >= m->C) return 0;
  const int slot = SlotOf(m, raster);
  // A result of 0 leaves the null pointer set above. Otherwise the pointer leads into the ring and
  // its content lasts until the slot is filled again or a new page starts.
  if (!Present(m, slot, p)) return 0;
  *out = m->Line(p, c, slot);
  return 1;
}

std::int32_t RBM_GetSpacesize(RBM_INSTANCE* m, std::int32_t raster, int ink, int layer, int c, std::uint32_t* lead,
                              std::uint32_t* trail) {
  const int p = PlaneOf(m, ink, layer);
  if (p < 0 || raster < 0 || c < 0 || c >= m->C) return 0;
  const int slot = SlotOf(m, raster);
  if (!Present(m, slot, p)) return 0;
  const std::size_t k = static_cast<std::size_t>(c * m->R + slot);
  *lead = m->lead_space[static_cast<std::size_t>(p)][k];
  *trail = m->trail_space[static_cast<std::size_t>(p)][k];
  // A plane can be present while one of its split lines has no dots, when they all fall to other
  // phases; a lead reaching the line length gives 0, with both margins already written.
  return *lead < static_cast<std::uint32_t>(m->out_line_len) ? 1 : 0;
}

// Rounds r * raster down to a multiple of B * B * r. With r = 2 and B = 2 the unit is 8: raster 5
// gives 8, and raster -1 gives -8. The product is formed in 64 bits so that it cannot overflow.
std::int32_t RBM_CalcRasterTop(const RBM_INSTANCE* m, std::int32_t raster) {
  const long long v = static_cast<long long>(m->r) * raster;
  return FloorDiv(v, m->raster_top_unit) * m->raster_top_unit;
}

// left is divided by r, while right is already in output bytes. With a line of 56 bytes, r = 2,
// left 4 and right 10, start is 2 and width 44, or 45 when the page has a sub-byte offset. Only
// the older generation reports a negative width as an error.
std::int32_t RBM_CalcRasterGraphicsWidth(const RBM_INSTANCE* m, std::int32_t left, std::int32_t right,
                                         std::int32_t* start, std::int32_t* width) {
  *start = left / m->r;
  *width = m->out_line_len - (right + *start) + (m->partial_byte_shift ? 1 : 0);
  return kMwQ3 && *width < 0 ? RBM_ERR_WIDTH : 0;
}

std::int32_t RBM_GetLeftOffset(const RBM_INSTANCE* m) { return m->aligned_left; }
std::int32_t RBM_GetRepeatNum(const RBM_INSTANCE* m) { return m->r; }

std::int32_t RBM_GetInternalValue(const RBM_INSTANCE* m, int kind, std::int32_t* out) {
  if (kind != 0) return RBM_ERR_KIND;
  *out = m->out_line_len;
  return 0;
}

#if ZR_MWQ3
namespace {

// Lines before the page (negative numbers) hold nothing.
std::uint32_t WordOf(const RBM_INSTANCE* m, std::int64_t line) {
  return line < 0 ? 0u : RowWord(m, SlotOf(m, static_cast<std::int32_t>(line)));
}

// First line in from to end - 1 that meets the condition, or -1. The 64-bit bounds keep first +
// count from overflowing; the range must lie within the lines still in the ring.
template <class Pred>
std::int32_t FirstLine(std::int64_t from, std::int64_t end, Pred p) {
  for (std::int64_t l = from; l < end; ++l)
    if (p(l)) return static_cast<std::int32_t>(l);
  return -1;
}

}  // namespace

std::uint32_t RBM_GetPresenceWord(const RBM_INSTANCE* m, std::int32_t line) { return WordOf(m, line); }

std::int32_t RBM_SearchNextRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count) {
  return FirstLine(first, std::int64_t{first} + count, [&](std::int64_t l) { return WordOf(m, l) != 0; });
}

std::int32_t RBM_SearchNextColorRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count) {
  // Lines before the page hold no ink, so skipping them changes no result; the end still counts
  // from the original first.
  return FirstLine(std::max<std::int64_t>(first, 0), std::int64_t{first} + count,
                   [&](std::int64_t l) { return (WordOf(m, l) & m->color_set) != 0; });
}

std::int32_t RBM_SearchNextMonoRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count) {
  const std::int64_t end = std::int64_t{first} + count;
  const std::int64_t need = m->mono_run_length > 0 ? m->mono_run_length : 1;
  std::int64_t run = 0;
  for (std::int64_t l = first; l < end; ++l) {
    run = (WordOf(m, l) & m->color_set) != 0 ? 0 : run + 1;
    if (run == need) return static_cast<std::int32_t>(l - need + 1);
  }
  return -1;
}

std::int32_t RBM_CountBlankRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count, int ink) {
  // An ink outside the word has no dots anywhere, so the whole range counts as blank; this also
  // keeps the shift below in range.
  if (ink < 0 || ink >= kRbmMaxInksQ3) return count > 0 ? count : 0;
  std::int32_t n = 0;
  // Counts only the blank lines at the start of the range and stops at the first line with this
  // ink; a count of 0 or less gives 0.
  for (std::int64_t l = first; n < count && !(WordOf(m, l) >> ink & 1u); ++l) ++n;
  return n;
}
#endif
