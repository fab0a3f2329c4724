// The writer of spool type 5, the level-3 command language. It does not print
// halftoned planes: each band's own image (RGB, CMYK or ink samples of 8 bits)
// goes to the page encoder, which sends it as print objects of compressed
// strips. Job, page and repeat commands come from the command resource as in
// the writer base; halftoned planes reach this writer only to be counted.
//
// With parameter 836 a band's CMYK image and its one-channel images of codes
// 227 and 228 are combined into one image of six samples a pixel.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "render/jobctl/PrintData.h"
#include "render/writer/PrintDataBase.h"
#include "render/writer/Rastel3Page.h"

class CRastel3Writer final : public CPrintDataBase, public CRastel3PrintData {
 public:
  CRastel3Writer() = default;
  ~CRastel3Writer() override;

  using CPrintDataBase::CreatePrintData;
  using CPrintDataBase::GetValue;
  using CPrintDataBase::GetValueNum;
  using CPrintDataBase::SetValue;
  int CreateInstance(int spool_type, void* callback, void* context) override;
  int StartJob() override;
  int StartPage(CCorvelStructCTRL* holder, int ink_num, int* codes, signed char* ht_codes, void* reserved,
                int page_kind) override;
  int EndPage(int terminate, int page_kind) override;
  int DeleteInstance() override;
  int ReleaseObjects() override;
  int StartRepeatMode() override;
  int DoRepeat() override;
  int EndRepeatMode() override;
  int IsEnableCommandCreate() override;

  int SetValue(PARAM_ID id, void* value, int num) override;
  int GetValue(PARAM_ID id, void** value) override;
  int GetValueNum(PARAM_ID id, int* num) override;
  // One band: areas, band bitmaps and image records as the job control
  // copied them (they are read, never changed).
  int CreatePrintData(int area_num, ZRHR_AREA_INFO* areas, int bmp_num, ZRHR_BANDBMP_INFO_2* bmps, int image_num,
                      ZRHR_IMAGE_INFO* images) override;
  int UpdateParam(int flag) override;

  htm2::CR3Page* Page() { return m_page.get(); }

 private:
  int InitializePage();
  int WritePageGeometry();
  void WriteScalingCommand();
  // Builds the six-sample image of a band into m_combined.
  int CombineImages(int area_num, const ZRHR_AREA_INFO* areas, int bmp_num, const ZRHR_BANDBMP_INFO_2* bmps,
                    int image_num, const ZRHR_IMAGE_INFO* images, int32_t* width, int32_t* rows);

  std::unique_ptr<htm2::CR3Page> m_page;
  std::vector<uint8_t> m_combined;  // the six-sample image of the band
  std::vector<uint8_t> m_repacked;  // pixels moved to the format's pixel size
};
