#include "render/bindings/IRACModule.h"

// Binding order of the microweave library; every name is required.
const COSModuleBase::API_NAME CIRACModule::kNames[MWSlot::Count] = {
    {"MWIF_Initialize", true}, {"MWIF_DoMicroWeave", true}, {"MWIF_MoveDown", true},
    {"MWIF_Terminate", true},  {"MWIF_Flush", true},
};
