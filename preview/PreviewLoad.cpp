#include <windows.h>

#include <memory>
#include <mutex>

#include "PreviewServer.h"
#include "PreviewTable.h"
#include "QVDLib.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro::preview {

namespace {
std::string LocaleText(LCTYPE type) {
  wchar_t buf[128] = {};
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 128);
  return n > 1 ? WideToUtf8(std::wstring(buf, n - 1)) : std::string();
}

// A separator our number and date texts can hold: one ASCII character.
void TakeSeparator(LCTYPE type, char& target) {
  std::string s = LocaleText(type);
  if (s.size() == 1) target = s[0];
}

// The user's number and date settings, once per process: the readers keep
// them process-wide, and previews may run on several threads of one host.
void UseUserLocale() {
  static std::once_flag once;
  std::call_once(once, [] {
    TFormatSettings fs = EnglishFormatSettings();
    TakeSeparator(LOCALE_SDECIMAL, fs.DecimalSeparator);
    TakeSeparator(LOCALE_STHOUSAND, fs.ThousandSeparator);
    TakeSeparator(LOCALE_SDATE, fs.DateSeparator);
    TakeSeparator(LOCALE_STIME, fs.TimeSeparator);
    if (std::string am = LocaleText(LOCALE_S1159); !am.empty()) fs.TimeAMString = am;
    if (std::string pm = LocaleText(LOCALE_S2359); !pm.empty()) fs.TimePMString = pm;
    for (int m = 0; m < 12; ++m) {
      if (std::string l = LocaleText(LOCALE_SMONTHNAME1 + m); !l.empty()) fs.LongMonthNames[m] = l;
      if (std::string a = LocaleText(LOCALE_SABBREVMONTHNAME1 + m); !a.empty())
        fs.ShortMonthNames[m] = a;
    }
    SetFormatSettings(fs);
  });
}

void PutRecord(TPreviewTable& table, int& nextRow, const TTrValues& values) {
  const int r = nextRow;
  table.SetCell(0, r, std::to_string(r));
  for (std::size_t i = 0; i < values.size(); ++i)
    table.SetCell(static_cast<int>(i) + 1, r, values[i].StrValue);
  nextRow = r + 1;
}

void PutHeader(TPreviewTable& table, const std::vector<std::string>& names) {
  table.SetColCount(static_cast<int>(names.size()) + 1);
  for (std::size_t i = 0; i < names.size(); ++i)
    table.SetCell(static_cast<int>(i) + 1, 0, names[i]);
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
  UseUserLocale();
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
