// The Q3 family's hand-over of a halftoned band from the halftone stage to
// the print-data writer: the stage's output set becomes band records of the
// rendering interface (one area, and an image record and a band bitmap per
// output record), which the writer turns back into output records.
#pragma once
#include <cstdint>

#include "halftone/api/HTIF_Records.h"
#include "render/api/ZRHR_Types.h"

class CHTOutputSet;

namespace zr::handover {

// Room the caller gives each image record and band bitmap.
constexpr int kCodesPerImage = 20;
constexpr int kPlanesPerBitmap = 20;
// Output groups a band carries at most (the band-record form's limit).
constexpr int kGroupMax = 3;

// The parameter values the hand-over reads.
struct Values {
  bool has_res_x = false, has_res_y = false, has_bits = false;
  int32_t res_x = 0;   // 770
  int32_t res_y = 0;   // 771
  int32_t bits = 0;    // 1568: 1 or 2 bits a dot
  int32_t layers = 0;  // 1610: records per output group (1 when below 1)
  // The page's image records (the first gives the page width; group g's
  // image record gives its height).
  const ZRHR_IMAGE_INFO* page_images = nullptr;
  int page_image_num = 0;
};

// Two-phase: with *area_num below 1, or *bmp_num or *image_num below the
// record count, only the counts are reported (1, records, records) and the
// result is ZRHR_ERR_BUFFER (0x02000000). Otherwise the records are filled
// (each image's p_data_ch_code and each bitmap's pp_bits must point at the
// caller's arrays of kCodesPerImage and kPlanesPerBitmap entries), *area_num
// becomes 1 and the result is 0. Nothing pending (a null set or one without
// lines): 0 with the counts untouched. 0x0A000000 for a null count,
// 0x7F000000 for a missing 770, 771 or 1568 or a bit count other than 1 or 2.
int GetHalftoneData(const CHTOutputSet* set, const Values& v, int* area_num, ZRHR_AREA_INFO* areas, int* bmp_num,
                    ZRHR_BANDBMP_INFO_2* bmps, int* image_num, ZRHR_IMAGE_INFO* images);

// The writer's side: one output record per band bitmap (at most kGroupMax,
// image k describing bitmap k) into set, placed at the band's rows.
// 0x0A000000 for null or empty arguments, more bitmaps than kGroupMax or
// than images, a bitmap without planes, or an ink count outside 0..20.
int BandRecordsToOutput(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps,
                        int image_num, const ZRHR_IMAGE_INFO* images, CHTOutputSet* set);

}  // namespace zr::handover
