#include <memory>

#include "PreviewTable.h"
#include "QVDLib.h"
#include "QvxLib.h"

namespace vyro::preview {

namespace {
void PutRecord(TPreviewTable& table, int& nextRow, const TTrValues& values) {
  const int r = nextRow;
  table.SetCell(0, r, std::to_string(r));
  for (std::size_t i = 0; i < values.size(); ++i)
    table.SetCell(static_cast<int>(i) + 1, r, values[i].StrValue);
  nextRow = r + 1;
}

void PutHeader(TPreviewTable& table, const std::vector<std::string>& names) {
  table.SetColCount(static_cast<int>(names.size()) + 1);
  for (std::size_t i = 0; i < names.size(); ++i) table.SetCell(static_cast<int>(i) + 1, 0, names[i]);
}

void LoadQvd(TPreviewTable& table, const std::string& FName, int& nextRow) {
  auto qvd = std::make_unique<TQvdFile>();
  qvd->DatesWithoutYearLimit = true;
  qvd->SetFileName(FName);
  qvd->ReadHeader();
  qvd->ReadValues();
  std::vector<std::string> names;
  for (const auto& f : qvd->Fields) names.push_back(f.FieldName);
  TTrValues buffer(names.size());
  PutHeader(table, names);
  if (qvd->NoOfRecords <= 0) return;
  // The call that reports no further record has still read the last one.
  bool more = true;
  while (more && nextRow <= MaxPreviewRecords) {
    more = qvd->ReadRecord(buffer);
    PutRecord(table, nextRow, buffer);
  }
}

void LoadQvx(TPreviewTable& table, const std::string& FName, int& nextRow) {
  auto qvx = std::make_unique<TQVXFile>();
  // The stricter header parse of older preview builds is left off: Qlik's own
  // STORE output has no <LittleEndian>, and that parse would lose its fields.
  qvx->FileName = FName;
  qvx->ReadHeader();
  std::vector<std::string> names;
  for (const auto& f : qvx->Fields) names.push_back(f.FieldName);
  TTrValues buffer(names.size());
  PutHeader(table, names);
  while (nextRow <= MaxPreviewRecords) {
    if (!qvx->ReadRecord(buffer)) break;
    PutRecord(table, nextRow, buffer);
  }
}
}  // namespace

void LoadPreviewTable(TPreviewTable& table, const std::string& FName) {
  table.Clear();
  table.SetRowCount(MaxPreviewRecords + 1);
  int nextRow = 1;
  const std::string ext = UpperExtension(FName);
  if (ext == ".QVD")
    LoadQvd(table, FName, nextRow);
  else if (ext == ".QVX")
    LoadQvx(table, FName, nextRow);
  table.SetRowCount(nextRow);
}

}  // namespace vyro::preview
