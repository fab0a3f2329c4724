#include "render/bindings/IRACModule.h"

// Binding order of the microweave library; every name is required. The Q3
// library has four: MWIF_Flush is not bound there.
const COSModuleBase::API_NAME CIRACModule::kNames[MWSlot::Count] = {
    {"MWIF_Initialize", true}, {"MWIF_DoMicroWeave", true}, {"MWIF_MoveDown", true},
#if ZR_RDQ3
    {"MWIF_Terminate", true},  {nullptr, false},
#else
    {"MWIF_Terminate", true},  {"MWIF_Flush", true},
#endif
};
