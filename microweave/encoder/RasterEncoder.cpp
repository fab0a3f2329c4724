/*
 * Builds escape commands in small stack buffers and hands them to the platform table's send entry
 * or, in DTF mode, writes lines into the caller's planes and sends records that point at instance
 * state. A pass sets the position, sends an image head, sends the lines and ends with a carriage
 * return. The line calls depend on the width, compression flag and coded blank line left by the
 * last head, so a head must come first. Compressed rows of a multi-head image collect in a shared
 * buffer until one data call flushes them.
 */
#include "microweave/encoder/RasterEncoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kMaxRun = 128;

// Collects the bytes of one command, with chained calls. A command must fit in the 32 bytes, as
// b() does not check; the longest one built here is the multi-head image head with 14.
class Cmd {
 public:
  Cmd& b(unsigned v) {
    bytes_[n_++] = static_cast<std::uint8_t>(v);
    return *this;
  }
  // Low byte first whatever the host's byte order: 0x1234 goes out as 34 12. w32 builds on this
  // and sends the low half first.
  Cmd& w16(unsigned v) { return b(v & 0xFF).b((v >> 8) & 0xFF); }
  Cmd& w32(std::uint32_t v) { return w16(v & 0xFFFF).w16(v >> 16); }
  const std::uint8_t* data() const { return bytes_; }
  std::int32_t size() const { return static_cast<std::int32_t>(n_); }

 private:
  std::uint8_t bytes_[32] = {};
  std::size_t n_ = 0;
};

// The platform entry reports failure as 0, so the result is turned round here: 0 for success, the
// caller's own code for failure. The flag is 1 for the transfer command and the carriage return,
// and 0 for the other sends here.
std::int32_t Send(ZRC_INSTANCE* z, const std::uint8_t* data, std::int32_t size, std::int8_t flag, std::int32_t code) {
  if (z->zrf->SendData(z->zrf->sendContext, data, size, flag) == 0) return code;
  return 0;
}

std::int32_t Send(ZRC_INSTANCE* z, const Cmd& c, std::int8_t flag, std::int32_t code) {
  return Send(z, c.data(), c.size(), flag, code);
}

// The sink gets the record struct itself, which lives on this stack frame and carries a plain
// pointer to the payload. It has to read both before it returns: the record is gone afterwards,
// and the payload in the instance is reused.
std::int32_t SendRecord(ZRC_INSTANCE* z, std::uint32_t kind, const void* data, std::int32_t code) {
  const ZRC_DTF_RECORD rec{kind, data, 0};
  return Send(z, reinterpret_cast<const std::uint8_t*>(&rec), static_cast<std::int32_t>(sizeof rec), 0, code);
}

// Output cursor that counts even when out is null, so the same coding path can serve as a size
// pass and as a real write.
struct Sink {
  std::uint8_t* out;
  std::size_t n = 0;
  void byte(unsigned v) {
    if (out != nullptr) out[n] = static_cast<std::uint8_t>(v);
    ++n;
  }
  void copy(const std::uint8_t* p, std::size_t len) {
    if (out != nullptr && len != 0) std::memcpy(out + n, p, len);
    n += len;
  }
  void zeros(std::size_t len) {
    if (out != nullptr) std::memset(out + n, 0, len);
    n += len;
  }
};

// Without a resource, as in the simple-transform encoder, dots count as one bit each.
int BitLen(const ZRC_INSTANCE* z) { return z->esc != nullptr ? z->esc->bit_len : 1; }

// Precomputes the small, medium and large dots of each byte value, so that a line can be counted
// with one lookup per byte. With 2 bits per dot, 0xE4 holds the fields 0, 1, 2 and 3 and gives one
// dot of each size. At other depths each set bit counts as a large dot. The increments need a
// zeroed table, so this runs once, on a new instance.
void BuildDotTable(ZRC_INSTANCE* z) {
  const int bits = BitLen(z);
  for (unsigned x = 0; x < 256; ++x) {
    std::uint32_t* t = z->dot_table[x];
    if (bits == 2) {
      for (int f = 0; f < 4; ++f) {
        const unsigned v = (x >> (2 * f)) & 3u;
        if (v != 0) ++t[v - 1];
      }
    } else {
      t[2] = static_cast<std::uint32_t>(__builtin_popcount(x));
    }
  }
}

bool Grow(ZRC_INSTANCE* z, ZrfBlock<std::uint8_t>& v, std::size_t need) { return v.Grow(z->zrf, need); }

// The colour and bits per dot of an image head, after colour remapping.
void HeadColour(const ZRC_INSTANCE* z, std::uint8_t& colour, int& bits) {
  bits = BitLen(z);
  if (z->esc == nullptr || !(z->esc->cmd_flags & 0x1) || !z->esc->has_color_remap) return;
  // The first matching source wins, and the shorter of the two lists bounds the search. A match
  // also changes the depth in the head to 3; without one, the colour and the depth stay as they
  // were.
  for (std::size_t i = 0; i < z->esc->remap_source.size() && i < z->esc->remap_target.size(); ++i)
    if (z->esc->remap_source[i] == colour) {
      colour = z->esc->remap_target[i];
      bits = 3;
      return;
    }
}

// Stores one line at its place in the current slot and adds its dots to the pass record. The head
// index, sub index and row come from the last head call. A blank line is cleared and adds no dots.
std::int32_t DtfWriteLine(ZRC_INSTANCE* z, const std::uint8_t* data, bool isNull, std::int32_t line) {
  std::uint8_t* dst = ZRC_GetISDTFWrAddress(z, z->cur_row, z->pass.head_index, z->pass.sub_index, line);
  if (dst == nullptr) return ZRC_ERR_DTF_ADDRESS;
  const auto width = static_cast<std::size_t>(std::min(z->width, z->line_stride));
  if (isNull || data == nullptr) {
    std::memset(dst, 0, width);
  } else {
    // The caller may have built the line in place through ZRC_GetISDTFWrAddress, so the copy is
    // skipped when both pointers match, and memmove allows for a partial overlap.
    if (dst != data) std::memmove(dst, data, width);
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint32_t* t = z->dot_table[dst[i]];
      z->pass.small_dots += t[0];
      z->pass.medium_dots += t[1];
      z->pass.large_dots += t[2];
    }
  }
  // Clears the rest of the stride, so bytes from an earlier use of the slot do not stay behind the
  // line.
  std::memset(dst + width, 0, static_cast<std::size_t>(z->line_stride) - width);
  return 0;
}

// Codes one line into buf from offset at, growing it for the worst case first; null data stands
// for a blank line. The coded size comes back through size, and the caller advances its own fill
// mark. Appending at a non-zero offset relies on Grow keeping the bytes already there.
std::int32_t Compressed(ZRC_INSTANCE* z, const std::uint8_t* data, std::size_t n, ZrfBlock<std::uint8_t>& buf,
                        std::size_t at, std::size_t* size) {
  // Short literals (a small threshold starts one at every byte) can cost a
  // count byte per data byte: a coded line never needs more than 2n + 2.
  if (!Grow(z, buf, at + 2 * n + 2)) return ZRC_ERR_ALLOC;
  *size = data == nullptr ? ZRC_PackBitsBlank(n, z->threshold, buf.data() + at)
                          : ZRC_PackBits(data, n, z->threshold, z->plus, buf.data() + at);
  return 0;
}

}  // namespace

// Full runs of 128 zeros become the pair 81 00. A remainder of at least the threshold becomes one
// shorter run, a smaller one a literal of zeros. For n = 300 and t = 2 there are two full pairs,
// then 44 zeros as D5 00, so the result is 6 bytes. Zero bytes give an empty code.
std::size_t ZRC_PackBitsBlank(std::size_t n, int t, std::uint8_t* out) {
  Sink s{out};
  while (n >= kMaxRun) {
    s.byte(0x81);
    s.byte(0);
    n -= kMaxRun;
  }
  if (n > 0 && n >= static_cast<std::size_t>(std::max(t, 1))) {
    s.byte(static_cast<unsigned>(1 - static_cast<int>(n)));
    s.byte(0);
  } else if (n > 0) {
    s.byte(static_cast<unsigned>(n - 1));
    s.zeros(n);
  }
  return s.n;
}

// Leaves *out null unless everything succeeds, so a caller can test the pointer as well as the
// code. The resource data is kept by pointer and not copied, so it must outlive the instance.
std::int32_t ZRC_Constructor(ZRC_INSTANCE** out, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc, const ZRC_CONFIG* cfg) {
  if (out == nullptr) return ZRC_ERR_CONFIG;
  *out = nullptr;
  if (zrf == nullptr || rsc == nullptr || cfg == nullptr || cfg->max_line_bytes < 0 || cfg->nozzle_num < 0)
    return ZRC_ERR_CONFIG;
  ESC_RESOURCE* esc = nullptr;
  RSC_GetESCResourceData(rsc, &esc);
  if (esc == nullptr) return ZRC_ERR_CONFIG;
  const bool dtf = cfg->mode == ZRC_MODE_DTF;
  if (dtf && static_cast<long long>(cfg->heads_per_row) * cfg->rows * cfg->sub_rows < 1) return ZRC_ERR_DTF_DIMENSIONS;
  ZRC_INSTANCE* z = ZrfNew<ZRC_INSTANCE>(zrf);
  if (z == nullptr) return ZRC_ERR_ALLOC;
  z->zrf = zrf;
  // Kept apart from the table pointer because the destructor frees the instance through this
  // entry.
  z->release = zrf->Free;
  z->esc = esc;
  z->dtf = dtf;
  z->version = cfg->version;
  z->compression = esc->compression;
  // The sign of the compression value selects the literal variant and its magnitude the threshold:
  // -2 gives threshold 2 with plus off, 2 gives the same threshold with plus on. Zero means no
  // compression.
  z->threshold = esc->compression < 0 ? -esc->compression : esc->compression;
  z->plus = esc->compression > 0;
  z->max_line = cfg->max_line_bytes;
  z->nozzle_num = cfg->nozzle_num;
  z->heads_per_row = cfg->heads_per_row;
  z->rows = cfg->rows;
  z->sub_rows = cfg->sub_rows;
  // The line buffer gets the worst coded size, two bytes per data byte plus two. On failure the
  // half-built instance goes through the destructor before the error is returned.
  if (!Grow(z, z->zero_line, static_cast<std::size_t>(cfg->max_line_bytes) + 1) ||
      !Grow(z, z->line_buf, 2 * static_cast<std::size_t>(cfg->max_line_bytes) + 2)) {
    ZRC_Destructor(z);
    return ZRC_ERR_ALLOC_BUFFER;
  }
  if (dtf) BuildDotTable(z);
  *out = z;
  return 0;
}

// Makes an encoder without a resource: esc stays null, which skips the setup commands, and the
// buffers wait for ZRC_StartPage_for_STM.
std::int32_t ZRC_Constructor_for_STM(ZRC_INSTANCE** out, const ZRF_COMMON* zrf, std::int8_t compression) {
  if (out == nullptr) return ZRC_ERR_CONFIG;
  *out = nullptr;
  if (zrf == nullptr) return ZRC_ERR_CONFIG;
  ZRC_INSTANCE* z = ZrfNew<ZRC_INSTANCE>(zrf);
  if (z == nullptr) return ZRC_ERR_ALLOC;
  z->zrf = zrf;
  z->release = zrf->Free;
  z->compression = compression;
  z->threshold = compression < 0 ? -compression : compression;
  z->plus = compression > 0;
  *out = z;
  return 0;
}

std::int32_t ZRC_StartPage_for_STM(ZRC_INSTANCE* z, std::int32_t lineBytes, std::int32_t lines) {
  if (lineBytes < 0 || lines < 0) return ZRC_ERR_ALLOC;
  // Buffers from an earlier page are kept when the new page is no larger, so repeated pages of one
  // size allocate nothing.
  if (lineBytes <= z->max_line && static_cast<std::size_t>(lines) * 2 * static_cast<std::size_t>(lineBytes) <=
                                      z->row_buf.size())
    return 0;
  z->max_line = std::max(z->max_line, lineBytes);
  // Worst coded size of one line, 202 bytes for 100 data bytes. The row buffer takes that for each
  // line, with at least one line even when lines is 0.
  const std::size_t per = 2 * static_cast<std::size_t>(lineBytes) + 2;
  if (!Grow(z, z->zero_line, static_cast<std::size_t>(lineBytes) + 1) || !Grow(z, z->line_buf, per) ||
      !Grow(z, z->row_buf, per * static_cast<std::size_t>(std::max(lines, 1))))
    return ZRC_ERR_ALLOC;
  return 0;
}

void ZRC_Destructor(ZRC_INSTANCE* z) {
  if (z != nullptr) ZrfDelete(z->release, z);
}
void ZRC_Destructor_for_STM(ZRC_INSTANCE* z) { ZRC_Destructor(z); }

// Sets the position that later moves are measured from; nothing is sent.
std::int32_t ZRC_StartPage(ZRC_INSTANCE* z, std::int32_t vpos) {
  z->vpos = vpos;
  return 0;
}

// Sends the setup commands in a fixed order and stops at the first failure, whose code tells which
// command it was; the commands before it have already gone out. DTF output and encoders without a
// resource skip the setup but can still do the transfer step.
std::int32_t ZRC_SendInitializeCommand(ZRC_INSTANCE* z, std::int32_t vpos, bool withTransfer) {
  if (!z->dtf && z->esc != nullptr) {
    const ESC_RESOURCE& e = *z->esc;
    const unsigned hb = e.header_base_unit;
    Cmd res;
    res.b(0x1B).b(0x28).b(0x44).w16(4).w16(hb);
    // The units go out as divisors of the base unit: a base of 1440 and a vertical unit of 720
    // give 2. A zero unit is sent as 0, which avoids a division by zero.
    res.b(e.cmd_v_unit != 0 ? hb / e.cmd_v_unit : 0).b(e.cmd_h_unit != 0 ? hb / e.cmd_h_unit : 0);
    if (std::int32_t r = Send(z, res, 0, ZRC_ERR_SEND_RESOLUTION)) return r;
    if (!(z->option[0] & ZRC_OPT_NO_PRINT_METHOD)) {
      Cmd pm;
      // Flag 0x8 selects the short form with a one-byte value; otherwise the whole 32-bit value
      // follows. The length field must match the form.
      if (e.cmd_flags & 0x8)
        pm.b(0x1B).b(0x28).b(0x6D).w16(1).b(e.print_method & 0xFF);
      else
        pm.b(0x1B).b(0x28).b(0x6D).w16(4).w32(e.print_method);
      if (std::int32_t r = Send(z, pm, 0, ZRC_ERR_SEND_PRINT_METHOD)) return r;
    }
    if (!e.setup_cmd.empty()) {
      Cmd head;
      // The length counts the 0x01 byte as well as the setup data, hence the plus one. The data
      // follows in a send of its own because its size is not bounded by the command buffer.
      head.b(0x1B).b(0x28).b(0x66).w16(static_cast<unsigned>(e.setup_cmd.size() + 1)).b(0x01);
      if (std::int32_t r = Send(z, head, 0, ZRC_ERR_SEND_SETUP_HEAD)) return r;
      if (std::int32_t r = Send(z, e.setup_cmd.data(), static_cast<std::int32_t>(e.setup_cmd.size()), 0,
                                ZRC_ERR_SEND_SETUP_DATA))
        return r;
    }
    if (!(z->option[0] & ZRC_OPT_NO_DOT_SIZE)) {
      Cmd ds;
      ds.b(0x1B).b(0x28).b(0x65).w16(2).b(0).b(e.dot_size);
      if (std::int32_t r = Send(z, ds, 0, ZRC_ERR_SEND_DOT_SIZE)) return r;
    }
  }
  return withTransfer ? ZRC_SendTCCommand(z, vpos) : 0;
}

std::int32_t ZRC_SendTCCommand(ZRC_INSTANCE* z, std::int32_t vpos) {
  // The outstanding move must go out before the transfer command. In DTF output the move record is
  // all that is sent.
  if (std::int32_t r = ZRC_SendVPos(z, vpos, false)) return r;
  if (z->dtf) return 0;
  Cmd tc;
  tc.b(0x1B).b(0x28).b(0x64).w16(1).b(0);
  return Send(z, tc, 1, ZRC_ERR_SEND_TRANSFER);
}

namespace {

// Sends one vertical move. In DTF output a move also ends the current slot: with 3 slots, the
// third move wraps the slot to 0 and sends a 0x12 record, and the last pass does so early.
std::int32_t SendMove(ZRC_INSTANCE* z, std::int32_t move, bool lastPass, std::int32_t code) {
  if (z->dtf) {
    // The record points at its payload, so the move is kept in the instance and not in a local.
    z->move = move;
    if (std::int32_t r = SendRecord(z, 0x10, &z->move, code)) return r;
    ++z->slot;
    if (lastPass || z->slot >= z->slot_count) {
      z->last_pass = lastPass ? 1 : 0;
      z->slot = 0;
      return SendRecord(z, 0x12, &z->last_pass, code);
    }
    return 0;
  }
  // A suppressed move still counts as success, so ZRC_SendVPos goes on to update its tracked
  // position.
  if (z->option[0] & ZRC_OPT_NO_VMOVE) return 0;
  Cmd mv;
  mv.b(0x1B).b(0x28).b(0x76).w16(4).w32(static_cast<std::uint32_t>(move));
  return Send(z, mv, 0, code);
}

}  // namespace

// A pending feed takes the place of the computed distance: from 100 to 140 the move is 40, but
// with 25 pending it is 25, and 140 is recorded either way. The feed is used up even if the send
// fails, while the position changes only after success.
std::int32_t ZRC_SendVPos(ZRC_INSTANCE* z, std::int32_t vpos, bool lastPass) {
  std::int32_t move;
  if (z->pending_feed != 0) {
    move = z->pending_feed;
    z->pending_feed = 0;
  } else {
    move = vpos - z->vpos;
  }
  // Without a move no DTF slot is ended, even on the last pass; ZRC_SendVPosZero is the call that
  // ends one with a zero move.
  if (move == 0) return 0;
  if (std::int32_t r = SendMove(z, move, lastPass, ZRC_ERR_SEND_VPOS)) return r;
  z->vpos = vpos;
  return 0;
}

std::int32_t ZRC_SendVPosZero(ZRC_INSTANCE* z, bool lastPass) { return SendMove(z, 0, lastPass, ZRC_ERR_SEND_VPOS_ZERO); }

// Works out the move as ZRC_SendVPos does, including the use of the pending feed, but returns it
// to the caller instead of sending it.
std::int32_t ZRC_SetVPos(ZRC_INSTANCE* z, std::int32_t vpos) {
  std::int32_t move;
  if (z->pending_feed != 0) {
    move = z->pending_feed;
    z->pending_feed = 0;
  } else {
    move = vpos - z->vpos;
  }
  z->vpos = vpos;
  return move;
}

// DTF output stores the position for the pass record, zero included, so it replaces an earlier
// value. The command stream leaves zero out.
std::int32_t ZRC_SendHPos(ZRC_INSTANCE* z, std::int32_t hpos) {
  if (hpos < 0) return ZRC_ERR_HPOS;
  if (z->dtf) {
    z->pass.hpos = hpos;
    return 0;
  }
  if (hpos == 0) return 0;
  Cmd h;
  h.b(0x1B).b(0x28).b(0x24).w16(4).w32(static_cast<std::uint32_t>(hpos));
  return Send(z, h, 0, ZRC_ERR_SEND_HPOS);
}

bool ZRC_CheckCompress(const ZRC_INSTANCE* z) { return !z->dtf && z->compression != 0; }

std::int32_t ZRC_SendRasterImage_head(ZRC_INSTANCE* z, std::uint8_t colour, std::int32_t bytesPerLine,
                                      std::int32_t lines, bool compress, const std::uint8_t* zeroLine) {
  // Both sizes travel as 16-bit fields in the head, so larger values are refused before any state
  // changes.
  if (bytesPerLine < 0 || lines < 0 || bytesPerLine > ZRC_MAX_HEAD_SIZE || lines > ZRC_MAX_HEAD_SIZE) return ZRC_ERR_IMAGE_SIZE;
  z->width = bytesPerLine;
  z->image_compressed = compress && ZRC_CheckCompress(z);
  if (!Grow(z, z->zero_line, static_cast<std::size_t>(bytesPerLine) + 1)) return ZRC_ERR_ALLOC;
  if (z->image_compressed) {
    const std::uint8_t* blank = zeroLine != nullptr ? zeroLine : z->zero_line.data();
    // The blank line is coded once per image into line_buf, and each null line then resends it
    // without coding again.
    if (std::int32_t r = Compressed(z, blank, static_cast<std::size_t>(bytesPerLine), z->line_buf, 0, &z->blank_size))
      return r;
  }
  if (z->dtf) {
    // The pass record takes the colour as given; remapping applies to the command head below.
    z->pass.colour = colour;
    return 0;
  }
  int bits = 0;
  HeadColour(z, colour, bits);
  Cmd h;
  h.b(0x1B).b(0x69).b(colour).b(z->image_compressed ? 1 : 0).b(static_cast<unsigned>(bits));
  h.w16(static_cast<unsigned>(bytesPerLine)).w16(static_cast<unsigned>(lines));
  return Send(z, h, 0, ZRC_ERR_SEND_IMAGE_HEAD);
}

std::int32_t ZRC_SendRasterImage_data(ZRC_INSTANCE* z, const std::uint8_t* data, bool isNull, std::int32_t line) {
  if (z->dtf) return DtfWriteLine(z, data, isNull, line);
  const auto n = static_cast<std::size_t>(z->width);
  if (z->image_compressed) {
    if (isNull || data == nullptr)
      return Send(z, z->line_buf.data(), static_cast<std::int32_t>(z->blank_size), 0, ZRC_ERR_SEND_IMAGE_DATA);
    std::size_t size = 0;
    // Codes into the start of row_buf, the buffer that multi-head rows collect in, so rows
    // appended there must be sent before this is called.
    if (std::int32_t r = Compressed(z, data, n, z->row_buf, 0, &size)) return r;
    return Send(z, z->row_buf.data(), static_cast<std::int32_t>(size), 0, ZRC_ERR_SEND_IMAGE_DATA);
  }
  const std::uint8_t* raw = isNull || data == nullptr ? z->zero_line.data() : data;
  return Send(z, raw, static_cast<std::int32_t>(n), 0, ZRC_ERR_SEND_IMAGE_DATA);
}

std::int32_t ZRC_SendRasterImage_coded(ZRC_INSTANCE* z, const std::uint8_t* coded, std::int32_t size) {
  return Send(z, coded, size, 0, ZRC_ERR_SEND_IMAGE_DATA);
}

// Head of an image that spans several heads. As totalBytes goes out here, the sizes of compressed
// rows must be known first, for example from the return values of the encode calls. The row is
// used for DTF addressing alone.
std::int32_t ZRC_SendRasterImage_head_multi(ZRC_INSTANCE* z, std::int32_t row, std::int32_t headIndex,
                                            std::int32_t subIndex, std::uint8_t colour, std::int32_t bytesPerLine,
                                            std::int32_t totalBytes, std::int32_t lines, bool compress) {
  if (bytesPerLine < 0 || lines < 0 || bytesPerLine > ZRC_MAX_HEAD_SIZE || lines > ZRC_MAX_HEAD_SIZE || totalBytes < 0)
    return ZRC_ERR_MULTI_SIZE;
  z->width = bytesPerLine;
  z->image_compressed = compress && ZRC_CheckCompress(z);
  if (!Grow(z, z->zero_line, static_cast<std::size_t>(bytesPerLine) + 1)) return ZRC_ERR_ALLOC;
  if (z->dtf) {
    z->cur_row = row;
    z->pass.head_index = static_cast<std::uint16_t>(headIndex);
    z->pass.sub_index = static_cast<std::uint16_t>(subIndex);
    z->pass.colour = colour;
    return 0;
  }
  int bits = 0;
  HeadColour(z, colour, bits);
  Cmd h;
  // Mode 4 marks the multi-head form and adding 1 marks compression. The head number on the wire
  // counts from 1, so index 0 is sent as 1.
  h.b(0x1B).b(0x69).b(colour).b(z->image_compressed ? 5 : 4).b(static_cast<unsigned>(bits));
  h.w16(static_cast<unsigned>(bytesPerLine)).w16(static_cast<unsigned>(lines));
  h.b(static_cast<unsigned>(headIndex + 1)).w32(static_cast<std::uint32_t>(totalBytes));
  return Send(z, h, 0, ZRC_ERR_SEND_MULTI_HEAD);
}

// Variant for an encoder without a resource: the caller supplies the bits per dot, the colour is
// not remapped, and headNo is sent unchanged.
std::int32_t ZRC_SendRasterImage_head_stm(ZRC_INSTANCE* z, std::int32_t headNo, std::uint8_t colour,
                                          std::int32_t bytesPerLine, std::int32_t totalBytes, std::int32_t lines,
                                          bool compress, std::int32_t bitsPerDot, bool multi) {
  if (bytesPerLine < 0 || lines < 0 || bytesPerLine > ZRC_MAX_HEAD_SIZE || lines > ZRC_MAX_HEAD_SIZE || totalBytes < 0)
    return ZRC_ERR_MULTI_SIZE;
  z->width = bytesPerLine;
  z->image_compressed = compress && ZRC_CheckCompress(z);
  if (!Grow(z, z->zero_line, static_cast<std::size_t>(bytesPerLine) + 1)) return ZRC_ERR_ALLOC;
  Cmd h;
  // The mode combines both choices: compressed and multi give 5, compressed alone 1. The head
  // number and total size follow only in the multi form.
  const unsigned mode = (z->image_compressed ? 1u : 0u) + (multi ? 4u : 0u);
  h.b(0x1B).b(0x69).b(colour).b(mode).b(static_cast<unsigned>(bitsPerDot));
  h.w16(static_cast<unsigned>(bytesPerLine)).w16(static_cast<unsigned>(lines));
  if (multi) h.b(static_cast<unsigned>(headNo)).w32(static_cast<std::uint32_t>(totalBytes));
  return Send(z, h, 0, ZRC_ERR_SEND_MULTI_HEAD);
}

// For a compressed image one call sends all collected rows and ignores data, so it is made once
// per image. A raw image needs one call per line.
std::int32_t ZRC_SendRasterImage_data_multi(ZRC_INSTANCE* z, const std::uint8_t* data, bool isNull,
                                            std::int32_t line) {
  if (z->dtf) return DtfWriteLine(z, data, isNull, line);
  if (z->image_compressed) {
    const std::int32_t r =
        Send(z, z->row_buf.data(), static_cast<std::int32_t>(z->row_fill), 0, ZRC_ERR_SEND_MULTI_DATA);
    // Emptied even when the send failed, so the next image starts at offset 0.
    z->row_fill = 0;
    return r;
  }
  const std::uint8_t* raw = isNull || data == nullptr ? z->zero_line.data() : data;
  return Send(z, raw, z->width, 0, ZRC_ERR_SEND_MULTI_DATA);
}

// Appends a coded line to the row buffer and returns its size. Without compression it stores
// nothing and returns the raw size, so a caller can add up the results either way. A failure
// returns -1 and leaves the fill mark alone.
std::int32_t ZRC_EncodeRastergraphics(ZRC_INSTANCE* z, const std::uint8_t* data, std::int32_t bytes) {
  if (!ZRC_CheckCompress(z)) return bytes;
  std::size_t size = 0;
  if (Compressed(z, data, static_cast<std::size_t>(std::max(bytes, 0)), z->row_buf, z->row_fill, &size) != 0)
    return -1;
  z->row_fill += size;
  return static_cast<std::int32_t>(size);
}

std::int32_t ZRC_AppendCodedRastergraphics(ZRC_INSTANCE* z, const std::uint8_t* coded, std::int32_t size) {
  if (!ZRC_CheckCompress(z) || size < 0) return -1;
  const auto n = static_cast<std::size_t>(size);
  if (!Grow(z, z->row_buf, z->row_fill + n)) return -1;
  if (n != 0) std::memcpy(z->row_buf.data() + z->row_fill, coded, n);
  z->row_fill += n;
  return size;
}

// Unlike ZRC_EncodeRastergraphics, this returns -1 when compression is off.
std::int32_t ZRC_EncodeNullRastergraphics(ZRC_INSTANCE* z, std::int32_t bytes) {
  if (!ZRC_CheckCompress(z)) return -1;
  std::size_t size = 0;
  if (Compressed(z, nullptr, static_cast<std::size_t>(std::max(bytes, 0)), z->row_buf, z->row_fill, &size) != 0)
    return -1;
  z->row_fill += size;
  return static_cast<std::int32_t>(size);
}

// Null output makes this a pure size count. With compression off the result is the largest int32,
// so a caller that takes the smaller size ends up with raw data.
std::int32_t ZRC_ClacRunLengthEncodingSize(const ZRC_INSTANCE* z, const std::uint8_t* data, std::int32_t bytes) {
  if (!ZRC_CheckCompress(z)) return ZRC_OFF;
  return static_cast<std::int32_t>(
      ZRC_PackBits(data, static_cast<std::size_t>(std::max(bytes, 0)), z->threshold, z->plus, nullptr));
}

// Ends a pass. In DTF output the collected pass record is sent and then cleared, so positions and
// dot counts start afresh even if the send failed; the nozzle area lasts across passes and is put
// back.
std::int32_t ZRC_SendCR(ZRC_INSTANCE* z) {
  if (z->dtf) {
    const std::int32_t r = SendRecord(z, 0x11, &z->pass, ZRC_ERR_SEND_CR);
    z->pass = ZRC_PASS_RECORD{};
    z->pass.nozzle_area = static_cast<std::uint8_t>(z->nozzle_area_value);
    return r;
  }
  const std::uint8_t cr = 0x0D;
  return Send(z, &cr, 1, 1, ZRC_ERR_SEND_CR);
}

std::int32_t ZRC_SendColorMonoSelection(ZRC_INSTANCE* z, std::int32_t mode) {
  if (z->dtf) return 0;
  Cmd c;
  c.b(0x1B).b(0x28).b(0x4B).w16(2).b(0).b(static_cast<unsigned>(mode));
  return Send(z, c, 0, ZRC_ERR_SEND_COLOR_MONO);
}

// Feeds add up until the next vertical move takes them: 10 and then 15 give a move of 25.
void ZRC_Set_arc_vpos(ZRC_INSTANCE* z, std::int32_t move) { z->pending_feed += move; }
// Shifts the tracked position without sending anything: at 100 a delta of 5 makes the next move to
// 140 a move of 35.
void ZRC_ChangeCurrentHeadPos(ZRC_INSTANCE* z, std::int32_t delta) { z->vpos += delta; }

void ZRC_SetCmdOption(ZRC_INSTANCE* z, std::int32_t bits, std::int32_t second) {
  if (z->dtf) return;
  z->option[0] = bits;
  z->option[1] = second;
}
const std::int32_t* ZRC_GetCmdOption(const ZRC_INSTANCE* z) { return z->option; }

// Written to the pass in progress and also kept aside, because ZRC_SendCR clears the pass record.
void ZRC_SetNozzleAreaInfo(ZRC_INSTANCE* z, std::int32_t value) {
  z->nozzle_area_value = value;
  z->pass.nozzle_area = static_cast<std::uint8_t>(value);
}

// Checks everything before storing anything, so a refused setup leaves the former one in force.
// Only the plane pointers are copied: the caller keeps the buffers alive, each with room for
// slot_count slots of slot_size bytes.
std::int32_t ZRC_SetISDTFSetup(ZRC_INSTANCE* z, const ZRC_DTF_SETUP* s) {
  if (!z->dtf || s == nullptr || s->planes == nullptr) return ZRC_ERR_DTF_SETUP;
  const std::size_t n = static_cast<std::size_t>(z->heads_per_row) * static_cast<std::size_t>(z->rows) *
                        static_cast<std::size_t>(z->sub_rows);
  for (std::size_t i = 0; i < n; ++i)
    if (s->planes[i] == nullptr) return ZRC_ERR_DTF_SETUP;
  // A slot must hold the offset and a full stride for each nozzle line: 180 lines of 100 bytes at
  // offset 20 need 18020 bytes.
  if (s->offset < 0 || s->line_stride < z->max_line || s->slot_count <= 0 || s->slot_size < 0 ||
      static_cast<long long>(z->nozzle_num) * s->line_stride + s->offset > s->slot_size)
    return ZRC_ERR_DTF_SETUP;
  z->planes.assign(s->planes, s->planes + n);
  z->dtf_offset = s->offset;
  z->slot_size = s->slot_size;
  z->slot_count = s->slot_count;
  z->line_stride = s->line_stride;
  return 0;
}

std::uint8_t* ZRC_GetISDTFWrAddress(ZRC_INSTANCE* z, std::int32_t row, std::int32_t headIndex, std::int32_t subIndex,
                                    std::int32_t line) {
  if (z->slot_count <= 0 || z->planes.empty() || row < 0 || row >= z->rows || headIndex < 0 ||
      headIndex >= z->heads_per_row || subIndex < 0 || subIndex >= z->sub_rows || line < 0 || line >= z->nozzle_num)
    return nullptr;
  // Planes are ordered by row, then head, then sub-row: with 4 heads and 2 sub-rows, row 1, head
  // 2, sub 1 is plane (1 * 4 + 2) * 2 + 1 = 13.
  const std::size_t index =
      (static_cast<std::size_t>(row) * static_cast<std::size_t>(z->heads_per_row) + static_cast<std::size_t>(headIndex)) *
          static_cast<std::size_t>(z->sub_rows) +
      static_cast<std::size_t>(subIndex);
  std::uint8_t* plane = z->planes[index];
  if (plane == nullptr) return nullptr;
  return plane + static_cast<std::size_t>(z->slot % z->slot_count) * static_cast<std::size_t>(z->slot_size) +
         static_cast<std::size_t>(z->dtf_offset) +
         static_cast<std::size_t>(line) * static_cast<std::size_t>(z->line_stride);
}
