# Read by CTest before it runs the tests of a sanitizer build: every test,
# and every program a test starts, inherits these settings.

# Any report ends the program with a non-zero status, so the test fails.
# The clock runs under libfaketime's LD_PRELOAD in the end-to-end tests,
# which puts libfaketime ahead of the sanitizer's runtime; that order is
# harmless, as libfaketime intercepts only the time calls.
set(ENV{ASAN_OPTIONS} "halt_on_error=1:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:verify_asan_link_order=0")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1")
set(ENV{LSAN_OPTIONS} "suppressions=${CMAKE_CURRENT_LIST_DIR}/leaks.supp:print_suppressions=0")
