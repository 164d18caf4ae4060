// Under AddressSanitizer the session tests look for leaks themselves, at the end of each test
// while every library is still loaded: at exit the X libraries the framework opened are gone
// again, and their own one-time allocations would be reported without names to tell them by.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options()
{
    return "leak_check_at_exit=0";
}
#endif
