#include "PreviewTable.h"

namespace vyro::preview {

void LoadPreviewTable(TPreviewTable& table, const std::string& FName) {
  table.Clear();
  table.SetRowCount(MaxPreviewRecords + 1);
  int nextRow = 1;
  const std::string ext = UpperExtension(FName);
  (void)ext;
  table.SetRowCount(nextRow);
}

}  // namespace vyro::preview
