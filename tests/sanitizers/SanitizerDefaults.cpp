// Linked into every test when the build has sanitizers: how they behave in a test run, however
// the test is started (ctest, by hand, under a debugger). The environment's *_OPTIONS still win.

extern "C" {

// Stop at the first report, and check for leaks at exit: a leak report means a leak.
const char* __asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:"
           "strict_string_checks=1";
}

const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Qt, GLib and the sound server's client library are not built with the thread sanitizer; the
// suppressions name only those libraries, never our own code.
const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" VELMORA_TSAN_SUPPRESSIONS;
}

} // extern "C"
