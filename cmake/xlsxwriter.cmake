# libxlsxwriter as the target xlsxwriter::xlsxwriter, and the minizip it
# carries as minizip::minizip (cmake/minizip.cmake then looks for none):
# - with GCC or Clang (Linux, and the Windows cross build) it is built from
#   Debian's libxlsxwriter sources at the pinned version, which
#   scripts/install_deps.sh fetches into build-deps/, with zlib from Debian
#   (libz-mingw-w64-dev for Windows). Debian's own libxlsxwriter-dev is not
#   used: its relationships hold every type text in a 2,080-byte buffer, and a
#   message sheet with 65,530 links keeps 132 MB of them at the workbook's
#   close, when the run's memory peaks. The source file that does it is
#   copied into the build folder with the buffer sized to its text, and three
#   more with what costs a sheet of statistics its time put as text rather
#   than through printf (xlsxwriter_fixed_source below); the fetched sources
#   stay as Debian ships them.
# - with MSVC vcpkg installs its header and library without a CMake package,
#   so they are looked up directly.
if(MSVC)
  find_path(ORVANTA_XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
  find_library(ORVANTA_XLSXWRITER_LIBRARY NAMES xlsxwriter REQUIRED)
  add_library(xlsxwriter::xlsxwriter UNKNOWN IMPORTED)
  set_target_properties(xlsxwriter::xlsxwriter PROPERTIES
    IMPORTED_LOCATION ${ORVANTA_XLSXWRITER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ORVANTA_XLSXWRITER_INCLUDE_DIR})
  return()
endif()

set(ORVANTA_XLSXWRITER_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build-deps/libxlsxwriter-1.1.4"
  CACHE PATH "libxlsxwriter sources to build it from")
set(xlsxwriter_dir "${ORVANTA_XLSXWRITER_SOURCE_DIR}")
# A build folder configured before the library was built on Linux too keeps
# the empty value the cache had then.
if(NOT xlsxwriter_dir)
  set(xlsxwriter_dir "${CMAKE_SOURCE_DIR}/build-deps/libxlsxwriter-1.1.4")
endif()
if(NOT EXISTS "${xlsxwriter_dir}/include/xlsxwriter.h")
  message(FATAL_ERROR "libxlsxwriter sources not found in ${xlsxwriter_dir}; "
    "run scripts/install_deps.sh")
endif()
enable_language(C)
find_package(ZLIB REQUIRED)

# xlsxwriter_fixed_source(<file> <out_var> <old> <new> [<old> <new> ...])
# copies src/<file> of the pinned sources into the build folder with the text
# in each variable <old> replaced by the one in <new> and sets <out_var> to the
# copy. The texts replaced are those of the pinned version, word for word,
# each found once: sources that no longer hold one, or hold it twice, stop the
# configure here rather than build a library without its fix or with it in the
# wrong place. Each fix leaves every byte the library writes as it
# was; tests/orvanta/export reads the workbooks back to hold them to it.
function(xlsxwriter_fixed_source file out_var)
  set(source "${xlsxwriter_dir}/src/${file}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs old new)
    string(FIND "${text}" "${${old}}" at)
    string(FIND "${text}" "${${old}}" last REVERSE)
    if(at EQUAL -1)
      message(FATAL_ERROR "${source} no longer holds the text of ${old} that "
        "cmake/xlsxwriter.cmake replaces; check the fix against this version of libxlsxwriter")
    endif()
    if(NOT at EQUAL last)
      message(FATAL_ERROR "${source} holds the text of ${old} more than once: "
        "cmake/xlsxwriter.cmake replaces it in one place only")
    endif()
    string(REPLACE "${${old}}" "${${new}}" text "${text}")
  endwhile()
  set(fixed "${CMAKE_BINARY_DIR}/xlsxwriter/${file}")
  # Written only when it changes, so a new configure compiles nothing again.
  set(previous "")
  if(EXISTS "${fixed}")
    file(READ "${fixed}" previous)
  endif()
  if(NOT previous STREQUAL text)
    file(WRITE "${fixed}" "${text}")
  endif()
  set(${out_var} "${fixed}" PARENT_SCOPE)
endfunction()

# The relationship's type text allocated to its length: a sheet may have
# 65,530 links, each a relationship.
set(rels_type_buffer [=[
    relationship->type = calloc(1, LXW_MAX_ATTRIBUTE_LENGTH);
    GOTO_LABEL_ON_MEM_ERROR(relationship->type, mem_error);

    /* Add the schema to the relationship type. */
    lxw_snprintf(relationship->type, LXW_MAX_ATTRIBUTE_LENGTH, "%s%s",
                 schema, type);
]=])
set(rels_type_sized [=[
    /* The schema and the type, sized to them: a sheet may have 65,530 links. */
    size_t type_size = strlen(schema) + strlen(type) + 1;
    relationship->type = calloc(1, type_size);
    GOTO_LABEL_ON_MEM_ERROR(relationship->type, mem_error);

    lxw_snprintf(relationship->type, type_size, "%s%s", schema, type);
]=])
# And a relationship whose texts need no escaping written straight, as
# lxw_xml_empty_tag() writes it, without four attributes of 4 KB each.
set(rels_element [=[
/*
 * Write the <Relationship> element.
 */
]=])
set(rels_element_plain [=[
/*
 * Whether an attribute would hold value as it is: shorter than its buffer
 * and without a character that lxw_xml_empty_tag() escapes.
 */
STATIC int
_plain_attribute(const char *value)
{
    return strlen(value) < LXW_MAX_ATTRIBUTE_LENGTH
        && !strpbrk(value, "&<>\"\n");
}

/*
 * Write the <Relationship> element.
 */
]=])
set(rels_write [=[
    self->rel_id++;
    lxw_snprintf(r_id, LXW_ATTR_32, "rId%d", self->rel_id);
]=])
set(rels_write_plain [=[
    self->rel_id++;

    if (_plain_attribute(type) && _plain_attribute(target)
        && (!target_mode || _plain_attribute(target_mode))) {
        fprintf(self->file,
                "<Relationship Id=\"rId%d\" Type=\"%s\" Target=\"%s\"",
                self->rel_id, type, target);
        if (target_mode)
            fprintf(self->file, " TargetMode=\"%s\"", target_mode);
        fputs("/>", self->file);
        return;
    }

    lxw_snprintf(r_id, LXW_ATTR_32, "rId%d", self->rel_id);
]=])
xlsxwriter_fixed_source(relationships.c rels_fixed
  rels_type_buffer rels_type_sized rels_element rels_element_plain rels_write rels_write_plain)

# Cells, attributes and cell names put as text where printf formatted them: a
# message sheet with «Статистика постов» writes nine more cells a row, five of
# them numbers, and six attributes a link (its tag in the sheet and its
# relationship), and most of their time went to vfprintf (a double's %.16G
# above all) and to zeroing attribute buffers. The text written is the same.
set(xml_attribute_copy [=[
#include "xlsxwriter/xmlwriter.h"

#define LXW_AMP  "&amp;"
]=])
set(xml_attribute_copy_to_end [=[
#include "xlsxwriter/xmlwriter.h"
#include <string.h>

/* The key or value copied up to its end, cut as before: strncpy would also
 * zero the rest of both 2,080-byte arrays of every attribute. */
static void
_copy_attribute(char *dst, const char *src)
{
    size_t length = strlen(src);

    if (length > LXW_MAX_ATTRIBUTE_LENGTH - 1)
        length = LXW_MAX_ATTRIBUTE_LENGTH - 1;

    memcpy(dst, src, length);
    dst[length] = '\0';
}

#undef LXW_ATTRIBUTE_COPY
#define LXW_ATTRIBUTE_COPY(dst, src) _copy_attribute(dst, src)

#define LXW_AMP  "&amp;"
]=])
set(xml_attribute_print [=[
            fprintf(xmlfile, " %s=", attribute->key);

            if (!strpbrk(attribute->value, "&<>\"\n")) {
                fprintf(xmlfile, "\"%s\"", attribute->value);
            }
]=])
set(xml_attribute_put [=[
            /* Put as they are, the same text without fprintf's parsing. */
            fputc(' ', xmlfile);
            fputs(attribute->key, xmlfile);
            fputc('=', xmlfile);

            if (!strpbrk(attribute->value, "&<>\"\n")) {
                fputc('"', xmlfile);
                fputs(attribute->value, xmlfile);
                fputc('"', xmlfile);
            }
]=])
# Every string cell of a sheet in constant-memory mode is escaped twice, for
# control characters and for XML, each into a zeroed buffer of five or seven
# times its size: a string with nothing to escape is copied as it is.
set(xml_data_escape [=[
    size_t encoded_len = (strlen(data) * 5 + 1);

    char *encoded = (char *) calloc(encoded_len, 1);
    char *p_encoded = encoded;
]=])
set(xml_data_escape_plain [=[
    size_t encoded_len = (strlen(data) * 5 + 1);
    char *encoded;
    char *p_encoded;

    if (!strpbrk(data, "&<>"))
        return lxw_strdup(data);

    encoded = (char *) calloc(encoded_len, 1);
    p_encoded = encoded;
]=])
set(xml_control_escape [=[
    size_t escape_len = sizeof("_xHHHH_") - 1;
    size_t encoded_len = (strlen(string) * escape_len + 1);

    char *encoded = (char *) calloc(encoded_len, 1);
    char *p_encoded = encoded;
]=])
set(xml_control_escape_plain [=[
    size_t escape_len = sizeof("_xHHHH_") - 1;
    size_t encoded_len = (strlen(string) * escape_len + 1);
    char *encoded;
    char *p_encoded;

    /* The characters the switch below escapes: all below 0x20 but tab and
     * line feed. */
    if (!strpbrk(string, "\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0D\x0E"
                 "\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C"
                 "\x1D\x1E\x1F"))
        return lxw_strdup(string);

    encoded = (char *) calloc(encoded_len, 1);
    p_encoded = encoded;
]=])
xlsxwriter_fixed_source(xmlwriter.c xml_fixed
  xml_attribute_copy xml_attribute_copy_to_end xml_attribute_print xml_attribute_put
  xml_data_escape xml_data_escape_plain xml_control_escape xml_control_escape_plain)

set(sheet_includes [=[
#include "xlsxwriter/utility.h"
]=])
set(sheet_includes_math [=[
#include "xlsxwriter/utility.h"
#include <math.h>
]=])
set(sheet_number_cell [=[
STATIC void
_write_number_cell(lxw_worksheet *self, char *range,
                   int32_t style_index, lxw_cell *cell)
{
#ifdef USE_DTOA_LIBRARY
]=])
set(sheet_number_cell_integral [=[
/*
 * The digits of an integral value below 1e16 in magnitude: what %.16G writes
 * for it (no point, no exponent), without formatting a double. LXW_FALSE for
 * every other value, -0 (which %.16G writes as "-0") among them.
 */
STATIC uint8_t
_integral_number_text(char *data, double number)
{
    char digits[LXW_ATTR_32];
    uint64_t value;
    size_t count = 0;

    if (!(number > -1e16 && number < 1e16)
        || number != (double) (int64_t) number
        || (number == 0 && signbit(number)))
        return LXW_FALSE;

    if (number < 0) {
        *data++ = '-';
        value = (uint64_t) -(int64_t) number;
    }
    else {
        value = (uint64_t) number;
    }

    do {
        digits[count++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value);

    while (count)
        *data++ = digits[--count];

    *data = '\0';
    return LXW_TRUE;
}

/* Appends text at *end, which it moves past it. */
STATIC void
_append_text(char **end, const char *text)
{
    size_t length = strlen(text);

    memcpy(*end, text, length);
    *end += length;
}

/*
 * Appends a cell's tag as far as its name and style: <c r="A1" s="1" (no
 * s="0"). The number and string cells append the rest and write it at once.
 */
STATIC void
_append_cell_start(char **end, const char *range, int32_t style_index)
{
    char style[LXW_ATTR_32];

    _append_text(end, "<c r=\"");
    _append_text(end, range);
    _append_text(end, "\"");

    if (style_index) {
        _integral_number_text(style, style_index);
        _append_text(end, " s=\"");
        _append_text(end, style);
        _append_text(end, "\"");
    }
}

/* Room for a cell's text before its value: its name, its style and the
 * longest type's text after them, an inline string's that keeps whitespace. */
#define LXW_CELL_START_LENGTH (LXW_MAX_CELL_NAME_LENGTH + 3 * LXW_ATTR_32)

STATIC void
_write_number_cell(lxw_worksheet *self, char *range,
                   int32_t style_index, lxw_cell *cell)
{
#ifdef USE_DTOA_LIBRARY
]=])
set(sheet_number_print [=[
#else
    if (style_index)
        fprintf(self->file,
                "<c r=\"%s\" s=\"%d\"><v>%.16G</v></c>",
                range, style_index, cell->u.number);
    else
        fprintf(self->file,
                "<c r=\"%s\"><v>%.16G</v></c>", range, cell->u.number);

#endif
]=])
set(sheet_number_print_integral [=[
#else
    char data[LXW_ATTR_32];
    char text[LXW_CELL_START_LENGTH + 2 * LXW_ATTR_32];
    char *end = text;

    /* Every other value through the same fprintf as before: on Windows
     * lxw_snprintf() is the C runtime's own, whose exponents differ. */
    if (!_integral_number_text(data, cell->u.number)) {
        if (style_index)
            fprintf(self->file,
                    "<c r=\"%s\" s=\"%d\"><v>%.16G</v></c>",
                    range, style_index, cell->u.number);
        else
            fprintf(self->file,
                    "<c r=\"%s\"><v>%.16G</v></c>", range, cell->u.number);
        return;
    }

    _append_cell_start(&end, range, style_index);
    _append_text(&end, "><v>");
    _append_text(&end, data);
    _append_text(&end, "</v></c>");
    fwrite(text, 1, (size_t) (end - text), self->file);
#endif
]=])
set(sheet_inline_string_print [=[
    if (isspace((unsigned char) string[0])
        || isspace((unsigned char) string[strlen(string) - 1])) {

        if (style_index)
            fprintf(self->file,
                    "<c r=\"%s\" s=\"%d\" t=\"inlineStr\"><is>"
                    "<t xml:space=\"preserve\">%s</t></is></c>",
                    range, style_index, string);
        else
            fprintf(self->file,
                    "<c r=\"%s\" t=\"inlineStr\"><is>"
                    "<t xml:space=\"preserve\">%s</t></is></c>",
                    range, string);
    }
    else {
        if (style_index)
            fprintf(self->file,
                    "<c r=\"%s\" s=\"%d\" t=\"inlineStr\">"
                    "<is><t>%s</t></is></c>", range, style_index, string);
        else
            fprintf(self->file,
                    "<c r=\"%s\" t=\"inlineStr\">"
                    "<is><t>%s</t></is></c>", range, string);
    }
]=])
set(sheet_inline_string_start [=[
    char *string = lxw_escape_data(cell->u.string);

    /* Add attribute to preserve leading or trailing whitespace. */
]=])
set(sheet_inline_string_start_text [=[
    char *string = lxw_escape_data(cell->u.string);
    char text[LXW_CELL_START_LENGTH];
    char *end = text;

    /* Add attribute to preserve leading or trailing whitespace. */
]=])
set(sheet_inline_string_put [=[
    _append_cell_start(&end, range, style_index);

    if (isspace((unsigned char) string[0])
        || isspace((unsigned char) string[strlen(string) - 1]))
        _append_text(&end, " t=\"inlineStr\"><is><t xml:space=\"preserve\">");
    else
        _append_text(&end, " t=\"inlineStr\"><is><t>");

    fwrite(text, 1, (size_t) (end - text), self->file);
    fputs(string, self->file);
    fputs("</t></is></c>", self->file);
]=])
set(sheet_link_tag [=[
    lxw_rowcol_to_cell(ref, row_num, col_num);

    lxw_snprintf(r_id, LXW_ATTR_32, "rId%d", id);

    LXW_INIT_ATTRIBUTES();
    LXW_PUSH_ATTRIBUTES_STR("ref", ref);
    LXW_PUSH_ATTRIBUTES_STR("r:id", r_id);
]=])
set(sheet_link_tag_put [=[
    lxw_rowcol_to_cell(ref, row_num, col_num);

    /* A link to an address alone, the usual one, put as lxw_xml_empty_tag()
     * writes it (a cell name and an id need no escaping). */
    if (!location && !tooltip) {
        fprintf(self->file, "<hyperlink ref=\"%s\" r:id=\"rId%d\"/>", ref, id);
        return;
    }

    lxw_snprintf(r_id, LXW_ATTR_32, "rId%d", id);

    LXW_INIT_ATTRIBUTES();
    LXW_PUSH_ATTRIBUTES_STR("ref", ref);
    LXW_PUSH_ATTRIBUTES_STR("r:id", r_id);
]=])
xlsxwriter_fixed_source(worksheet.c sheet_fixed sheet_includes sheet_includes_math
  sheet_number_cell sheet_number_cell_integral sheet_number_print sheet_number_print_integral
  sheet_inline_string_start sheet_inline_string_start_text
  sheet_inline_string_print sheet_inline_string_put sheet_link_tag sheet_link_tag_put)

set(cell_name_row [=[
    size_t pos;

    /* Add the column to the cell. */
    lxw_col_to_name(cell_name, col, 0);

    /* Get the end of the cell. */
    pos = strlen(cell_name);

    /* Add the row to the cell. */
    lxw_snprintf(&cell_name[pos], LXW_MAX_ROW_NAME_LENGTH, "%d", ++row);
]=])
set(cell_name_row_digits [=[
    size_t pos;
    char digits[LXW_MAX_ROW_NAME_LENGTH];
    size_t count = 0;

    /* Add the column to the cell. */
    lxw_col_to_name(cell_name, col, 0);

    /* Get the end of the cell. */
    pos = strlen(cell_name);

    /* Add the row to the cell: a sheet's row put digit by digit, as every
     * cell written names itself; snprintf for any other number. */
    if (++row > LXW_ROW_MAX) {
        lxw_snprintf(&cell_name[pos], LXW_MAX_ROW_NAME_LENGTH, "%d", row);
        return;
    }

    do {
        digits[count++] = (char) ('0' + row % 10);
        row /= 10;
    } while (row);

    while (count)
        cell_name[pos++] = digits[--count];

    cell_name[pos] = '\0';
]=])
xlsxwriter_fixed_source(utility.c utility_fixed cell_name_row cell_name_row_digits)

set(minizip_dir "${xlsxwriter_dir}/third_party/minizip")
# minizip with the system's own file functions: Windows' (iowin32) for the
# cross build, POSIX stdio's (ioapi) on Linux. The workbook's read-back and
# the tests' reader use its unzip, so one minizip lives in each program.
set(minizip_sources ${minizip_dir}/ioapi.c ${minizip_dir}/zip.c ${minizip_dir}/unzip.c)
if(WIN32)
  list(APPEND minizip_sources ${minizip_dir}/iowin32.c)
endif()
add_library(orvanta_minizip STATIC ${minizip_sources})
target_compile_definitions(orvanta_minizip PRIVATE NOCRYPT NOUNCRYPT)
target_include_directories(orvanta_minizip SYSTEM PUBLIC ${minizip_dir})
target_link_libraries(orvanta_minizip PUBLIC ZLIB::ZLIB)

file(GLOB xlsxwriter_sources CONFIGURE_DEPENDS ${xlsxwriter_dir}/src/*.c)
set(xlsxwriter_fixed_sources "${rels_fixed}" "${xml_fixed}" "${sheet_fixed}" "${utility_fixed}")
foreach(fixed IN LISTS xlsxwriter_fixed_sources)
  get_filename_component(file "${fixed}" NAME)
  list(REMOVE_ITEM xlsxwriter_sources "${xlsxwriter_dir}/src/${file}")
endforeach()
add_library(orvanta_xlsxwriter STATIC ${xlsxwriter_sources} ${xlsxwriter_fixed_sources}
  ${xlsxwriter_dir}/third_party/tmpfileplus/tmpfileplus.c
  ${xlsxwriter_dir}/third_party/md5/md5.c)
target_compile_definitions(orvanta_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT)
target_include_directories(orvanta_xlsxwriter SYSTEM PUBLIC ${xlsxwriter_dir}/include)
target_link_libraries(orvanta_xlsxwriter PRIVATE orvanta_minizip)

foreach(library orvanta_minizip orvanta_xlsxwriter)
  # Other people's code: its warnings are not ours to fix. Made before
  # cmake/sanitizers.cmake adds its flags, it is built uninstrumented, as
  # Debian's shared library was.
  target_compile_options(${library} PRIVATE -w)
  set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
    set_target_properties(${library} PROPERTIES C_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endforeach()
add_library(xlsxwriter::xlsxwriter ALIAS orvanta_xlsxwriter)
add_library(minizip::minizip ALIAS orvanta_minizip)
