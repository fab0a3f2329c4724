/* A library for the loader tests: each function returns its own number so a
   test can tell that a bound address is the right one. */
#define ZR_EXPORT __attribute__((visibility("default")))

ZR_EXPORT int zr_stub_alpha(void) { return 1; }
#ifdef ZR_STUB_WITH_BETA
ZR_EXPORT int zr_stub_beta(void) { return 2; }
#endif
ZR_EXPORT int zr_stub_gamma(void) { return 3; }
