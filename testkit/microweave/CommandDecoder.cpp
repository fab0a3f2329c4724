/*
 * Reads a raster command stream back into commands, images and dots, and unpacks single DTF
 * records. Feed hands the bytes to Parse, which walks the commands, moves vpos and hpos, and calls
 * Image for raster data. Image stamps the current position on what it decodes, then either gives
 * it to on_image or stores it after Print has added its dots. Positions carry over from one Feed
 * to the next, so pieces must be fed in stream order.
 */
#include "testkit/microweave/CommandDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zr::testkit::mw {
namespace {

unsigned Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

bool UnpackBits(const std::uint8_t* in, std::size_t n, std::size_t want, std::vector<std::uint8_t>& out,
                std::size_t& used) {
  used = 0;
  // The row is made at its full length once and written in place; a
  // failure leaves what was decoded before it. No code gives more than 64
  // bytes an input byte, so a wanted size the input cannot reach is not
  // made.
  const std::size_t base = out.size();
  out.resize(base + std::min(want, n <= SIZE_MAX / 64 ? n * 64 : SIZE_MAX));
  std::uint8_t* to = out.data() + base;
  std::size_t got = 0;
  bool ok = true;
  while (got < want) {
    if (used >= n) {
      ok = false;
      break;
    }
    // Read as signed, a code of 0 to 127 copies the next code + 1 bytes, and -1 to -127 repeats
    // the next byte 1 - code times. So 0x02 copies three bytes and 0xFE, which is -2, repeats one
    // byte three times. The code -128 yields nothing and is skipped.
    const int c = static_cast<std::int8_t>(in[used++]);
    if (c >= 0) {
      const std::size_t len = static_cast<std::size_t>(c) + 1;
      // Checked before the copy, because both the input and the row would otherwise be overrun; a
      // code may not spill past the wanted size.
      if (used + len > n || got + len > want) {
        ok = false;
        break;
      }
      std::memcpy(to + got, in + used, len);
      used += len;
      got += len;
    } else if (c != -128) {
      const std::size_t len = static_cast<std::size_t>(1 - c);
      if (used >= n || got + len > want) {
        ok = false;
        break;
      }
      std::memset(to + got, in[used++], len);
      got += len;
    }
  }
  // Cuts off the part of the row that was sized but not reached, so a failure leaves just the
  // decoded bytes after what out already held.
  out.resize(base + got);
  return ok;
}

void CommandDecoder::Print(const DecodedImage& img) {
  ForEachDot(img, [&](std::int64_t raster, std::int64_t dot, int v) {
    // The sets drop a dot that repeats with the same value, while dot_count still rises; comparing
    // the two shows double printing.
    dots[img.colour].insert({raster, dot, v});
    head_dots[{img.head, img.colour}].insert({raster, dot, v});
    ++dot_count;
  });
}

bool CommandDecoder::Image(const std::uint8_t* p, std::size_t n, std::size_t& at) {
  // Here `at` stands on the escape byte; the short head is 9 bytes with its two escape bytes, and
  // modes 4 and 5 add 5 more.
  if (at + 9 > n) return (error = "image head cut"), false;
  // An image only handed on is read into the same rows every time, so a
  // stream's images cost no allocations once rows of their size have come.
  DecodedImage kept;
  DecodedImage& img = on_image ? scratch_ : kept;
  // The scratch image still holds the previous image's head and total, and modes 0 and 1 do not
  // set them, so both are reset here.
  img.head = -1;
  img.total = 0;
  img.colour = p[at + 2];
  img.mode = p[at + 3];
  img.bits = p[at + 4];
  // A dot of 0 bits would leave no dots to a byte (and nothing to divide by).
  if (img.bits < 1 || img.bits > 8) return (error = "bits per dot not 1 to 8"), false;
  img.bytes_per_line = static_cast<int>(Le16(p + at + 5));
  img.lines = static_cast<int>(Le16(p + at + 7));
  at += 9;
  const bool multi = img.mode == 4 || img.mode == 5;
  if (img.mode != 0 && img.mode != 1 && !multi) return (error = "unknown image mode"), false;
  if (multi) {
    if (at + 5 > n) return (error = "multi-row head cut"), false;
    img.head = p[at];
    img.total = Le32(p + at + 1);
    at += 5;
  }
  if (older_heads) {
    if (img.bits != 1 && img.bits != 2) return (error = "bits per dot not 1 or 2"), false;
    if (multi && img.head != 0) return (error = "head byte not 0"), false;
    if (img.mode == 4 && img.total != static_cast<std::uint32_t>(img.bytes_per_line) * static_cast<std::uint32_t>(img.lines))
      return (error = "raw total differs from its lines"), false;
  }
  img.vpos = vpos;
  img.hpos = hpos;
  const auto width = static_cast<std::size_t>(img.bytes_per_line);
  img.rows.resize(static_cast<std::size_t>(img.lines));
  if (img.mode == 5) {
    std::vector<std::uint8_t>& all = scratch_all_;
    all.clear();
    std::size_t used = 0;
    // The total is compared with the remaining input first, so UnpackBits cannot read past the
    // piece. The packed data must also end exactly at the total: bytes left over after the last
    // line count as an error.
    if (img.total > n - at || !UnpackBits(p + at, img.total, width * static_cast<std::size_t>(img.lines), all, used) ||
        used != img.total)
      return (error = "multi-row PackBits data wrong"), false;
    at += img.total;
    // In mode 5 a run may cross from one line into the next, so the lines are unpacked as one
    // block and cut apart by width afterwards.
    for (int l = 0; l < img.lines; ++l)
      img.rows[static_cast<std::size_t>(l)].assign(all.begin() + static_cast<std::ptrdiff_t>(width) * l,
                                                   all.begin() + static_cast<std::ptrdiff_t>(width) * (l + 1));
  } else {
    for (int l = 0; l < img.lines; ++l) {
      std::vector<std::uint8_t>& row = img.rows[static_cast<std::size_t>(l)];
      row.clear();
      if (img.mode == 1) {
        std::size_t used = 0;
        // Each line is packed on its own here, and no length is stored: the bytes used by one line
        // tell where the next begins.
        if (!UnpackBits(p + at, n - at, width, row, used)) return (error = "PackBits line wrong"), false;
        at += used;
      } else {
        if (width > n - at) return (error = "raw line cut"), false;
        row.assign(p + at, p + at + width);
        at += width;
      }
    }
  }
  if (on_image) {
    on_image(img);
    return true;
  }
  Print(img);
  // The move empties img, so Print has to read the rows before this.
  images.push_back(std::move(img));
  commands.push_back({"image", {}, 0});
  return true;
}

bool CommandDecoder::Feed(const std::vector<std::uint8_t>& bytes) {
  fed = 0;
  const bool ok = Parse(bytes.data(), bytes.size());
  // Added only after Parse returns, since its error texts use taken + at with taken as the offset
  // of this piece. If a piece fails in a command starting at byte 80, fed is 80 and taken grows by
  // 80.
  taken += fed;
  return ok;
}

bool CommandDecoder::Parse(const std::uint8_t* p, std::size_t n) {
  std::size_t at = 0;
  while (at < n) {
    // Marks the start of the command about to be read; on failure it stays there, which is the
    // point to feed again from.
    fed = at;
    if (p[at] == 0x0D) {
      if (!on_image) commands.push_back({"cr", {}, 0});
      // A carriage return resets the horizontal position alone; vpos changes only through the
      // vertical move command.
      hpos = 0;
      ++at;
      continue;
    }
    if (p[at] != 0x1B || at + 1 >= n) return (error = "not a command at " + std::to_string(taken + at)), false;
    if (p[at + 1] == 0x69) {
      if (!Image(p, n, at)) return false;
      continue;
    }
    if (p[at + 1] != 0x28 || at + 5 > n) return (error = "bad escape at " + std::to_string(taken + at)), false;
    const std::uint8_t c = p[at + 2];
    const std::size_t len = Le16(p + at + 3);
    if (at + 5 + len > n) return (error = "parameters cut"), false;
    const std::uint8_t* a = p + at + 5;
    DecodedCommand cmd;
    // With on_image set, no commands are recorded, so copying their parameters would be wasted.
    if (!on_image) cmd.params.assign(a, a + len);
    switch (c) {
      case 0x44:
        cmd.name = "resolution";
        break;
      case 0x6D:
        cmd.name = "print-method";
        break;
      case 0x66:
        cmd.name = "setup";  // the count includes the leading 01
        break;
      case 0x65:
        cmd.name = "dot-size";
        break;
      case 0x64:
        cmd.name = "transfer";
        break;
      case 0x76:
        if (len != 4) return (error = "vertical move size"), false;
        cmd.name = "vmove";
        // The move is signed and relative: bytes FF FF FF FF step back by one raster.
        cmd.value = static_cast<std::int32_t>(Le32(a));
        vpos += cmd.value;
        break;
      case 0x24:
        if (len != 4) return (error = "horizontal position size"), false;
        cmd.name = "hpos";
        cmd.value = Le32(a);
        // Unlike the vertical move, this sets the position outright instead of adding to it.
        hpos = cmd.value;
        break;
      case 0x4B:
        cmd.name = "color-mono";
        cmd.value = len >= 2 ? a[1] : 0;
        break;
      default:
        return (error = "unknown command " + std::to_string(c)), false;
    }
    if (!on_image) commands.push_back(std::move(cmd));
    at += 5 + len;
  }
  fed = n;
  return true;
}

// Takes the pointer from bytes 8 to 15 of the record, so it works only in the process that made
// the record, with 8-byte pointers. The copies avoid any need for alignment. A wrong size leaves
// ev untouched; an unknown kind returns false with ev reset to that kind, and its pointer is not
// followed.
bool ReadDtfRecord(const std::uint8_t* rec, std::size_t n, DtfEvent& ev) {
  if (n != 24) return false;
  std::uint32_t kind;
  const void* ptr;
  std::memcpy(&kind, rec, 4);
  std::memcpy(&ptr, rec + 8, sizeof ptr);
  // Resets the other fields, so nothing from a previous record shows through when one DtfEvent is
  // reused.
  ev = DtfEvent{kind};
  const auto* d = static_cast<const std::uint8_t*>(ptr);
  switch (kind) {
    case 0x10:
      std::memcpy(&ev.move, d, 4);
      return true;
    case 0x11:
      // uint16 head, uint16 sub, int32 position, three uint32 counts, two bytes
      std::memcpy(&ev.head_index, d, 2);
      std::memcpy(&ev.sub_index, d + 2, 2);
      std::memcpy(&ev.hpos, d + 4, 4);
      std::memcpy(&ev.small, d + 8, 4);
      std::memcpy(&ev.medium, d + 12, 4);
      std::memcpy(&ev.large, d + 16, 4);
      ev.nozzle_area = d[20];
      ev.colour = d[21];
      return true;
    case 0x12:
      ev.last_pass = d[0];
      return true;
    default:
      return false;
  }
}

}  // namespace zr::testkit::mw
