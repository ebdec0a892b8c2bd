// The compiler's check of printf-style formats, in the dialect the host's C library speaks:
// the C99 one (%zu, %lld) on every host, MinGW-w64's included, whose printf is built for it.
#pragma once

#if defined(__MINGW32__) && !defined(__clang__)
#define KALDERO_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define KALDERO_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#endif
