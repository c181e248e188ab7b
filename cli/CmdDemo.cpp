// vyro-cli demo OUT.qvd: writes the bundled demo table with our own writer,
// so that the repository ships no file made by anyone else. The table shows
// the kinds a Qlik developer meets: texts beyond ASCII, integers, money as
// dual values, dates as dual values and NULLs.
#include <iostream>
#include <optional>
#include <stdexcept>

#include "Command.h"
#include "QVDLib.h"
#include "keltools.h"

namespace {

using vyro::TQvdField;
using vyro::TQvdFile;

using Cell = std::optional<std::string>;
const std::nullopt_t null = std::nullopt;

struct Row {
  const char* id;
  const char* customer;
  const char* city;
  const char* qty;
  const char* amount;
  const char* ordered;
  Cell shipped;
  Cell note;
};

const Row kRows[] = {
    {"10001", "Müller & Söhne GmbH", "München", "12", "1249.50", "2024-01-08", "2024-01-10",
     "Express"},
    {"10002", "Ørsted Energi A/S", "København", "3", "89.90", "2024-01-09", "2024-01-15", null},
    {"10003", "Café Lumière", "Paris", "40", "2310.00", "2024-01-15", null, "Awaiting stock"},
    {"10004", "Łódź Trading Sp. z o.o.", "Łódź", "7", "455.25", "2024-02-01", "2024-02-02", null},
    {"10005", "東京商事株式会社", "東京", "150", "12875.00", "2024-02-14", "2024-02-20",
     "Sea freight"},
    {"10006", "Αθηνά Imports", "Αθήνα", "1", "19.99", "2024-02-29", "2024-03-04", null},
    {"10007", "Señora Núñez S.L.", "Sevilla", "25", "-120.00", "2024-03-11", "2024-03-12",
     "Credit note"},
    {"10008", "Müller & Söhne GmbH", "München", "5", "520.75", "2024-03-18", null, null},
    {"10009", "Café Lumière", "Lyon", "18", "1044.00", "2024-04-02", "2024-04-05",
     "Gift wrap: «oui»"},
    {"10010", "Ørsted Energi A/S", "Aarhus", "60", "3999.40", "2024-04-30", "2024-05-03", null},
    {"10011", "Straße 1 Öl AG", "Zürich", "9", "2147483647.00", "2024-05-21", null, "Big order"},
    {"10012", "東京商事株式会社", "大阪", "2", "0.01", "2024-06-03", "2024-06-04", null},
};

enum Col { kId, kCustomer, kCity, kQty, kAmount, kOrdered, kShipped, kNote, kCols };

void Describe(TQvdFile& w) {
  const char* names[kCols] = {"OrderID", "Customer",  "City",        "Quantity",
                              "Amount",  "OrderDate", "ShippedDate", "Note"};
  w.TableName = "Orders";
  w.SetNumberOfFields(kCols);
  for (int i = 0; i < kCols; ++i) {
    TQvdField& f = w.Fields[static_cast<std::size_t>(i)];
    f.FieldName = names[i];
    f.ValFieldType = vyro::TKelFieldType::kftString;
    f.FTypeName = "ASCII";
  }
  // The editor's encoder picks each new symbol's kind from these flags.
  for (Col c : {kId, kQty}) {
    TQvdField& f = w.Fields[c];
    f.Has32bitInteger = true;
    f.ValFieldType = vyro::TKelFieldType::kftFloat;
    f.FTypeName = "INTEGER";
  }
  TQvdField& amount = w.Fields[kAmount];
  amount.HasDoublePlusString = true;
  amount.FTypeName = "MONEY";
  amount.nDec = 2;
  amount.UseThou = 1;
  amount.Fmt = "#,##0.00";
  amount.Dec = ".";
  amount.Thou = ",";
  for (Col c : {kOrdered, kShipped}) {
    TQvdField& f = w.Fields[c];
    f.HasDoublePlusString = true;
    f.IsDate = true;
    f.FTypeName = "DATE";
    f.Fmt = "YYYY-MM-DD";
  }
}

void Put(TQvdFile& w, Col c, const Cell& v) {
  TQvdField& f = w.Fields[c];
  if (!v) {
    f.Bias = -2;
    w.AssignFieldValueIndex(c, vyro::kQvdNull);
  } else if (c == kCustomer || c == kCity || c == kNote) {
    w.AssignFieldValueString(c, *v);
  } else {
    w.EditFieldValue(c, f.Values.Count() == 0 ? -2 : -1, *v);
  }
}

int Run(const vyro::cli::CommandArgs& args) {
  if (args.size() != 1) throw std::runtime_error("usage: vyro-cli demo OUT.qvd");
  // Numbers and dates in the table are written with "." and ":".
  vyro::SetFormatSettings(vyro::EnglishFormatSettings());
  TQvdFile w;
  w.SetFileName(args[0]);
  Describe(w);
  // A fixed creation time keeps the demo file the same from build to build.
  w.CreateUtcTime = vyro::EncodeDateTime({2024, 6, 30, 12, 0, 0, 0});
  w.StartWriting();
  for (const Row& r : kRows) {
    Put(w, kId, r.id);
    Put(w, kCustomer, r.customer);
    Put(w, kCity, r.city);
    Put(w, kQty, r.qty);
    Put(w, kAmount, r.amount);
    Put(w, kOrdered, r.ordered);
    Put(w, kShipped, r.shipped);
    Put(w, kNote, r.note);
    w.WriteRecord();
  }
  w.NoOfRecords = static_cast<std::int64_t>(std::size(kRows));
  w.FinishWriting();
  std::cout << "Wrote " << w.NoOfRecords << " records to " << args[0] << "\n";
  return 0;
}

vyro::cli::Registrar reg("demo", "OUT.qvd", &Run);

}  // namespace
