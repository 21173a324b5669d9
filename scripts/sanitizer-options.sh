# shellcheck shell=bash
# Run-time options of the sanitizer builds, shared by scripts/sanitize.sh and
# scripts/fuzz.sh. Sourced, not run. Any report stops the process with an error.
# shellcheck disable=SC2154 # repo_root is set by common.sh, which both users source first
supp="$repo_root/tests/reliability"
# intercept_tls_get_addr=0: clang 14's runtime tracks the thread-local blocks
# of modules opened at run time (the hosted bundles) in a layout older than
# Debian 12's glibc, and its leak check at exit then reads a block at a bogus
# address and dies ("Tracer caught signal 11"). Without the tracking those
# blocks are not searched for pointers: a leak can only be over-reported.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
