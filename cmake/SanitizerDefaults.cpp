// Default options of the sanitizer runtimes, linked into every program of a sanitized build.
// Environment variables (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS, TSAN_OPTIONS) still override
// them.

extern "C" {

#ifdef OSTREVAN_TSAN_SUPPRESSIONS
// A race fails the program, as any other sanitizer report does.
const char *__tsan_default_options()
{
    // Qt's libraries are not instrumented: what they do is not watched (their locks are invisible),
    // what our code does still is.
    // QProcess forks and at once runs another program, which TSan need not stop.
    return "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:"
           "suppressions=" OSTREVAN_TSAN_SUPPRESSIONS;
}
#endif

const char *__asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"
