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

// "#,##0.00" with the locale's separators.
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
// has succeeded. The progress counters of the load live here too, so that a
// worker thread never writes what the owner thread reads.
struct TQvDocument::TLoadJob {
  TTableParts Table;
  std::string XML;
  std::string TableName;
  std::string FileName;
  bool Partial = false;
  bool RowsLeftOut = false;
  bool IsQvd = false;
  // The file as it was when the reading began.
  fs::FileIdentity Identity;
  // What the status bar showed before the load, for a load that fails.
  std::string OldStep;
  TStatusInfo OldInfo;
  std::int64_t OldRecords = 0;
};

TTableParts::TTableParts()
    : QVX(std::make_unique<TQVXFile>()),
      QVD(std::make_unique<TQvdFile>()),
      DD(std::make_unique<TDatArray>()) {}

TTableParts::~TTableParts() { Release(); }

void TTableParts::Swap(TTableParts& Other) noexcept {
  QVX.swap(Other.QVX);
  QVD.swap(Other.QVD);
  DD.swap(Other.DD);
}

void TTableParts::Release() {
  DD.reset();
  try {
    QVD.reset();
  } catch (...) {
  }
  QVX.reset();
}

TQvDocument::TQvDocument(TDocumentEvents* Events)
    : FEvents(Events ? Events : &FNoEvents), FClock(&SteadySeconds) {
  MakeBlank(*FTable.QVD, *FTable.DD, kBlankFields, kBlankRows);
  FModifiedData = true;
}

TQvDocument::~TQvDocument() { FTable.Release(); }

void TQvDocument::SetExecutor(TExecutor Executor) {
  FExecutor = std::move(Executor);
  FTable.DD->SetExecutor(FExecutor);
}

void TQvDocument::SetFilename(const std::string& Value) {
  FFileName = Value;
  FEvents->ChangeFile(Value);
}

void TQvDocument::TogglePartial() {
  if (Busy()) return;
  FPartial = !FPartial;
  Reload();
}

void TQvDocument::Changed(bool Modifies) {
  if (Modifies) FModifiedData = true;
  FRevision = ++FLastRevision;
}

void TQvDocument::Step(const std::string& Text) {
  FStepText = Text;
  FEvents->ShowStep(Text);
}

void TQvDocument::CheckCancel() const {
  if (FCancel) throw ECancelled();
}

TCallBackProc TQvDocument::LibraryProgress() {
  return [this](const std::string& Name, std::int32_t Value, std::int32_t Values) {
    CheckCancel();
    FEvents->ShowStep(Name);
    FStatusInfo.Max = Values;
    FStatusInfo.Position = Value;
    FEvents->ShowBar(Values, Value);
    // A Cancel pressed while this report was shown counts at once.
    CheckCancel();
  };
}

void TQvDocument::ShowProgress(bool KeepPosition) {
  const double elapsed = FClock() - FTimeStart;
  double rate = 1;
  if (elapsed > 0) rate = std::trunc(static_cast<double>(FRecords) / elapsed * 100) / 100;
  if (rate > 300000)
    FUpdateFrequency =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::min(std::round(rate / 2), 2e9)));
  FStatusInfo.Time = FormatElapsed(elapsed);
  FStatusInfo.RecSec = FormatRate(rate);
  FStatusInfo.Records = FormatCount(FRecords);
  if (!KeepPosition) FStatusInfo.Position = FRecords;
  FEvents->ShowCounters(FStatusInfo);
}

void TQvDocument::LoadData(const std::string& Filename) {
  TLoadJobPtr job = BeginLoad(Filename);
  if (!job) return;
  try {
    RunLoad(*job);
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    FinishLoad(std::move(job), e);
    std::rethrow_exception(e);
  }
  FinishLoad(std::move(job), nullptr);
}

void TQvDocument::TLoadJobDeleter::operator()(TLoadJob* Job) const { delete Job; }

TQvDocument::TLoadJobPtr TQvDocument::BeginLoad(const std::string& Filename) {
  if (Filename.empty() || Busy()) return nullptr;
  TLoadJobPtr job(new TLoadJob);
  job->OldStep = FStepText;
  job->OldInfo = FStatusInfo;
  job->OldRecords = FRecords;
  job->Partial = FPartial;
  job->FileName = Filename;
  job->Table.DD->SetExecutor(FExecutor);
  FCancel = false;
  FLoadingData = true;
  FLoadingFilename = Filename;
  FRecordsToLoad = kPartialRecords;
  FRecords = 0;
  FTimeStart = FClock();
  FStatusInfo.Position = 0;
  return job;
}

void TQvDocument::RunLoad(TLoadJob& L) {
  const std::string& name = L.FileName;
  if (!fs::Exists(name) || fs::IsDirectory(name)) throw EFileReader("File open error: " + name);
  // An empty file is no table of either kind; say so rather than "Read error".
  if (FileSizeOf(name) == 0) throw EReader(name + " is empty");
  L.Identity = fs::IdentityOf(name);
  const TTableFileKind kind = InputFileKindOf(name);
  L.IsQvd = kind == TTableFileKind::Qvd;
  // The header, the symbols and the records are read one after another: a
  // file that another program rewrote meanwhile would give a table of two
  // files, or an error about bytes that belong to neither. Nothing is read
  // from the file after this.
  auto changed = [&] { return fs::IdentityOf(name) != L.Identity; };
  const std::string why =
      name + " was changed by another program while it was read. Open it again.";
  try {
    if (kind == TTableFileKind::Csv)
      LoadCsv(L);
    else if (L.IsQvd)
      LoadQvd(L);
    else
      LoadQvx(L);
  } catch (const ECancelled&) {
    throw;
  } catch (const std::exception&) {
    if (changed()) throw EReader(why);
    throw;
  }
  CheckCancel();
  if (changed()) throw EReader(why);
}

bool TQvDocument::FileChangedOnDisk() const {
  return !FFileName.empty() && fs::IdentityOf(FFileName) != FFileIdentity;
}

void TQvDocument::TakeSavedFile(const std::string& Name) {
  if (Name.empty()) return;
  FFileIdentity = FWrittenIdentity;
  // The file holds every row the document holds.
  FPartial = false;
  FRowsLeftOut = false;
  FLoadMode = "Full Load";
  FSavedRevision = FRevision;
  if (FFileName != Name) SetFilename(Name);
}

void TQvDocument::FinishLoad(TLoadJobPtr Job, std::exception_ptr Error) {
  // A Cancel that came after the last progress report still wins: the user
  // asked for the old table before it was replaced.
  if (!Error && FCancel) Error = std::make_exception_ptr(ECancelled());
  FLoadingData = false;
  FLoadingFilename.clear();
  FCancel = false;
  if (!Job) return;
  if (Error) {
    // The document stays as it was; so do its load mode and the status texts.
    if (FLoadMode != "Not Loaded") FPartial = FLoadMode == "Partial Load";
    FStatusInfo = Job->OldInfo;
    FRecords = Job->OldRecords;
    FStepText = Job->OldStep;
    FEvents->ShowStep(FStepText);
    FEvents->ShowCounters(FStatusInfo);
    return;
  }
  TLoadJob& L = *Job;
  // Swap the new table in; the old one goes at once.
  FTable.Swap(L.Table);
  L.Table.Release();
  FXML = std::move(L.XML);
  FTableName = std::move(L.TableName);
  FPartial = L.Partial;
  FRowsLeftOut = L.RowsLeftOut;
  FTable.DD->ReadingData = false;
  FFileIdentity = L.Identity;
  FNewTable = false;
  // A QVX load leaves the modified flag as it was (the metadata of a QVX file
  // is not a QVD header); the table on screen is the file's either way.
  if (L.IsQvd) FModifiedData = false;
  FSavedRevision = FRevision = ++FLastRevision;
  // Steps of the old table refer to its rows and dictionaries.
  FHistory.Clear();
  FLoadMode = L.Partial ? "Partial Load" : "Full Load";
  FLoadedFrom = L.FileName;
  if (FFileName != L.FileName) SetFilename(L.FileName);
  Step("Done!");
  ShowProgress();
}

void TQvDocument::LoadQvd(TLoad& L) {
  TQvdFile& q = *L.Table.QVD;
  TDatArray& dd = *L.Table.DD;
  q.SetFileName(L.FileName);
  Step("Reading Header");
  q.SetNumberOfFields(0);
  q.ReadHeader();
  L.XML = q.FileXmlHeader;
  L.TableName = q.TableName;
  CheckCancel();

  Step("Reading Values");
  q.ReadValuesVYRO(LibraryProgress());

  dd.SetQVD(&q);
  Step("Reading Data");
  dd.ReadingData = true;

  if (q.NoOfRecords < 0) throw EReader("Damaged QVD header: the number of records is negative");
  FRecordsToLoad =
      static_cast<std::int32_t>(std::min<std::int64_t>(q.NoOfRecords, kPartialRecords));
  const std::int64_t rows = L.Partial ? FRecordsToLoad : q.NoOfRecords;
  L.RowsLeftOut = rows < q.NoOfRecords;
  FUpdateFrequency = std::max<std::int32_t>(
      1, static_cast<std::int32_t>(std::min<double>(std::round(rows / 10.0), 0x7FFFFFFF)));
  FStatusInfo.Max = rows;
  ShowProgress();

  CheckCancel();
  ReadQvdRecords(L, rows);
  dd.ReadingData = false;
  q.CloseStreams();
  // Both passes start once the rows are in, so that nothing waits for them.
  dd.CalculateLength();
  dd.CountValues();
}
void TQvDocument::ReadQvdRecords(TLoad& L, std::int64_t Records) {
  TQvdFile& q = *L.Table.QVD;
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
  L.Table.DD->SetRawBlock(std::move(block), Records);
}

void TQvDocument::LoadQvx(TLoad& L) {
  TQVXFile& x = *L.Table.QVX;
  TQvdFile& q = *L.Table.QVD;
  TDatArray& dd = *L.Table.DD;
  FUpdateFrequency = 5000;
  x.FileName = L.FileName;
  Step("Reading Header");
  x.ReadHeader();
  CheckCancel();
  L.XML = x.XmlHeader();
  L.TableName = x.TableName;

  q.SetNumberOfFields(0);
  q.SetNumberOfFields(x.NumberOfFields());
  // Each field keeps the QVX field's number format, which a QVD save
  // carries into its field header.
  for (std::int32_t i = 0; i < x.NumberOfFields(); ++i) {
    const TQwField& from = x.Fields[static_cast<std::size_t>(i)];
    TQvdField& f = q.Fields[static_cast<std::size_t>(i)];
    f.FieldName = from.FieldName;
    f.FTypeName = QvxFieldAttrTypeName(from.FType);
    // The two headers know the same ten format types in the same order.
    static_assert(static_cast<int>(TqvFieldAttrType::qvFAT_INTERVAL) ==
                  static_cast<int>(TqvdFieldAttrType::qvdFAT_INTERVAL));
    f.FType = static_cast<TqvdFieldAttrType>(from.FType);
    f.nDec = from.nDec;
    f.UseThou = from.UseThou;
    f.Fmt = from.Fmt;
    f.Dec = from.Dec;
    f.Thou = from.Thou;
    f.IsDate = from.FType == TqvFieldAttrType::qvFAT_DATE ||
               from.FType == TqvFieldAttrType::qvFAT_TIME ||
               from.FType == TqvFieldAttrType::qvFAT_TIMESTAMP;
  }

  FStatusInfo.Max = 10000;
  dd.SetRowCount(0);
  // Every row of a QVX document lives in the per-row store.
  q.SetRecordByteSize(0);

  Step("Reading Data");
  dd.SetQVD(&q);
  ReadQvxRecords(L);

  x.CloseStreams();
  for (std::int32_t i = 0; i < q.NumberOfFields(); ++i) q.TagFieldByValues(i);
  // The longest texts too, as for a QVD: Fit to content sizes a QVX
  // document's columns by their values, not by their names alone.
  dd.CalculateLength();
  dd.CountValues();
  FStatusInfo.Max = FStatusInfo.Position = FRecords;
}

void TQvDocument::LoadCsv(TLoad& L) {
  TQvdFile& q = *L.Table.QVD;
  TDatArray& dd = *L.Table.DD;
  Step("Reading Data");
  const std::int64_t size = FileSizeOf(L.FileName);
  FStatusInfo.Max = size;
  ShowProgress();
  // Cancel is asked at every report; the reader reports every few MB.
  TCsvTable t = ReadCsvTable(L.FileName, FCsvOptions, q, L.Partial ? FRecordsToLoad : -1,
                             [this](std::int64_t Done, std::int64_t Total) {
                               CheckCancel();
                               FStatusInfo.Max = Total;
                               FStatusInfo.Position = Done;
                               FEvents->ShowBar(Total, Done);
                               ShowProgress(true);
                             });
  CheckCancel();
  L.TableName = q.TableName;
  L.RowsLeftOut = t.RowsLeftOut;
  dd.SetQVD(&q);
  dd.SetRawBlock(std::move(t.Records), t.Rows);
  FRecords = t.Rows;
  FStatusInfo.Max = FStatusInfo.Position = size;
  ShowProgress(true);
  dd.CalculateLength();
  dd.CountValues();
}

void TQvDocument::ReadQvxRecords(TLoad& L) {
  TQVXFile& x = *L.Table.QVX;
  TQvdFile& q = *L.Table.QVD;
  TTrValues rec(static_cast<std::size_t>(x.NumberOfFields()));
  const auto n = static_cast<std::int32_t>(rec.size());
  // A partial load reads while at most FRecordsToLoad records are in: 1001.
  for (;;) {
    if (L.Partial && FRecords > FRecordsToLoad) {
      // Whether the file goes on decides the question a later save asks.
      L.RowsLeftOut = x.ReadRecord(rec);
      break;
    }
    if (!x.ReadRecord(rec)) break;
    // A NULL and an empty text both become a NULL cell; a value with a
    // number keeps it beside its text.
    for (std::int32_t i = 0; i < n; ++i)
      q.AssignFieldValueDual(i, rec[static_cast<std::size_t>(i)].StrValue,
                             x.Fields[static_cast<std::size_t>(i)].ValueNumber);
    L.Table.DD->SetData(x.CurrentRecordNo() - 1, q.Indexes);
    CountQvxRecord(L);
  }
}

void TQvDocument::CountQvxRecord(TLoad& L) {
  ++FRecords;
  if ((FRecords & 1023) == 0) CheckCancel();
  if (FRecords % FUpdateFrequency == 0) {
    FStatusInfo.Position = L.Table.QVX->SourceFilePosition();
    ShowProgress(true);
  }
}

}  // namespace vyro

namespace vyro {

// ------------------------------------------------------------------ the grid's operations

const std::string& TQvDocument::FieldName(std::int32_t Col) const {
  return FTable.DD->FP().at(static_cast<std::size_t>(Col))->FieldName;
}

std::string TQvDocument::DisplayText(std::int64_t Row, std::int32_t Col) const {
  return FNumbersInFieldFormat ? FTable.DD->FormattedCellText(Row, Col)
                               : FTable.DD->GetCellValue(Row, Col);
}

std::string TQvDocument::SymbolDisplayText(std::int32_t Col, std::uint32_t Symbol) const {
  return FNumbersInFieldFormat ? FTable.DD->FormattedSymbolText(Col, Symbol)
                               : std::string(FTable.DD->SymbolText(Col, Symbol));
}

std::string TQvDocument::CellMetaData(std::int64_t Row, std::int32_t Col) const {
  return FTable.DD->GetMetaData(Row, Col, FNumbersInFieldFormat);
}

TCellKind TQvDocument::CellKind(std::int64_t Row, std::int32_t Col) const {
  const TQvdField& f = *FTable.DD->FP().at(static_cast<std::size_t>(Col));
  if (f.IsDate) return TCellKind::Date;
  switch (static_cast<TQvdSymbolType>(f.FFieldType)) {
    case TQvdSymbolType::Int:
    case TQvdSymbolType::Double:
    case TQvdSymbolType::DualInt:
    case TQvdSymbolType::DualDouble:
      return TCellKind::Number;
    default:
      break;
  }
  // A text field still lines up the texts that read as numbers, as a grid
  // with automatic numeric alignment would.
  double d = 0;
  const std::string text = FTable.DD->GetCellValue(Row, Col);
  return !text.empty() && TryStrToFloat(text, d) ? TCellKind::Number : TCellKind::Text;
}

}  // namespace vyro
