// Answers the engines' resource requests for one halftone-library instance:
// picks the source (the halftone resource file, or the added-media file for
// resource sets above 100000000), and puts the edit layer in front of it when
// calibration or ink limiting is in force.
#pragma once
#include <cstdint>

#include "halftone/htlib/HTParam.h"
#include "halftone/htlib/HTResourceEdit.h"
#include "halftone/htlib/HTResourceSource.h"

class CTotalInkLimit;

class CHTResourceController {
 public:
  static constexpr int kModeEdited = 255;

  CHTResourceController() = default;
  ~CHTResourceController() { Terminate(); }
  CHTResourceController(const CHTResourceController&) = delete;
  CHTResourceController& operator=(const CHTResourceController&) = delete;

  // Resource set, resource file path, added-media folder; an HTIF code.
  int32_t Initialize(int id, const char* path, const char* folder, const CHTParam& param);
  // The source for a resource set; null when it cannot be allocated.
  CHTResourceBase* createHTResInstance(int id);
  int32_t CreateEditInstance(CHTResourceBase* base, const CHTParam& param);

  void* GetResource(int id, uint32_t* size);
  void* GetResource(int type, int id, uint32_t* size);
  void ReleaseResource(void* data);

  // 1 when a new parameter set needs new resources.
  int IsNeedReInitialize(const CHTParam& param) const;
  // 1 when the engines must first run on unedited resources to learn the
  // values the edit needs.
  static int IsNeedDualInitialize(const CHTParam& param);

  int32_t SetDoubleGamma(int count, const int32_t* dg0, const int32_t* dg255);
  int32_t SetInkOrder(int count, const uint8_t* order);
  int32_t SetMdf(int count, const int32_t* mdf);
  void SetTotalInkLimitObj(CTotalInkLimit* limit);
  // kModeEdited sends requests through the edit layer; any other mode reads
  // unedited resources.
  void SetGetResourceMode(int mode) { m_mode = mode; }

  void Terminate();

  CHTResourceBase* GetBase() const { return m_base; }
  CHTResourceEdit* GetEdit() const { return m_edit; }

 private:
  CHTResourceRegular* m_regular = nullptr;
  CHTResourceAddMedia* m_addMedia = nullptr;
  CHTResourceBase* m_base = nullptr;
  CHTResourceEdit* m_edit = nullptr;
  int m_mode = kModeEdited;
};

// The engines' resource callbacks; the context is the controller.
extern "C" {
void* ZrhtGetResource(void* context, unsigned int* size, int id, int type);
void ZrhtFreeResource(void* context, void* data);
}
