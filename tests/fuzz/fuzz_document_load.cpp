// A document load of either format: the kind is taken from the first bytes,
// as for a file whose name says neither .qvd nor .qvx.
#include <cstdint>
#include <exception>

#include "FuzzInput.h"
#include "QvDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = vyro::fuzz::InputFile(data, size, ".dat");
  try {
    vyro::TQvDocument doc;
    doc.LoadData(path);
    doc.WaitForStatistics();
    // What the grid asks first: the cells of the first screen.
    const vyro::TDatArray& dd = doc.DD();
    const std::int64_t rows = dd.RowCount() < 40 ? dd.RowCount() : 40;
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < static_cast<std::int32_t>(dd.FP().size()); ++c)
        (void)dd.GetCellValue(r, c);
  } catch (const std::exception&) {
  }
  return 0;
}
