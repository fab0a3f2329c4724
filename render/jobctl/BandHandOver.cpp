/*
 * Turns the halftone stage's output set into band records, and turns such records back into an
 * output set. GetHalftoneData reports the counts first and fills the caller's arrays on a second
 * call, reading the groups of the set's first layer alone. BandRecordsToOutput goes the other way
 * and rebuilds one output record per bitmap in a single fresh layer. Plane bytes are not copied in
 * either direction, so the stage's buffers must stay unchanged until the records have been used.
 */
#include "render/jobctl/BandHandOver.h"

#include <algorithm>
#include <cstring>

#include "render/jobctl/HTOutputSet.h"

namespace zr::handover {

namespace {

constexpr int kOk = 0;
constexpr int kSizes = ZRHR_ERR_BUFFER;
constexpr int kParam = ZRHR_ERR_PARAM;
constexpr int kInternal = ZRHR_ERR_INTERNAL;

// Multiplies before dividing, in 64 bits: 5000 pixels from 300 to 600 give 600 * 5000 / 300 =
// 10000. The quotient is truncated and a zero divisor yields 0.
int64_t Scale(int64_t value, int64_t to, int64_t from) { return from != 0 ? value * to / from : 0; }

}  // namespace

int GetHalftoneData(const CHTOutputSet* set, const Values& v, int* area_num, ZRHR_AREA_INFO* areas, int* bmp_num,
                    ZRHR_BANDBMP_INFO_2* bmps, int* image_num, ZRHR_IMAGE_INFO* images) {
  if (set == nullptr || !set->HasLines() || set->layers.empty()) return kOk;
  if (area_num == nullptr || bmp_num == nullptr || image_num == nullptr) return kParam;
  const std::vector<HT_DO_OUTPUT_ST>& groups = set->layers[0].group_output;
  const int group_num = static_cast<int>(groups.size());
  const int layers = v.layers > 0 ? v.layers : 1;
  const int64_t records = int64_t{layers} * group_num;
  if (records > INT32_MAX) return kParam;
  // The counts are tested before the array pointers, so a sizing call may pass null arrays.
  if (*area_num <= 0 || *bmp_num < records || *image_num < records) {
    *area_num = 1;
    *bmp_num = *image_num = static_cast<int>(records);
    return kSizes;
  }
  if (areas == nullptr || (records > 0 && (bmps == nullptr || images == nullptr))) return kParam;
  if (!v.has_res_x || !v.has_res_y || !v.has_bits) return kInternal;
  if (v.bits != 1 && v.bits != 2) return kInternal;
  const ZRHR_IMAGE_INFO* page = v.page_image_num > 0 ? v.page_images : nullptr;
  // Bytes of one ink's line, from the first group's record.
  const HT_DO_OUTPUT_ST* first = group_num > 0 ? &groups[0] : nullptr;
  // A record line of 4000 bytes with 4 inks gives 1000 bytes an ink; the same figure then serves
  // each group.
  const int32_t line_bytes = first != nullptr && first->inkNum > 0 ? first->outputLineSize / first->inkNum : 0;
  const int64_t width = page != nullptr ? Scale(v.res_x, page[0].image_size_x, page[0].image_res_x) : 0;
  ZRHR_AREA_INFO& area = areas[0];
  // The band rectangle is in page lines, while the clip rectangle counts from the band's own
  // corner.
  area.band_rect = ZRHR_RECT{0, set->v_pos, static_cast<int32_t>(width), set->v_pos + set->line_num};
  area.clip_rect = ZRHR_RECT{0, 0, static_cast<int32_t>(width), set->line_num};
  for (int g = 0; g < group_num; ++g) {
    for (int l = 0; l < layers; ++l) {
      // A group's records lie side by side: with layers = 2, group 1 fills entries 2 and 3.
      const int k = g * layers + l;
      // The records after a group's first carry no halftone output.
      const HT_DO_OUTPUT_ST rec = l == 0 ? groups[static_cast<size_t>(g)] : HT_DO_OUTPUT_ST{};
      const int inks = std::clamp(rec.inkNum, 0, std::min(kCodesPerImage, kPlanesPerBitmap));
      ZRHR_IMAGE_INFO& im = images[k];
      // The caller's array pointer is saved across the reset below, which would otherwise lose it.
      int32_t* codes = im.p_data_ch_code;
      im = ZRHR_IMAGE_INFO{};
      im.p_data_ch_code = codes;
      im.image_res_x = v.res_x;
      im.image_res_y = v.res_y;
      im.image_size_x = line_bytes;
      const ZRHR_IMAGE_INFO* own = g < v.page_image_num && page != nullptr ? &page[g] : nullptr;
      im.image_size_y = own != nullptr ? static_cast<int32_t>(Scale(v.res_y, own->image_size_y, own->image_res_y)) : 0;
      im.data_type = 8 + l;
      im.data_ch_num = inks;
      if (codes != nullptr) std::copy(rec.inkCode, rec.inkCode + inks, codes);
      im.bytes_for_next_pixel = v.bits == 1 ? -1 : -2;
      ZRHR_BANDBMP_INFO_2& bmp = bmps[k];
      // Ink p starts p times inkOffset bytes into the group's buffer. Entries past the ink count
      // keep what the caller put there.
      for (int p = 0; p < inks && bmp.pp_bits != nullptr && rec.outputData != nullptr; ++p)
        bmp.pp_bits[p] = rec.outputData + int64_t{p} * rec.inkOffset;
      bmp.bytes_for_next_line = line_bytes;
      bmp.area_info_index = 0;
    }
  }
  *area_num = 1;
  return kOk;
}

int BandRecordsToOutput(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps,
                        int image_num, const ZRHR_IMAGE_INFO* images, CHTOutputSet* set) {
  if (area_num < 1 || areas == nullptr || bmp_num < 1 || bmps == nullptr || image_num < 1 || images == nullptr ||
      set == nullptr)
    return kParam;
  // One bitmap per output group: more have no record to go to.
  if (bmp_num > kGroupMax || bmp_num > image_num) return kParam;
  const ZRHR_RECT& band = areas[0].band_rect;
  const int64_t lines = int64_t{band.bottom} - band.top;
  if (lines < 0 || lines > INT32_MAX) return kParam;
  // The old layers go before the bitmaps are checked, so the set's contents count only when the
  // result is 0.
  set->layers.assign(1, CHTOutputLayerElement{});
  for (int i = 0; i < bmp_num; ++i) {
    const ZRHR_IMAGE_INFO& im = images[i];
    if (bmps[i].pp_bits == nullptr || im.data_ch_num < 0 || im.data_ch_num > HT_MAX_INK) return kParam;
    if (im.data_ch_num > 0 && im.p_data_ch_code == nullptr) return kParam;
    const int64_t line_size = int64_t{im.data_ch_num} * im.image_size_x;
    if (line_size < 0 || line_size > INT32_MAX) return kParam;
    HT_DO_OUTPUT_ST o{};
    o.outputData = bmps[i].pp_bits[0];
    o.bufferHeight = 0;
    o.outputLineNum = static_cast<int32_t>(lines);
    o.outputHeadNum = 1;
    o.outputLineSize = static_cast<int32_t>(line_size);
    o.vPos = band.top;
    o.inkNum = im.data_ch_num;
    std::copy(im.p_data_ch_code, im.p_data_ch_code + o.inkNum, o.inkCode);
    // One distance stands for the whole group: it is taken from the first two planes, and further
    // planes are taken to be spaced alike.
    if (o.inkNum >= 2 && bmps[i].pp_bits[1] != nullptr && o.outputData != nullptr)
      o.inkOffset = static_cast<int32_t>(bmps[i].pp_bits[1] - bmps[i].pp_bits[0]);
    set->layers[0].group_output.push_back(o);
  }
  set->v_pos = band.top;
  set->line_num = static_cast<int32_t>(lines);
  return kOk;
}

}  // namespace zr::handover
