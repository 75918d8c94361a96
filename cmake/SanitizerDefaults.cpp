// Built into every program of the AddressSanitizer build (LUMIVAR_SANITIZE): options the
// environment's ASAN_OPTIONS add to or override.
//
// intercept_tls_get_addr=0: the sanitizer runtime of g++ 12 records each block of thread-
// local storage that glibc allocates for a library loaded at run time (libjpeg-turbo's, which
// Qt's JPEG reader loads, for one). It takes a block that happens to start 16 bytes past a
// page boundary for one with a size header in front, reads a size from unrelated memory, and
// the leak check at exit crashes scanning that range ("Tracer caught signal 11"). Without the
// records the leak check still counts those blocks as reachable: it keeps every allocation
// of the dynamic linker, where they come from, among its roots.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
