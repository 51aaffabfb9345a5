/* Linked into every program of a build with AddressSanitizer: options of its
 * runtime that hold whatever environment a test gives the program.
 *
 * intercept_tls_get_addr=0: up to GCC 13, the runtime takes a dynamic TLS
 * block that happens to begin 16 bytes into a page for a header of glibc
 * before 2.25 and reads the words before it; at exit LeakSanitizer's tracer
 * then dies now and then ("Tracer caught signal 11"), failing a program
 * that leaked nothing. */
__attribute__((visibility("default"))) const char *__asan_default_options(void);

const char *__asan_default_options(void) { return "intercept_tls_get_addr=0"; }
