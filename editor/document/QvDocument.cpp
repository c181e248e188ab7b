#include "QvDocument.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "FileSys.h"
#include "KelFileReader.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro {

namespace {

constexpr std::int32_t kPartialRecords = 1000;
constexpr std::int32_t kBlankFields = 4;
constexpr std::int32_t kBlankRows = 9;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// "#,##0" and "#,##0.00" with the locale's separators.
std::string GroupThousands(std::string digits) {
  const TFormatSettings& fs = FormatSettings();
  std::string out;
  const std::size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
  const std::size_t n = digits.size() - start;
  out.append(digits, 0, start);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += fs.ThousandSeparator;
    out += digits[start + i];
  }
  return out;
}

std::string FormatCount(std::int64_t v) { return GroupThousands(std::to_string(v)); }

std::string FormatRate(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  const std::string s = buf;
  const auto dot = s.find('.');
  return GroupThousands(s.substr(0, dot)) + FormatSettings().DecimalSeparator + s.substr(dot + 1);
}

std::string FormatElapsed(double seconds) {
  const auto total = static_cast<std::int64_t>(std::max(0.0, seconds));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld%c%02lld%c%02lld", static_cast<long long>(total / 3600),
                FormatSettings().TimeSeparator, static_cast<long long>(total / 60 % 60),
                FormatSettings().TimeSeparator, static_cast<long long>(total % 60));
  return buf;
}

std::string Extension(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// A blank table: `fields` fields named F1.., `rows` rows, every cell NULL.
void MakeBlank(TQvdFile& qvd, TDatArray& dd, std::int32_t fields, std::int32_t rows) {
  qvd.SetNumberOfFields(fields);
  for (std::int32_t i = 0; i < fields; ++i) {
    TQvdField& f = qvd.Fields[static_cast<std::size_t>(i)];
    f.FieldName = "F" + std::to_string(i + 1);
    f.ID = i;
    f.Values.OwnsData = true;
    f.NumberOfNulls = rows;
  }
  qvd.SetRecordByteSize(0);
  dd.SetQVD(&qvd);
  const TDataRecord nulls(static_cast<std::size_t>(fields), kQvdNull);
  for (std::int32_t r = 0; r < rows; ++r) dd.SetData(r, nulls);
}

}  // namespace

// The objects a load fills; they replace the document's only when the load
// has succeeded.
struct TQvDocument::TLoad {
  std::unique_ptr<TQvdFile> QVD = std::make_unique<TQvdFile>();
  std::unique_ptr<TDatArray> DD = std::make_unique<TDatArray>();
  std::unique_ptr<TQVXFile> QVX = std::make_unique<TQVXFile>();
  std::string XML;
  std::string TableName;
  std::string FileName;
  bool Partial = false;
};

TQvDocument::TQvDocument(TDocumentEvents* Events)
    : FEvents(Events ? Events : &FNoEvents),
      FQVX(std::make_unique<TQVXFile>()),
      FQVD(std::make_unique<TQvdFile>()),
      FDD(std::make_unique<TDatArray>()),
      FClock(&SteadySeconds) {
  MakeBlank(*FQVD, *FDD, kBlankFields, kBlankRows);
  FModifiedData = true;
}

TQvDocument::~TQvDocument() {
  FDD.reset();
  try {
    FQVD.reset();
  } catch (...) {
  }
  FQVX.reset();
}

void TQvDocument::SetBackgroundStatistics(bool v) {
  FBackgroundStats = v;
  FDD->SetBackgroundStatistics(v);
}

void TQvDocument::SetFilename(const std::string& Value) {
  FFileName = Value;
  FEvents->ChangeFile(Value);
}

void TQvDocument::TogglePartial() {
  if (FLoadingData) return;
  FPartial = !FPartial;
  Reload();
}

void TQvDocument::Step(const std::string& Text) { FEvents->ShowStep(Text); }

void TQvDocument::ProcessMessages() { FEvents->ProcessMessages(); }

TCallBackProc TQvDocument::LibraryProgress() {
  return [this](const std::string& Name, std::int32_t Value, std::int32_t Values) {
    FEvents->ShowStep(Name);
    FStatusInfo.Max = Values;
    FStatusInfo.Position = Value;
    FEvents->ShowBar(Values, Value);
    FEvents->ProcessMessages();
  };
}

void TQvDocument::ShowProgress(bool KeepPosition) {
  const double elapsed = FClock() - FTimeStart;
  double rate = 1;
  if (elapsed > 0) rate = std::trunc(static_cast<double>(FRecords) / elapsed * 100) / 100;
  if (rate > 300000)
    FUpdateFrequency = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(rate / 2)));
  FStatusInfo.Time = FormatElapsed(elapsed);
  FStatusInfo.RecSec = FormatRate(rate);
  FStatusInfo.Records = FormatCount(FRecords);
  if (!KeepPosition) FStatusInfo.Position = FRecords;
  FEvents->ShowCounters(FStatusInfo);
}

void TQvDocument::LoadData(const std::string& Filename) {
  if (Filename.empty() || FLoadingData) return;
  FRecordsToLoad = kPartialRecords;
  FLoadingData = true;
  struct ClearLoading {
    bool& flag;
    ~ClearLoading() { flag = false; }
  } clearLoading{FLoadingData};
  FRecords = 0;
  FTimeStart = FClock();
  FStatusInfo.Position = 0;

  TLoad L;
  L.Partial = FPartial;
  L.FileName = Filename;
  L.DD->SetBackgroundStatistics(FBackgroundStats);
  if (!fs::Exists(Filename) || fs::IsDirectory(Filename))
    throw EFileReader("File open error: " + Filename);
  if (UpperAscii(Extension(Filename)) == ".QVD")
    LoadQvd(L);
  else
    LoadQvx(L);

  // Swap the new table in; the old model goes before its QVD object.
  std::swap(FDD, L.DD);
  std::swap(FQVD, L.QVD);
  std::swap(FQVX, L.QVX);
  L.DD.reset();
  L.QVD.reset();
  L.QVX.reset();
  FXML = std::move(L.XML);
  TableName = std::move(L.TableName);

  Step("Done!");
  ShowProgress();
  FLoadingData = false;
  FDD->ReadingData = false;
  FLoadMode = L.Partial ? "Partial Load" : "Full Load";
}

void TQvDocument::LoadQvd(TLoad& L) {
  TQvdFile& q = *L.QVD;
  TDatArray& dd = *L.DD;
  q.SetFileName(L.FileName);
  Step("Reading Header");
  ProcessMessages();
  q.SetNumberOfFields(0);
  q.ReadHeader();
  L.XML = q.FileXmlHeader;
  L.TableName = q.TableName;

  Step("Reading Values");
  ProcessMessages();
  q.ReadValuesVYRO(LibraryProgress());

  dd.SetQVD(&q);
  dd.CalculateLength();

  ProcessMessages();
  Step("Reading Data");
  dd.ReadingData = true;

  if (q.NoOfRecords < 0) throw EReader("Damaged QVD header: the number of records is negative");
  FRecordsToLoad =
      static_cast<std::int32_t>(std::min<std::int64_t>(q.NoOfRecords, kPartialRecords));
  const std::int64_t rows = L.Partial ? FRecordsToLoad : q.NoOfRecords;
  FUpdateFrequency = std::max<std::int32_t>(
      1, static_cast<std::int32_t>(std::min<double>(std::round(rows / 10.0), 0x7FFFFFFF)));
  FStatusInfo.Max = rows;
  ShowProgress();

  ProcessMessages();
  ReadQvdRecords(L, rows);
  dd.ReadingData = false;
  dd.CountValues();
  ProcessMessages();
  q.CloseStreams();
  FModifiedData = false;
}

void TQvDocument::ReadQvdRecords(TLoad& L, std::int64_t Records) {
  TQvdFile& q = *L.QVD;
  // The index table must lie in the file before a buffer of its size exists.
  const std::int64_t size = FileSizeOf(q.FileName());
  const std::int64_t start = q.DataStart() + q.Offset;
  const std::int64_t rbs = q.RecordByteSize();
  if (rbs < 0 || q.Offset < 0 || start > size || (rbs > 0 && Records > (size - start) / rbs))
    throw EReader("Read error: the index table (" + std::to_string(Records) + " records of " +
                  std::to_string(rbs) + " bytes from byte " + std::to_string(start) +
                  ") lies beyond the end of the file (" + std::to_string(size) + " bytes)");
  TCArray block(static_cast<std::size_t>(Records * rbs));
  q.ReadRecords(block, Records, LibraryProgress());
  FRecords = Records;
  ShowProgress();
  L.DD->SetRawBlock(std::move(block), Records);
}

void TQvDocument::LoadQvx(TLoad& L) {
  TQVXFile& x = *L.QVX;
  TQvdFile& q = *L.QVD;
  TDatArray& dd = *L.DD;
  FUpdateFrequency = 5000;
  x.FileName = L.FileName;
  Step("Reading Header");
  x.ReadHeader();
  L.XML = x.XmlHeader();
  L.TableName = x.TableName;

  q.SetNumberOfFields(0);
  q.SetNumberOfFields(x.NumberOfFields());
  for (std::int32_t i = 0; i < x.NumberOfFields(); ++i)
    q.Fields[static_cast<std::size_t>(i)].FieldName =
        x.Fields[static_cast<std::size_t>(i)].FieldName;

  FStatusInfo.Max = 10000;
  dd.SetRowCount(0);
  // Every row of a QVX document lives in the per-row store.
  q.SetRecordByteSize(0);

  Step("Reading Data");
  dd.SetQVD(&q);
  ReadQvxRecords(L);

  dd.CountValues();
  x.CloseStreams();
  FStatusInfo.Max = FStatusInfo.Position = FRecords;
}

void TQvDocument::ReadQvxRecords(TLoad& L) {
  TQVXFile& x = *L.QVX;
  TQvdFile& q = *L.QVD;
  TTrValues rec(static_cast<std::size_t>(x.NumberOfFields()));
  const auto n = static_cast<std::int32_t>(rec.size());
  // A partial load reads while at most FRecordsToLoad records are in: 1001.
  while ((!L.Partial || FRecords <= FRecordsToLoad) && x.ReadRecord(rec)) {
    // A NULL and an empty text both become a NULL cell.
    for (std::int32_t i = 0; i < n; ++i)
      q.AssignFieldValueString(i, rec[static_cast<std::size_t>(i)].StrValue);
    L.DD->SetData(x.CurrentRecordNo() - 1, q.Indexes);
    CountQvxRecord(L);
  }
}

void TQvDocument::CountQvxRecord(TLoad& L) {
  ++FRecords;
  if (FRecords % FUpdateFrequency == 0) {
    FStatusInfo.Position = L.QVX->SourceFilePosition();
    ShowProgress(true);
  }
}

}  // namespace vyro
