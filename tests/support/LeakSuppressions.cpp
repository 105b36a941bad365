// Leak-check suppressions for sanitizer builds of the test programs:
// glibc keeps the locale search path it builds when a locale is selected.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\nleak:_nl_find_locale\n";
}
