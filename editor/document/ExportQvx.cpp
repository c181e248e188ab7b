// A document saved as QVX with types: each field's storage is chosen from
// the values its rows hold (TQvxStorageChooser) and its display format is
// the field's number format, so that Qlik reads numbers as numbers and
// dates as dates, while every cell reads back as the text it has here.
#include <algorithm>

#include "ExportSink.h"
#include "ExportValues.h"
#include "QvxLib.h"

namespace vyro {

namespace {

class TQvxSink final : public TExportSink {
 public:
  explicit TQvxSink(const TExportSource& S) : FS(S) {
    const TFP& fp = S.DD->FP();
    const std::size_t n = S.Names.size();
    FColumns = ScanColumns(*S.DD, S.RowCount);
    FForms.resize(n);
    FW.FileName = S.FileName;
    FW.TableName = S.TableName;
    FW.BackupStamp = S.BackupStamp;
    FW.SetNumberOfFields(static_cast<std::int32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const TQvdField& src = *fp[i];
      TQwField& f = FW.Fields[i];
      f.FieldName = S.Names[i];
      // The two enumerations name the same number format types in the same
      // order.
      f.FType = static_cast<TqvFieldAttrType>(src.FType);
      f.nDec = src.nDec;
      f.UseThou = src.UseThou;
      f.Fmt = src.Fmt;
      f.Dec = src.Dec;
      f.Thou = src.Thou;
      const TColumnValues& v = FColumns[i];
      std::vector<TQvxValueForm>& forms = FForms[i];
      forms.assign(v.Used.size(), TQvxValueForm::Text);
      TQvxStorageChooser chooser;
      if (v.Null) chooser.Add(TQvxValueForm::Null, {}, 0);
      for (std::size_t j = 0; j < v.Used.size(); ++j) {
        if (!v.Used[j]) continue;
        const std::string_view text = src.Values.data.Text(j);
        forms[j] = QvxValueFormOf(f.FType, text, v.NumberOf(static_cast<std::uint32_t>(j)));
        chooser.Add(forms[j], text, v.Number[j]);
      }
      chooser.Apply(f);
    }
    FW.WriteHeader();
  }

  void WriteRow(const TDataRecord& D) override {
    const std::size_t n = FS.Names.size();
    for (std::size_t i = 0; i < n; ++i) Put(i, i < D.size() ? D[i] : kQvdNull);
    FW.WriteRecord();
  }

  void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) override {
    const std::size_t n = FS.Names.size();
    if (n == 0) {
      for (std::int64_t r = 0; r < Count; ++r) FW.WriteRecord();
      return;
    }
    constexpr std::int64_t kBatch = 4096;
    for (std::int64_t r = First; r < First + Count; r += kBatch) {
      const std::int64_t k = std::min(kBatch, First + Count - r);
      FIds.resize(static_cast<std::size_t>(k) * n);
      DD.GetRows(r, k, FIds.data());
      for (std::size_t c = 0; c < FIds.size(); c += n) {
        for (std::size_t i = 0; i < n; ++i) Put(i, FIds[c + i]);
        FW.WriteRecord();
      }
    }
  }

  void Close() override { FW.FinishWriting(); }

 private:
  void Put(std::size_t i, std::uint32_t Id) {
    const auto no = static_cast<std::int32_t>(i);
    const std::vector<TQvxValueForm>& forms = FForms[i];
    if (Id >= forms.size()) {
      FW.AssignFieldTyped(no, TQvxValueForm::Null, {}, 0);
      return;
    }
    FW.AssignFieldTyped(no, forms[Id], FS.DD->SymbolText(no, Id), FColumns[i].Number[Id]);
  }

  const TExportSource& FS;
  std::vector<TColumnValues> FColumns;
  std::vector<std::vector<TQvxValueForm>> FForms;  // per column and used entry
  std::vector<std::uint32_t> FIds;
  TQVXFile FW;
};

}  // namespace

std::unique_ptr<TExportSink> OpenQvxExport(const TExportSource& S) {
  return std::make_unique<TQvxSink>(S);
}

}  // namespace vyro
