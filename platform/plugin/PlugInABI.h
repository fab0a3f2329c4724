/* The object model of loadable plug-in bundles. A bundle's manifest
 * (Contents/Info.plist) names its shared object (CFBundleExecutable, under
 * Contents/MacOS/), maps each plug-in type UUID to factory UUIDs
 * (CFPlugInTypes) and each factory UUID to a symbol of the shared object
 * (CFPlugInFactories). A factory returns an object whose first field points
 * to a table that starts with a reserved entry, then QueryInterface, AddRef
 * and Release. */
#ifndef ZR_PLUGIN_ABI_H
#define ZR_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZRUUIDBytes {
  uint8_t bytes[16];
} ZRUUIDBytes;

typedef struct ZRUnknownTable {
  void* reserved;
  int32_t (*QueryInterface)(void* self, ZRUUIDBytes iid, void** out);  /* 0 on success */
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
} ZRUnknownTable;

/* An object of the model: a pointer to its table comes first. */
typedef struct ZRUnknown {
  const ZRUnknownTable* table;
} ZRUnknown;

/* A factory symbol: returns a new object (one reference) for the type, or null. */
typedef void* (*ZRPlugInFactoryFunction)(void* allocator, ZRUUIDBytes typeId);

/* 00000000-0000-0000-C000-000000000046 */
#define ZR_IUNKNOWN_UUID "00000000-0000-0000-C000-000000000046"

#ifdef __cplusplus
}
#endif

#endif
