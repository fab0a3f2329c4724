// Debug images of the edge treatment: written only when the plug-in's debug
// log has its debug-image level on, into the log folder.
#pragma once

#include "render/edge/ImgData.h"

// What the edge treatment needs of the plug-in's debug log.
class IEdgeImageLog {
public:
    virtual ~IEdgeImageLog() = default;
    virtual bool IsLogLevel(int flag) const = 0;
    // Folder path prefix that file names are appended to; may be null.
    virtual const char* GetLogFolder() const = 0;
};

// Level flag of the debug log that switches debug images on.
constexpr int kEdgeDebugImageLevel = 64;

// Names of the page's debug images.
inline constexpr const char* kGeoOrgImageName = "GEO_ORG_IMG";
inline constexpr const char* kGeoEdgeImageName = "GEO_EDGE_IMG";
inline constexpr const char* kGeoMergeImageName = "GEO_MERGE_IMG";

// Writes image under the log folder followed directly by name, when log is
// given, has a folder and has the debug-image level on. 0 when written or
// not wanted, else the failure of ImgData::Debug_OutputImage.
int DumpEdgeDebugImage(const IEdgeImageLog* log, const ImgData& image, const char* name);
