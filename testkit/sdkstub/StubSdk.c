/* Stand-in for the device-framework SDK library: the monitoring command only
 * needs the four names to be defined. A variant built with one of the
 * ZR_OMIT_* switches lacks that name. */
#define EXPORT __attribute__((visibility("default")))

#ifndef ZR_OMIT_OPEN
EXPORT int YRP_Open(void) { return 0; }
#endif
#ifndef ZR_OMIT_CLOSE
EXPORT int YRP_Close(void) { return 0; }
#endif
#ifndef ZR_OMIT_START
EXPORT int YRP_StartMonitoring(const char* printer) { return printer ? 0 : -1; }
#endif
#ifndef ZR_OMIT_STOP
EXPORT int YRP_StopMonitoring(const char* printer) { return printer ? 0 : -1; }
#endif
/* Referencing (not defining) a name must not count as having it. */
#ifdef ZR_OMIT_OPEN
extern int YRP_Open(void) __attribute__((weak));
EXPORT int zr_stub_refers_open(void) { return YRP_Open ? YRP_Open() : -1; }
#endif

/* Loading the library would run this: a test points ZR_SDKSTUB_MARK at a
 * file to learn whether anything loaded it. */
#include <stdio.h>
#include <stdlib.h>
__attribute__((constructor)) static void zr_stub_loaded(void) {
  const char* mark = getenv("ZR_SDKSTUB_MARK");
  if (mark != NULL) {
    FILE* f = fopen(mark, "w");
    if (f != NULL) fclose(f);
  }
}
