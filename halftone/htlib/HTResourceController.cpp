/*
 * Chooses where an instance's resources come from and routes each request there. Initialize picks
 * or creates the source for the resource set, opens it, and then builds the edit layer if the
 * parameters call for one. The engines reach the controller through the two C callbacks at the
 * end, whose context must be the controller itself. The static and const tests let the owner
 * decide whether a new parameter set needs a rebuild or a second pass.
 */
#include "halftone/htlib/HTResourceController.h"

#include <new>

#include "halftone/api/HTIF_Records.h"
#include "halftone/htlib/HTGeneration.h"

int32_t CHTResourceController::Initialize(int id, const char* path, const char* folder, const CHTParam& param) {
  if (path == nullptr) return HTIF_ERR_PARAM;
  CHTResourceBase* base = createHTResInstance(id);
  if (base == nullptr) return HTIF_ERR_MEMORY;
  // Set before the source is opened, so a failed opening still leaves the base set; Terminate
  // clears it.
  m_base = base;
  const int32_t r = base->Initialize(path, folder);
  if (r != HTIF_OK) return r;
  return CreateEditInstance(base, param);
}

CHTResourceBase* CHTResourceController::createHTResInstance(int id) {
  if (id > kAddMediaIdBase) {
    if (m_addMedia == nullptr) m_addMedia = new (std::nothrow) CHTResourceAddMedia(id);
    return m_addMedia;
  }
  if (m_regular == nullptr) m_regular = new (std::nothrow) CHTResourceRegular();
  return m_regular;
}

int32_t CHTResourceController::CreateEditInstance(CHTResourceBase* base, const CHTParam& param) {
  // An earlier layer was built for the earlier source and parameters, so it goes even when no new
  // one is needed.
  delete m_edit;
  m_edit = nullptr;
  if (!CHTResourceEdit::IsEnableEditResource(param)) return HTIF_OK;
  m_edit = new (std::nothrow) CHTResourceEdit(base, param);
  return m_edit != nullptr ? HTIF_OK : HTIF_ERR_MEMORY;
}

void* CHTResourceController::GetResource(int id, uint32_t* size) {
  // The engines' callback uses this form, so the mode decides whether they get edited or plain
  // tables.
  if (m_edit != nullptr && m_mode == kModeEdited) return m_edit->GetResource(id, size);
  return m_base != nullptr ? m_base->GetResource(id, size) : nullptr;
}

void* CHTResourceController::GetResource(int type, int id, uint32_t* size) {
  if (m_edit != nullptr) return m_edit->GetResource(type, id, size);
  return m_base != nullptr ? m_base->GetResource(type, id, size) : nullptr;
}

// Plain buffers may also be released through the edit layer: it keeps its own cached tables and
// passes other pointers on to the base source.
void CHTResourceController::ReleaseResource(void* data) {
  if (m_edit != nullptr) {
    m_edit->ReleaseResource(data);
  } else if (m_base != nullptr) {
    m_base->ReleaseResource(data);
  }
}

int CHTResourceController::IsNeedReInitialize(const CHTParam& param) const {
  const bool needed = CHTResourceEdit::IsEnableEditResource(param);
  // The layer's presence must match the need. Only when both exist are the calibration head, the
  // limit and the op ratio compared.
  if (m_edit == nullptr) return needed ? 1 : 0;
  if (!needed) return 1;
  return m_edit->DifferenceYCalibHeader(param) || m_edit->DifferenceTotalInkLimit(param) ||
                 m_edit->DifferenceOpRatio(param)
             ? 1
             : 0;
}

int CHTResourceController::IsNeedDualInitialize(const CHTParam& param) {
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  if (image != nullptr && !(image->data_type == -2 || image->data_type == -1 || image->data_type == 1 ||
                            image->data_type == 2)) {
    return 0;
  }
  // The older generation initialises twice for a non-zero op ratio, as for
  // a total ink limit; the current one for a limit without the geometric mode.
  if (HtGeneration::kOlder && CHTResourceEdit::GetOpRatio(param) != 0) return 1;
  // Read as signed, so 0xFFFFFFFF becomes -1 and means no limit. With a limit of 200, the current
  // generation answers 1 for geometric mode 0 and 0 for mode 1.
  if (static_cast<int32_t>(CHTResourceEdit::GetTotalInkLimit(param)) < 0) return 0;
  return HtGeneration::kOlder || CHTResourceEdit::GetGeometicMode(param) <= 0 ? 1 : 0;
}

// Without an edit layer this setter and the next two report success, so the caller can pass its
// values on regardless.
int32_t CHTResourceController::SetDoubleGamma(int count, const int32_t* dg0, const int32_t* dg255) {
  return m_edit != nullptr ? m_edit->SetDoubleGamma(count, dg0, dg255) : HTIF_OK;
}

int32_t CHTResourceController::SetInkOrder(int count, const uint8_t* order) {
  return m_edit != nullptr ? m_edit->SetInkOrder(count, order) : HTIF_OK;
}

int32_t CHTResourceController::SetMdf(int count, const int32_t* mdf) {
  return m_edit != nullptr ? m_edit->SetMdf(count, mdf) : HTIF_OK;
}

void CHTResourceController::SetTotalInkLimitObj(CTotalInkLimit* limit) {
  if (m_edit != nullptr) m_edit->SetTotalInkLimitObj(limit);
}

void CHTResourceController::Terminate() {
  // The edit layer reads through the base source: it goes first.
  delete m_edit;
  m_edit = nullptr;
  delete m_regular;
  m_regular = nullptr;
  delete m_addMedia;
  m_addMedia = nullptr;
  m_base = nullptr;
}

extern "C" void* ZrhtGetResource(void* context, unsigned int* size, int id, int /*type*/) {
  if (context == nullptr) return nullptr;
  return static_cast<CHTResourceController*>(context)->GetResource(id, size);
}

extern "C" void ZrhtFreeResource(void* context, void* data) {
  if (context == nullptr) return;
  static_cast<CHTResourceController*>(context)->ReleaseResource(data);
}
