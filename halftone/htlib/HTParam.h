// The halftone library's view of one initialise record: the host's callbacks,
// a few copied scalars and pointers into the host's image, conversion and
// colour-convert-channel arrays (which the host keeps alive while the
// instance works). Every parameter request of the library goes through
// GetValue: sixteen parameters may be overridden by custom parameters of the
// selected conversion, all others come from the host's getter.
//
// Values are never copied: GetValue hands out pointers into the host's
// storage or into the conversion's custom parameter.
#pragma once
#include <cstdint>
#include <vector>

#include "halftone/api/HTIF_Records.h"

class CHTParam {
 public:
  // The customisable parameters and the custom identifiers that override
  // them, in search order. The older generation's table lacks the last pair
  // (1633), which its hosts always answer themselves.
  struct CustomPair {
    PARAM_ID id;
    int32_t custom_id;
  };
  static constexpr int kCustomPairs = ZR_HTQ3 ? 15 : 16;
  static const CustomPair kCustomTable[kCustomPairs];

  CHTParam() = default;
  // A null record leaves the holder empty.
  explicit CHTParam(const HT_INIT_PARAM_ST* init) { Initialize(init); }

  // Takes what it needs from the record. An out-of-range conversion index
  // selects no conversion, an out-of-range image index no image; a CCC entry
  // naming an image that does not exist gets a null image.
  void Initialize(const HT_INIT_PARAM_ST* init);

  // 0 with *value and *num set; a parameter the host lacks gives 0 with a
  // null *value and *num 0. 0x0A000000 for null outputs or a missing getter
  // (nothing is ever called through a null pointer).
  int32_t GetValue(PARAM_ID id, void** value, int32_t* num) const;
  // The same, also reporting the element size in bytes (4 for custom
  // parameters), so callers never read past a value of narrower elements.
  int32_t GetValue(PARAM_ID id, void** value, int32_t* num, int32_t* element_size) const;
  // Convenience: the first element of a parameter (one byte or an int32, as
  // the host reports its element size), or fallback when it is absent.
  int32_t GetInt(PARAM_ID id, int32_t fallback) const;
  // 0x0A000000 without a setter; otherwise the setter's result (num on
  // success, 0 on failure).
  int32_t SetValue(PARAM_ID id, void* value, int32_t num) const;

  const ZRHR_IMAGE_INFO* GetImageInfo() const { return m_image; }
  const ZRHR_CONVERT_INFO* GetConvertInfo() const { return m_conv; }
  // The image of each CCC entry (null entries for unknown images); null when
  // there are no CCC entries.
  const ZRHR_IMAGE_INFO* const* GetCCCImageInfo() const { return m_cccImages.empty() ? nullptr : m_cccImages.data(); }
  // *info = the CCC array; the result is the CCC count (0 for a null argument).
  int32_t GetCCCInfo(ZRHR_COLOR_CONVERT_CH_INFO** info) const;
  int32_t GetCmmSubtypeProper() const { return m_cmmSubtypeProper; }
  int32_t IsWhiteImage() const { return m_inputIsWhite; }
  int32_t GetUseAltMediaType() const { return m_useAltMediaType; }
  // 1 when any image of the record is a single-channel image of channel 3,
  // or when one of this image's channel codes is 3.
  int32_t ExistXCh(const ZRHR_IMAGE_INFO& image) const;

  bool HasGetter() const { return m_getter != nullptr; }
  bool HasSetter() const { return m_setter != nullptr && m_setContext != nullptr; }

 private:

  void* m_getContext = nullptr;
  HT_GET_VALUE_FUNC m_getter = nullptr;
  void* m_setContext = nullptr;
  HT_SET_VALUE_FUNC m_setter = nullptr;
  ZRHR_BASE_INFO* m_baseInfo = nullptr;
  const ZRHR_IMAGE_INFO* m_image = nullptr;
  const ZRHR_CONVERT_INFO* m_conv = nullptr;
  std::vector<const ZRHR_IMAGE_INFO*> m_cccImages;
  ZRHR_COLOR_CONVERT_CH_INFO* m_cccInfo = nullptr;
  int32_t m_cccInfoNum = 0;
  int32_t m_cmmSubtypeProper = 0;
  int32_t m_inputIsWhite = 0;
  int32_t m_extraChannel = 0;
  int32_t m_useAltMediaType = 0;
};
