# Sanitizer settings for the programs of a sanitized build; sourced by scripts/test and scripts/demo.
# intercept_tls_get_addr=0: GCC 12's runtime can take a dynamic TLS block that malloc happened to place at a
# certain page offset for an old glibc's block header; the leak check then reads a bogus range and crashes at
# exit, depending on the memory layout alone. Those blocks stay reachable from the thread's vector anyway.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
