#pragma once

#include <filesystem>

namespace orvanta {

// Reads back a written .xlsx (a zip of XML parts) and throws
// std::runtime_error unless every part inflates to its recorded size and
// checksum and every XML part ends with its root's closing tag. The writer
// does not notice when its own temporary files fail to grow (a full disk)
// and would otherwise report a cut-off workbook as written.
void verify_written_workbook(const std::filesystem::path& file);

}  // namespace orvanta
