/* The communication plug-in's interfaces as the program drives them: the
 * UUIDs, the port-info and port-I/O function tables and the records that
 * cross to the plug-in. An interface pointer points to a pointer to its
 * table; every entry takes the interface pointer first and returns 0 on
 * success unless said otherwise. Entry 0 is reserved and never called. */
#ifndef ZR_KIO_INTERFACES_H
#define ZR_KIO_INTERFACES_H

#include <stdint.h>

#include "platform/cfvalue/CFValue.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KIO_PLUGIN_TYPE_UUID "0A4EA960-53B8-11D6-9E3D-003065F95C1E"
#define KIO_PORT_IO_UUID "0AEBC5D8-53B8-11D6-8667-003065F95C1E"
#define KIO_PORT_INFO_UUID "0CEE25C8-9C4C-11D6-89F9-003065F95C1E"

/* The status text buffer that the program hands to the status entry. */
#define KIO_STATUS_TEXT_SIZE 257

typedef struct ControlElement {
  const uint8_t* command;
  uint64_t commandSize;
  uint8_t* reply;
  uint64_t replySize; /* in: capacity; out: reply bytes written */
} ControlElement;

/* Filled by the get-info entry; the program reads nothing of it. */
typedef struct KIOXInfo {
  uint8_t opaque[256];
} KIOXInfo;

/* The status callback. text is null or points to KIO_STATUS_TEXT_SIZE
 * readable bytes: a header line, CR LF, then the status reply; the program
 * reads nothing beyond them. */
typedef int32_t (*KIOStatusCallback)(void* context, int32_t code, const char* text);

typedef struct KIOPortInitRecord {
  const ZRCFValue* address; /* data: the printer's address from discovery */
  uint64_t reserved1;
  uint64_t reserved2;
  KIOStatusCallback callback; /* null in mode 3 */
  void* context;
  const char* bundlePath;
} KIOPortInitRecord;

typedef struct KIOPortInfoTable {
  void* reserved;
  int32_t (*Release)(void* self);
  int32_t (*Initialize)(void* self, int32_t mode, const ZRCFValue* request);
  int32_t (*Terminate)(void* self);
  /* The printer-list dictionary, owned by the plug-in and valid until
   * terminate; or null. */
  const ZRCFValue* (*GetList)(void* self);
} KIOPortInfoTable;

typedef struct KIOPortIOTable {
  void* reserved;
  int32_t (*Release)(void* self);
  int32_t (*Initialize)(void* self, int32_t mode, const KIOPortInitRecord* record);
  int32_t (*Terminate)(void* self);
  int32_t (*Open)(void* self);
  int32_t (*Close)(void* self);
  int32_t (*ControlCode)(void* self, int64_t code, intptr_t argument);
  int32_t (*Cancel)(void* self);
  int32_t (*Write)(void* self, const uint8_t* bytes, int64_t* count);
  int32_t (*Flush)(void* self, uint8_t value);
  int32_t (*Tab)(void* self);
  /* Fills at most capacity bytes, terminated inside them. */
  int32_t (*Status)(void* self, char* text, int64_t capacity);
  int32_t (*Read)(void* self, uint8_t* bytes, int64_t* count);
  int32_t (*Control)(void* self, ControlElement* element);
  int32_t (*GetInfo)(void* self, KIOXInfo* info);
} KIOPortIOTable;

#ifdef __cplusplus
}
#endif

#endif
