/*
 * Takes a page stream apart object by object and rebuilds its pixel rows. ReadRastel3 steps
 * through the bytes and hands each object to Walker::Object, which checks the settings and process
 * commands, then reads data-send commands up to the closing one. Both move the same position `at`,
 * so the outer loop resumes right behind the closing command. Each strip goes through
 * DecodeRhv2Strip, and its planes are interleaved into rows keyed by page row. The first error
 * ends the reading with a reason, and what the page had gathered by then stays in it.
 */
#include "testkit/rastel3/Rastel3Reader.h"

#include <cstring>

#include "testkit/rhv2/Rhv2Decoder.h"

namespace zr::testkit {

namespace {

// Reads n bytes, highest first: 01 2C gives 300. It checks no bounds, so callers test the
// remaining size first, and n must be at most 4 to fit the result.
uint32_t Big(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | p[k];
  return v;
}

bool Tag(const uint8_t* p, const char* tag) { return p[0] == tag[0] && p[1] == tag[1]; }

// Widths beyond this are taken as damage (keeps a damaged stream from asking
// for huge rows).
constexpr int32_t kWidthMax = 1 << 20;

// `at` moves only over bytes already checked to be there, so it never passes size and `size - at`,
// which is unsigned, can't wrap.
struct Walker {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  Rastel3Page* page;

  std::string Object() {
    if (size - at < 52) return "settings command cut";
    const uint8_t* c = data + at;
    static const uint8_t kHead[8] = {0x1B, 0x6F, 0x00, 0x2C, 'm', 'k', 'i', 'm'};
    if (std::memcmp(c, kHead, 8) != 0) return "not a settings command";
    if (!Tag(c + 8, "#:") || !Tag(c + 12, "D:") || !Tag(c + 16, "X:") || !Tag(c + 22, "Y:") || !Tag(c + 28, "W:") ||
        !Tag(c + 34, "H:") || !Tag(c + 40, "L:") || !Tag(c + 43, "I:") || !Tag(c + 46, "J:"))
      return "settings tag missing";
    Rastel3Object o;
    o.offset = at;
    o.object = static_cast<int>(Big(c + 10, 2));
    o.resolution = static_cast<int>(Big(c + 14, 2));
    o.left = static_cast<int32_t>(Big(c + 18, 4));
    o.top = static_cast<int32_t>(Big(c + 24, 4));
    o.width = static_cast<int32_t>(Big(c + 30, 4));
    o.rows = static_cast<int32_t>(Big(c + 36, 4));
    o.l = c[42];
    o.i = c[45];
    o.rowPosition = static_cast<int32_t>(Big(c + 48, 4));
    // Fields of 0x80000000 and up turn negative in the casts above, so the lower bounds catch them
    // too.
    if (o.rows < 1 || o.rows > 64) return "object rows outside 1..64";
    if (o.width < 1 || o.width > kWidthMax) return "object width out of range";
    at += 52;
    static const uint8_t kProc[8] = {0x1B, 0x70, 0x00, 0x00, 'p', 'r', 'o', 'c'};
    if (size - at < 8 || std::memcmp(data + at, kProc, 8) != 0) return "no process command after the settings";
    at += 8;
    // Strips hold 8 rows and the last one the rest: 20 rows give (20 + 7) / 8 = 3 strips, of 8, 8
    // and 4 rows.
    const int strips = (o.rows + 7) / 8;
    for (int k = 0;; ++k) {
      if (size - at < 22) return "data-send command cut";
      const uint8_t* d = data + at;
      static const uint8_t kDsnd[8] = {0x1B, 0x64, 0x00, 0x0E, 'd', 's', 'n', 'd'};
      if (std::memcmp(d, kDsnd, 8) != 0) return "not a data-send command";
      if (!Tag(d + 8, "#:") || d[10] != 0 || d[11] != 0 || !Tag(d + 12, "S:") || d[14] != 0 || d[16] != 0x2B ||
          d[17] != 0x3A)
        return "data-send fields";
      const uint32_t n = Big(d + 18, 4);
      at += 22;
      if (d[15] == 1) {
        if (n != 0) return "closing data-send with data";
        if (k != strips) return "strip count differs from the object's rows";
        break;
      }
      if (d[15] != 0) return "data-send of an unknown kind";
      if (n == 0) return "data-send without data";
      if (k >= strips) return "more strips than the object's rows";
      if (n > size - at) return "strip data cut";
      const int32_t expect = o.rows - 8 * k < 8 ? o.rows - 8 * k : 8;
      // The row count in the strip's header is compared before decoding, because the decoder sizes
      // its tables by it.
      if (n < 8 || Big(data + at + 4, 4) != static_cast<uint32_t>(expect)) return "strip rows differ from the object";
      Rhv2Strip strip;
      const std::string e = DecodeRhv2Strip(data + at, n, o.width, &strip);
      if (!e.empty()) return "strip " + std::to_string(k) + ": " + e;
      if (strip.bytes != n) return "strip size differs from its data-send size";
      const int channels = strip.planesPerGroup == 1 ? 1 : strip.channels;
      if (o.stripType >= 0 && (o.stripType != strip.type || o.channels != channels)) return "strips of one object differ";
      o.stripType = strip.type;
      o.channels = channels;
      o.stripSizes.push_back(n);
      for (int32_t r = 0; r < expect; ++r) {
        std::vector<uint8_t> row(static_cast<size_t>(o.width) * channels);
        for (size_t g = 0; g < strip.planes.size(); ++g)
          for (size_t c = 0; c < strip.planes[g].size(); ++c) {
            const std::vector<uint8_t>& plane = strip.planes[g][c][static_cast<size_t>(r)];
            // With 8 channels, plane 2 of group 1 at pixel 3 lands at 3 * 8 + 4 + 2 = 30.
            for (int32_t x = 0; x < o.width; ++x) row[static_cast<size_t>(x) * channels + 4 * g + c] = plane[x];
          }
        const int32_t y = o.rowPosition + 8 * k + r;
        // emplace keeps a row that is already there, so an overlap of two objects shows up here
        // instead of overwriting pixels.
        if (!page->rows.emplace(y, std::move(row)).second) return "page row " + std::to_string(y) + " sent twice";
      }
      at += n;
    }
    page->objects.push_back(o);
    return {};
  }
};

}  // namespace

std::string ReadRastel3(const uint8_t* data, size_t size, Rastel3Page* page, bool allowForeign) {
  *page = Rastel3Page{};
  Walker w{data, size, 0, page};
  static const uint8_t kSettings[8] = {0x1B, 0x6F, 0x00, 0x2C, 'm', 'k', 'i', 'm'};
  while (w.at < size) {
    // Another command language's bytes, escape sequences of it included, are
    // told from an object by the settings command that starts every object.
    const bool object = data[w.at] == 0x1B && (!allowForeign || (size - w.at >= sizeof kSettings &&
                                                                 std::memcmp(data + w.at, kSettings, 8) == 0));
    if (!object) {
      if (!allowForeign) return "byte outside a command at " + std::to_string(w.at);
      page->foreign.emplace_back(w.at, data[w.at]);
      ++w.at;
      continue;
    }
    const size_t start = w.at;
    const std::string e = w.Object();
    if (!e.empty()) return e + " (object at " + std::to_string(start) + ")";
  }
  return {};
}

}  // namespace zr::testkit
