#include "library_printf.h"

#include <stdio.h>

long
library_printf_numbers(const double *values, size_t count, const char *path,
                       char *text, size_t size)
{
    FILE *file = fopen(path, "w+b");
    size_t i;
    size_t read;

    if (!file || size == 0)
        return -1;

    for (i = 0; i < count; i++)
        fprintf(file, "%.16G\n", values[i]);

    rewind(file);
    read = fread(text, 1, size - 1, file);
    text[read] = '\0';

    if (ferror(file)) {
        fclose(file);
        return -1;
    }
    fclose(file);
    return (long) read;
}
