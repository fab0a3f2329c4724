/*
 * Holds one initialise record and answers parameter requests from it. Initialize turns the
 * record's conversion and image indexes into pointers once, so later calls need no range checks.
 * GetValue first searches the selected conversion's custom parameters and then asks the host's
 * getter; GetInt builds on it, so a custom value overrides the host's there too. SetValue goes
 * straight to the host's setter and does not touch a custom value.
 */
#include "halftone/htlib/HTParam.h"

#include <cstring>
#include <new>


const CHTParam::CustomPair CHTParam::kCustomTable[kCustomPairs] = {
    {1543, 607}, {1537, 601}, {1538, 602}, {1539, 603}, {1540, 604}, {1541, 605},
    {1542, 606}, {1549, 613}, {1585, 615}, {1555, 619}, {1591, 624}, {1628, 636},
    {1552, 616}, {1553, 617}, {1631, 639},
#if !ZR_HTQ3
    {1633, 641},
#endif
};

namespace {
bool IsExtraChannelImage(const ZRHR_IMAGE_INFO& im) {
  return im.data_type == ZRHR_DATA_SINGLE && im.data_ch_num >= 1 && im.p_data_ch_code != nullptr &&
         im.p_data_ch_code[0] == 3;
}
}  // namespace

void CHTParam::Initialize(const HT_INIT_PARAM_ST* init) {
  *this = CHTParam();
  // The assignment above has already dropped everything from an earlier record, so a null record
  // leaves no getter and GetValue answers HTIF_ERR_PARAM.
  if (init == nullptr) return;
  m_getContext = init->p_get_value_param;
  m_getter = init->get_value_func;
  m_setContext = init->p_set_value_param;
  m_setter = init->set_value_func;
  m_baseInfo = init->p_base_info;
  m_cmmSubtypeProper = init->cmm_subtype_proper;
  m_inputIsWhite = init->ht_input_img_is_white;
#if !ZR_HTQ3
  m_useAltMediaType = init->use_alt_media_type;
#endif

  const int32_t images = init->p_image_info != nullptr ? init->image_info_num : 0;
  auto image_at = [&](int32_t index) -> const ZRHR_IMAGE_INFO* {
    return index >= 0 && index < images ? &init->p_image_info[index] : nullptr;
  };
  if (init->p_conv_info != nullptr && init->ht_conv_index >= 0 && init->ht_conv_index < init->conv_info_num) {
    m_conv = &init->p_conv_info[init->ht_conv_index];
    m_image = image_at(m_conv->image_index);
  }
  if (init->p_ccc_info != nullptr && init->ccc_info_num > 0) {
    // The array and its count are taken only after every image pointer is stored. If memory runs
    // out, the list is emptied and the count stays 0, so the two arrays cannot differ in length.
    try {
      m_cccImages.reserve(static_cast<size_t>(init->ccc_info_num));
      for (int32_t i = 0; i < init->ccc_info_num; ++i) m_cccImages.push_back(image_at(init->p_ccc_info[i].image_index));
      m_cccInfo = init->p_ccc_info;
      m_cccInfoNum = init->ccc_info_num;
    } catch (const std::bad_alloc&) {
      m_cccImages.clear();
    }
  }
  for (int32_t i = 0; i < images; ++i) {
    if (IsExtraChannelImage(init->p_image_info[i])) m_extraChannel = 1;
  }
}

int32_t CHTParam::GetValue(PARAM_ID id, void** value, int32_t* num) const {
  int32_t element_size = 0;
  return GetValue(id, value, num, &element_size);
}

int32_t CHTParam::GetValue(PARAM_ID id, void** value, int32_t* num, int32_t* element_size) const {
  if (value == nullptr || num == nullptr || m_getter == nullptr) return HTIF_ERR_PARAM;
  *element_size = 4;
  if (m_conv != nullptr && m_conv->p_custom_param != nullptr && m_conv->custom_param_num > 0) {
    // A request for 1628, for example, looks for custom identifier 636. When the conversion lists
    // it twice, the later entry wins. An entry that is found is handed out as it stands, even with
    // a null value, and the getter is not asked.
    for (const CustomPair& pair : kCustomTable) {
      if (pair.id != id) continue;
      const ZRHR_CUSTOM_PARAM* found = nullptr;
      for (int32_t i = 0; i < m_conv->custom_param_num; ++i) {
        if (m_conv->p_custom_param[i].param_id == pair.custom_id) found = &m_conv->p_custom_param[i];
      }
      if (found != nullptr) {
        *num = found->num;
        *value = found->the_value;
        return HTIF_OK;
      }
      break;
    }
  }
  int32_t type = 0;
  *value = nullptr;
  // The element size was preset to 4, which stands if the getter does not write it. A count of 0
  // or less and a null value are both reported as null with 0, so callers may test either.
  const int32_t n = m_getter(m_getContext, id, value, element_size, &type);
  if (n <= 0 || *value == nullptr) {
    *value = nullptr;
    *num = 0;
  } else {
    *num = n;
  }
  return HTIF_OK;
}

int32_t CHTParam::GetInt(PARAM_ID id, int32_t fallback) const {
  void* value = nullptr;
  int32_t num = 0, element_size = 0;
  if (GetValue(id, &value, &num, &element_size) != HTIF_OK || value == nullptr || num < 1) return fallback;
  // Byte-sized kinds (byte arrays, strings, booleans as the host reports
  // them) hold one byte per element; reading four would pass their end.
  if (element_size == 1) return *static_cast<const uint8_t*>(value);
  // Copied byte by byte because the host's pointer need not be aligned for an int32.
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

int32_t CHTParam::SetValue(PARAM_ID id, void* value, int32_t num) const {
  if (m_setter == nullptr || m_setContext == nullptr) return HTIF_ERR_PARAM;
  return m_setter(m_setContext, id, value, num);
}

int32_t CHTParam::GetCCCInfo(ZRHR_COLOR_CONVERT_CH_INFO** info) const {
  if (info == nullptr) return 0;
  *info = m_cccInfo;
  return m_cccInfoNum;
}

int32_t CHTParam::ExistXCh(const ZRHR_IMAGE_INFO& image) const {
  if (m_extraChannel != 0) return 1;
  if (image.p_data_ch_code == nullptr) return 0;
  for (int32_t i = 0; i < image.data_ch_num; ++i) {
    if (image.p_data_ch_code[i] == 3) return 1;
  }
  return 0;
}
