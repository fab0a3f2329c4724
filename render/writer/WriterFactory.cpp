// The writer behind a spool type, and the two operations of the writer
// interface that every writer shares. The job controls reach these through
// render/jobctl/PrintData.h; their tests link recording versions instead, so
// this file is a library of its own.
#include <new>

#include "render/jobctl/PrintData.h"
#include "render/pagerecords/BuildVariant.h"
#include "render/writer/DtfFilePrintData.h"
#include "render/writer/PrintDataBase.h"
#include "render/writer/Rastel2PrintData.h"
#if !ZR_RDQ3
#include "render/writer/Rastel3PrintData.h"
#endif
#include "render/writer/UvFilePrintData.h"

// 5 level 3, 6 and 7 the print files; every other value the level-2 writer,
// which also hands ink amounts (2) and halftone planes (3) to the host. The
// instance has refused the spool types it does not serve before this.
CPrintData* CPrintData::Create(int spool_type, int, int*) {
  switch (spool_type) {
#if !ZR_RDQ3
    case 5:
      return new (std::nothrow) CRastel3Writer();
#endif
    case 6:
      return new (std::nothrow) CDtfFilePrintData();
    case 7:
      return new (std::nothrow) CUvFilePrintData();
    default:
      return new (std::nothrow) CRastel2PrintData();
  }
}

int CPrintData::UpdateParam(int flag) {
  if (auto* writer = dynamic_cast<CPrintDataBase*>(this); writer != nullptr && flag != 0) writer->ParamUpdated();
  return ZRHR_OK;
}

#if ZR_RDQ3
// The Q3 family has no level-3 writer.
CRastel3PrintData* NewRastel3PrintData() { return nullptr; }
#else
CRastel3PrintData* NewRastel3PrintData() { return new (std::nothrow) CRastel3Writer(); }
#endif
