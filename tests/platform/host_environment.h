// setenv and unsetenv for the tests of both hosts: Windows' C library sets a variable with
// _putenv_s, and an empty value removes it.
#pragma once

#include <stdlib.h>

#ifdef _WIN32
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif
