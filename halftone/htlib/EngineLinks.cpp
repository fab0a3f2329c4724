// The engine builds this library is linked with. Neither build's flat
// interface is part of the tree yet; each build plugs in here by returning
// its filled table.
#include "halftone/htlib/QvsEngineApi.h"

const Qvs8EngineApi* LinkedQvs8Engine() { return nullptr; }
const QvsCprEngineApi* LinkedQvsCprEngine() { return nullptr; }
