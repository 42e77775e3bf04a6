#pragma once

// What the C runtime's fprintf writes for numbers under "%.16G", the format
// the pinned libxlsxwriter wrote every number cell with. Compiled as C, as
// the library is, so that it takes the same runtime's printf (on Windows
// the C and the C++ of mingw-w64 do not print doubles alike).

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes each value with "%.16G" and a line end into the file at path and
// reads the file back into text (at most size - 1 bytes, then a zero). The
// bytes read, or -1 when the file cannot be written or read.
long library_printf_numbers(const double* values, size_t count, const char* path, char* text,
                            size_t size);

#ifdef __cplusplus
}
#endif
