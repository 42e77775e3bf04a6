// The read-back of a written workbook refuses a part whose recorded size or
// checksum its data does not match, also where the local header and the
// archive's directory agree with each other: the unzip library compares the
// checksum only once the whole recorded size was read.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvanta/export/workbook.h"
#include "orvanta/export/workbook_readback.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

class OneRow : public RowSource {
public:
    const std::vector<std::string>& headers() const override { return headers_; }
    const std::string& sheet_name() const override { return sheet_name_; }
    std::size_t row_count() const override { return 1; }
    void fill_row(std::size_t, std::span<Cell> cells) const override
    {
        cells[0] = std::string("значение");
    }

private:
    std::vector<std::string> headers_{"колонка"};
    std::string sheet_name_{"Лист"};
};

// Adds one to the four-byte little-endian field at offset.
void bump(std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    }
    ++value;
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

TEST(WorkbookReadback, RefusesAFirstPartWhoseRecordedSizeOrChecksumIsWrong)
{
    ScratchFolder folder;
    const auto file = folder / "book.xlsx";
    write_workbook(file, OneRow{});
    ASSERT_NO_THROW(verify_written_workbook(file));
    const std::string whole = read_file(file);
    const std::size_t local = whole.find("PK\x03\x04");
    const std::size_t central = whole.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);

    struct Field {
        const char* name;
        std::size_t in_local;
        std::size_t in_central;
    };
    for (const Field& field : {Field{"checksum", 14, 16}, Field{"size", 22, 24}}) {
        SCOPED_TRACE(field.name);
        std::string bytes = whole;
        bump(bytes, local + field.in_local);
        bump(bytes, central + field.in_central);
        const auto changed = folder / (std::string(field.name) + ".xlsx");
        write_file(changed, bytes);
        EXPECT_THROW(verify_written_workbook(changed), std::runtime_error);
    }
}

}  // namespace
}  // namespace orvanta
