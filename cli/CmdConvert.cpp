// vyro-cli convert IN OUT [--backup]: loads IN as a document and saves it as
// OUT, the format chosen by OUT's extension exactly as the editor's save does.
#include <iostream>
#include <stdexcept>

#include "Command.h"
#include "QvDocument.h"

namespace {

// A refusal that the editor shows in a message box ends the command with
// that text.
struct ConvertEvents : vyro::TDocumentEvents {
  std::string error;
  void ShowError(const std::string& Text) override { error = Text; }
};

int Run(const vyro::cli::CommandArgs& args) {
  using namespace vyro;
  std::vector<std::string> files;
  bool backup = false;
  for (const std::string& a : args) {
    if (a == "--backup")
      backup = true;
    else
      files.push_back(a);
  }
  if (files.size() != 2) throw std::runtime_error("usage: vyro-cli convert IN OUT [--backup]");

  ConvertEvents events;
  TQvDocument doc(&events);
  doc.SetFilename(files[0]);
  doc.LoadData(files[0]);
  doc.MakeBackup = backup;
  if (!doc.SaveToFile(files[1]))
    throw std::runtime_error(events.error.empty() ? "Nothing was written" : events.error);
  std::cout << "Converted " << doc.DD().RowCount() << " records of " << doc.DD().FP().size()
            << " fields to " << files[1] << "\n";
  return 0;
}

const vyro::cli::Registrar reg("convert",
                               "IN OUT [--backup]   (OUT: .qvd .qvx .txt .xml .sql .xls .xlsx)",
                               &Run);

}  // namespace
