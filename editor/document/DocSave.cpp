// Saving a document: the format comes from the extension, the rows from the
// table model in display order, and every target is written under a
// temporary name in its own folder and renamed over the old file only when
// complete (TReplacementFile, which also keeps what the target is). An
// error anywhere releases the writer, so the next save starts afresh, and
// reaches the caller with the target's name in its text.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "ExportSink.h"
#include "FileSys.h"
#include "QvDocument.h"
#include "keltools.h"

namespace vyro {

namespace {

std::string ExtensionOf(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return UpperAscii(name.substr(dot));
}

std::string LocalStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// The text a failure shows: ours as it is, any other with the target named
// (never a temporary file's name) and the reason.
[[noreturn]] void RaiseSaveError(const std::string& FileName) {
  try {
    throw;
  } catch (const ESaveError&) {
    throw;
  } catch (const ESaveRefused&) {
    throw;
  } catch (const std::system_error& e) {
    throw ESaveError("Cannot write " + FileName + ": " + e.code().message());
  } catch (const std::exception& e) {
    throw ESaveError("Cannot write " + FileName + ": " + e.what());
  }
}

// The writer shares the document's dictionaries and borrows the raw symbol
// bytes for the length of the save; they go back whatever happens. Rows
// that come from the document in bulk are only looked through for NULLs
// (which decide the layout) and asked for again when the records are
// packed, so that no values map of four bytes per cell goes to disk and
// back.
class TQvdSink final : public TExportSink {
 public:
  TQvdSink(const TExportSource& S, const TQvdFile& Read, const TFP& FP,
           const std::string& LoadedFrom)
      : FLent(FP), FNulls(FP.size(), false) {
    try {
      Lend(S);
      KeepHeader(Read);
      FW.LineageSource = LoadedFrom;
      FW.StartWriting();
    } catch (...) {
      GiveBack();
      throw;
    }
  }
  ~TQvdSink() override { GiveBack(); }

  void WriteRow(const TDataRecord& D) override {
    if (FFrom) throw std::logic_error("a QVD save takes rows one way only");
    const std::size_t n = FLent.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t id = i < D.size() ? D[i] : kQvdNull;
      if (id == kQvdNull) FNulls[i] = true;
      FW.AssignFieldValueIndex(static_cast<std::int32_t>(i), id);
    }
    FW.WriteRecord();
    ++FRows;
  }

  void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) override {
    if ((FRows > 0 && !FFrom) || (FFrom && FFrom != &DD) || First != FRows ||
        DD.FP().size() != FLent.size())
      throw std::logic_error("a QVD save takes rows one way only");
    FFrom = &DD;
    FRows += Count;
    // Only fields whose bias cannot store a NULL yet are looked through.
    FLook.clear();
    for (std::size_t i = 0; i < FLent.size(); ++i)
      if (!FNulls[i] && FW.Fields[i].Bias != -2) FLook.push_back(static_cast<std::int32_t>(i));
    const std::size_t n = FLook.size();
    if (n == 0) return;
    constexpr std::int64_t kBatch = 4096;
    for (std::int64_t r = First; r < First + Count; r += kBatch) {
      const std::int64_t k = std::min(kBatch, First + Count - r);
      FBatch.resize(static_cast<std::size_t>(k) * n);
      DD.GetRows(r, k, FBatch.data(), &FLook);
      for (std::size_t c = 0; c < FBatch.size(); c += n)
        for (std::size_t i = 0; i < n; ++i)
          if (FBatch[c + i] == kQvdNull) FNulls[static_cast<std::size_t>(FLook[i])] = true;
    }
  }

  void Close() override {
    // A NULL the statistics did not know of still needs the bias that
    // stores it.
    for (std::size_t i = 0; i < FNulls.size(); ++i)
      if (FNulls[i]) FW.Fields[i].Bias = -2;
    FW.NoOfRecords = FRows;
    if (!FFrom) {
      FW.FinishWriting();
      return;
    }
    const TDatArray& dd = *FFrom;
    FW.FinishWritingFrom([&dd](std::int64_t First, std::size_t Count, std::uint32_t* Out) {
      dd.GetRows(First, static_cast<std::int64_t>(Count), Out);
    });
  }

 private:
  void Lend(const TExportSource& S) {
    FW.SetFileName(S.FileName);
    FW.SetWriteProgress(S.Progress);
    FW.BackupStamp = S.BackupStamp;
    FW.TableName = S.TableName;
    FW.SetNumberOfFields(static_cast<std::int32_t>(FLent.size()));
    for (std::size_t i = 0; i < FLent.size(); ++i) {
      TQvdField& s = *FLent[i];
      TQvdField& d = FW.Fields[i];
      TQvdFile::DescribeFieldAs(d, s);
      d.Bias = s.NumberOfNulls > 0 ? -2 : 0;
      d.Values.OwnsData = false;
      d.Values.data = s.Values.data;
      d.Values.FCount = s.Values.FCount;
      d.ValuesBuffer = std::move(s.ValuesBuffer);
      d.SymbolsFormed = s.SymbolsFormed;
      ++FLentCount;
    }
  }
  // What the user did not change of the file read stays: the table's
  // comment, tags and lineage, and the record layout while the table has
  // the same fields, none hidden and none added.
  void KeepHeader(const TQvdFile& Read) {
    std::size_t fromFile = 0;
    for (const TQvdField& f : Read.Fields)
      if (f.FileLayout) ++fromFile;
    bool same = fromFile == FLent.size();
    for (const TQvdField* f : FLent) same = same && f->FileLayout.has_value();
    FW.KeepHeaderOf(Read, same);
  }
  void GiveBack() {
    for (std::size_t i = 0; i < FLentCount; ++i) {
      FLent[i]->ValuesBuffer = std::move(FW.Fields[i].ValuesBuffer);
      FLent[i]->SymbolsFormed = FW.Fields[i].SymbolsFormed;
    }
    FLentCount = 0;
  }

  TFP FLent;
  std::size_t FLentCount = 0;
  std::vector<bool> FNulls;
  std::int64_t FRows = 0;
  const TDatArray* FFrom = nullptr;  // the document, when its rows came in bulk
  std::vector<std::uint32_t> FBatch;
  std::vector<std::int32_t> FLook;
  TQvdFile FW;
};

}  // namespace

// ------------------------------------------------------------------ shared helpers

TSaveFormat SaveFormatOf(const std::string& FileName) {
  const std::string ext = ExtensionOf(FileName);
  if (ext == ".TXT") return TSaveFormat::Text;
  if (ext == ".XML") return TSaveFormat::Xml;
  if (ext == ".SQL") return TSaveFormat::Sql;
  if (ext == ".QVX") return TSaveFormat::Qvx;
  if (ext == ".XLS" || ext == ".XLSX") return TSaveFormat::Excel;
  if (ext == ".CSV") return TSaveFormat::Csv;
  if (ext == ".TSV") return TSaveFormat::Tsv;
  if (ext == ".JSONL") return TSaveFormat::JsonLines;
  if (ext == ".SQLITE" || ext == ".DB") return TSaveFormat::Sqlite;
  if (ext == ".PARQUET") return TSaveFormat::Parquet;
  return TSaveFormat::Qvd;
}

bool IsXlsxName(const std::string& FileName) { return ExtensionOf(FileName) == ".XLSX"; }

const std::vector<std::string>& WrittenFormatExtensions() {
  static const std::vector<std::string> exts{".qvd",    ".qvx",  ".txt",    ".xml", ".sql",
                                             ".xls",    ".xlsx", ".csv",    ".tsv", ".jsonl",
                                             ".sqlite", ".db",   ".parquet"};
  return exts;
}

bool NamesWrittenFormat(const std::string& FileName) {
  const std::string ext = ExtensionOf(FileName);
  for (const std::string& e : WrittenFormatExtensions())
    if (UpperAscii(e) == ext) return true;
  return false;
}

void CheckSheetLimits(const TExportSource& S, std::int64_t MaxRows, std::int64_t MaxCols,
                      const std::string& Format) {
  if (S.RowCount + 1 > MaxRows)
    throw ESaveError("Cannot export " + FormatCount(S.RowCount) + " rows to " + S.FileName +
                     ": an " + Format + " sheet holds at most " + FormatCount(MaxRows) +
                     " rows, the field names included");
  const auto cols = static_cast<std::int64_t>(S.Names.size());
  if (cols > MaxCols)
    throw ESaveError("Cannot export " + FormatCount(cols) + " columns to " + S.FileName + ": an " +
                     Format + " sheet holds at most " + FormatCount(MaxCols) + " columns");
}

void CheckExcelCellLength(const std::string& Text, std::int64_t SheetRow, std::int32_t Col,
                          const char* Format) {
  if (Text.size() <= kExcelMaxCellChars) return;  // never more code units than bytes
  const std::size_t n = Utf16Length(Text);
  if (n <= kExcelMaxCellChars) return;
  const std::string where = SheetRow == 0
                                ? "The name of column " + std::to_string(Col + 1)
                                : "The cell in row " + std::to_string(SheetRow + 1) + ", column " +
                                      std::to_string(Col + 1) + " of the sheet";
  throw ESaveError(where + " has " + std::to_string(n) + " characters; an " + Format +
                   " cell holds at most " + std::to_string(kExcelMaxCellChars));
}

// ------------------------------------------------------------------ the document

bool TQvDocument::CheckFieldNames() {
  const TFP& fp = FTable.DD->FP();
  std::unordered_map<std::string, std::int32_t> uses;
  for (const TQvdField* f : fp) ++uses[f->FieldName];
  for (std::size_t i = 0; i < fp.size(); ++i) {
    const std::string& name = fp[i]->FieldName;
    // A character XML cannot hold would make a header no other reader
    // accepts; it is shown by its code, since it has no glyph.
    const std::string bad = XmlForbiddenCharacter(name);
    if (!bad.empty()) {
      FEvents->SetCurrentColumn(static_cast<std::int32_t>(i));
      FEvents->ShowError("Field: " + XmlVisibleText(name) + " contains " + bad +
                         ", which QVD and QVX file headers cannot hold. Please correct it first!");
      return false;
    }
    if (uses[name] < 2) continue;
    FEvents->SetCurrentColumn(static_cast<std::int32_t>(i));
    FEvents->ShowError("Field: " + name + " is duplicated, Please currect it first!");
    return false;
  }
  return true;
}

bool TQvDocument::SaveToFile(const std::string& FileName) {
  if (!BeginSave()) return false;
  struct End {
    TQvDocument& d;
    ~End() { d.EndSave(); }
  } end{*this};
  WriteFile(FileName);
  return true;
}

bool TQvDocument::BeginSave() {
  if (Busy()) return false;
  if (!CheckFieldNames()) return false;
  FCancel = false;
  FSavedOwnFile = false;
  FSavingData = true;
  return true;
}

void TQvDocument::EndSave() {
  if (FSavedOwnFile) {
    FSavedRevision = FRevision;
    FFileIdentity = FWrittenIdentity;
  }
  FSavedOwnFile = false;
  FSavingData = false;
  FCancel = false;
}

void TQvDocument::WriteFile(const std::string& FileName) {
  if (FileName.empty()) throw ESaveError("Cannot save: the document has no file name");
  // The statistics passes a load started must be done before their counts
  // decide the QVD layout.
  FTable.DD->WaitForStatistics();
  // A format chosen by the caller stands for the name's own extension.
  const std::string formatName = FSaveFormatName.empty() ? FileName : "x" + FSaveFormatName;
  const TSaveFormat format = SaveFormatOf(formatName);
  // The table name stands in the header of a QVD or QVX file alone; one that
  // XML cannot hold stops the save before anything is touched.
  if (format == TSaveFormat::Qvd || format == TSaveFormat::Qvx) {
    const std::string problem = XmlNameProblem(
        "Table name", FTableName, format == TSaveFormat::Qvd ? "a QVD header" : "a QVX header");
    if (!problem.empty()) throw ESaveError("Cannot write " + FileName + ": " + problem);
  }

  // What is under the name decides before anything is written: a read-only
  // file, or a FIFO, socket or device that a save would turn into a file,
  // is refused.
  RefuseUnwritableTarget(FileName);

  TExportSource src;
  src.FileName = FileName;
  src.TableName = FTableName;
  src.DD = FTable.DD.get();
  for (const TQvdField* f : FTable.DD->FP()) src.Names.push_back(f->FieldName);
  src.RowCount = FTable.DD->RowCount();
  src.NumbersInFieldFormat = FNumbersInFieldFormat;
  src.Compress = CompressParquet;
  src.RowGroupRows = std::max<std::int64_t>(1, ParquetRowGroupRows);
  // A new table's blank rows below the last one the user filled are room to
  // type in, not records.
  if (FNewTable) {
    const std::int32_t cols = FTable.DD->FieldsCount();
    auto blank = [&](std::int64_t r) {
      for (std::int32_t c = 0; c < cols; ++c)
        if (FTable.DD->GetCellID(r, c) != kQvdNull) return false;
      return true;
    };
    while (src.RowCount > 0 && blank(src.RowCount - 1)) --src.RowCount;
  }
  src.Progress = LibraryProgress();
  // The old file is kept when the new one is complete, as a second name of
  // it: the target's own name never goes without a whole file.
  if (FMakeBackup) src.BackupStamp = FBackupStamp ? FBackupStamp() : LocalStamp();

  struct OpenFlag {
    bool& flag;
    ~OpenFlag() { flag = false; }
  } openFlag{FExportFileOpen};
  FExportFileOpen = true;
  std::unique_ptr<TExportSink> sink;
  try {
    if (IsFileInUse(FileName)) throw ESaveError("File Is In Use:" + FileName);
    switch (format) {
      case TSaveFormat::Qvx:
        sink = OpenQvxExport(src);
        break;
      case TSaveFormat::Qvd:
        sink = std::make_unique<TQvdSink>(src, *FTable.DD->QVD(), FTable.DD->FP(), FLoadedFrom);
        break;
      case TSaveFormat::Excel:
        sink = IsXlsxName(formatName) ? OpenXlsxExport(src) : OpenXlsExport(src);
        break;
      case TSaveFormat::Csv:
        sink = OpenDelimitedExport(src, ',');
        break;
      case TSaveFormat::Tsv:
        sink = OpenDelimitedExport(src, '\t');
        break;
      case TSaveFormat::JsonLines:
        sink = OpenJsonLinesExport(src);
        break;
      case TSaveFormat::Sqlite:
        sink = OpenSqliteExport(src);
        break;
      case TSaveFormat::Parquet:
        sink = OpenParquetExport(src);
        break;
      default:
        sink = OpenTextExport(src, format);
        break;
    }

    FRecords = 0;
    FTimeStart = FClock();
    FStatusInfo.Position = 0;
    Step("Writing File: " + FileName);
    const std::int64_t rows = src.RowCount;
    FStatusInfo.Max = rows;
    FUpdateFrequency = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(std::min<double>(std::round(rows / 10.0), 0x7FFFFFFF)));
    // In runs that end where progress is shown, so that it is shown and
    // Cancel is looked at after the same rows as ever.
    for (std::int64_t r = 0; r < rows;) {
      const std::int64_t run =
          std::min<std::int64_t>({rows - r, FUpdateFrequency - FRecords % FUpdateFrequency, 65536});
      sink->WriteRows(*FTable.DD, r, run);
      r += run;
      FRecords += run;
      if (FRecords % FUpdateFrequency == 0) {
        CheckCancel();
        ShowProgress();
      }
    }
    CheckCancel();
    sink->Close();
    sink.reset();
  } catch (...) {
    // Releasing the unclosed writer drops its work files; the target was
    // not touched.
    sink.reset();
    try {
      throw;
    } catch (const ECancelled&) {
      throw;
    } catch (...) {
      RaiseSaveError(FileName);
    }
  }
  FWrittenIdentity = fs::IdentityOf(FileName);
  Step("Done Writing File: " + FileName);
  ShowProgress();
  // The document's own file now holds what is on screen; EndSave, on the
  // owner's thread, marks the work saved.
  FSavedOwnFile = FileName == FFileName;
}

}  // namespace vyro
