/*
 * Tests log, name, level and folder in turn and answers 0 at each miss, so 0 doesn't prove a file
 * exists.
 */
#include "render/edge/EdgeDebugImage.h"

#include <string>

int DumpEdgeDebugImage(const IEdgeImageLog* log, const ImgData& image, const char* name)
{
    if (log == nullptr || name == nullptr || !log->IsLogLevel(kEdgeDebugImageLevel)) return 0;
    const char* folder = log->GetLogFolder();
    if (folder == nullptr) return 0;
    return image.Debug_OutputImage((std::string(folder) + name).c_str());
}
