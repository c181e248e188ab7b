// vyro-cli convert IN OUT [--to FORMAT] [--backup] [--compression zstd|none]:
// loads IN as a document and saves it as OUT. The format is OUT's extension, as in the editor's
// save, or FORMAT. Unlike the editor, whose Save As always gives a known
// extension, a script may name anything: a name whose extension names no
// format is refused rather than written as a QVD under a misleading name.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "Command.h"
#include "ExportSink.h"
#include "FileSys.h"
#include "QvDocument.h"
#include "keltools.h"

namespace {

// A refusal that the editor shows in a message box ends the command with
// that text.
struct ConvertEvents : vyro::TDocumentEvents {
  std::string error;
  void ShowError(const std::string& Text) override { error = Text; }
};

const char kUsage[] = "IN OUT [--to FORMAT] [--backup] [--compression zstd|none] [CSV options]";

std::string FormatList() {
  std::string list;
  for (const std::string& e : vyro::WrittenFormatExtensions())
    list += (list.empty() ? "" : " ") + e;
  return list;
}

// Exit code 2: the command line asks for something that cannot be done;
// nothing was read or written.
int Refuse(const std::string& Text) {
  std::cerr << "vyro-cli convert: " << Text << "\n";
  return 2;
}

bool IsTextFormat(const std::string& Ext) {
  using vyro::TSaveFormat;
  const TSaveFormat f = vyro::SaveFormatOf("x" + Ext);
  return f == TSaveFormat::Text || f == TSaveFormat::Xml || f == TSaveFormat::Sql ||
         f == TSaveFormat::Csv || f == TSaveFormat::Tsv || f == TSaveFormat::JsonLines;
}

// Standard output gets a complete file or nothing: the save writes a
// temporary file as it writes any target, which is then copied out.
void CopyToStdout(const std::string& Path) {
  vyro::fs::File in(Path, vyro::fs::OpenMode::Read);
  std::vector<char> buf(1 << 16);
  while (const std::size_t got = in.Read(buf.data(), buf.size()))
    std::cout.write(buf.data(), static_cast<std::streamsize>(got));
  std::cout.flush();
  if (!std::cout) throw std::runtime_error("Cannot write to standard output");
}

int Run(const vyro::cli::CommandArgs& given) {
  using namespace vyro;
  vyro::cli::CommandArgs args = given;
  const TCsvOptions csv = vyro::cli::TakeCsvOptions(args);
  std::vector<std::string> files;
  std::string to;
  bool backup = false;
  bool compress = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--backup") {
      backup = true;
    } else if (a == "--compression") {
      // Parquet's pages: ZSTD, or stored as they are for readers without it.
      if (i + 1 >= args.size() || (args[i + 1] != "zstd" && args[i + 1] != "none"))
        return Refuse("--compression takes zstd or none");
      compress = args[++i] == "zstd";
    } else if (a == "--to") {
      if (i + 1 >= args.size()) return Refuse("--to needs a format (" + FormatList() + ")");
      to = args[++i];
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Refuse(std::string("usage: vyro-cli convert ") + kUsage);
  const std::string& out = files[1];
  const bool toStdout = out == "-";

  if (!to.empty()) {
    if (to[0] != '.') to = "." + to;
    for (char& c : to) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!NamesWrittenFormat("x" + to))
      return Refuse("--to " + to.substr(1) + ": names no format Vyro writes (" + FormatList() +
                    ")");
  } else if (toStdout) {
    return Refuse(
        "-: standard output needs --to with a text format (.txt .xml .sql .csv .tsv .jsonl)");
  } else if (!NamesWrittenFormat(out)) {
    return Refuse(out + ": the extension names no format Vyro writes (" + FormatList() +
                  "); --to FORMAT chooses one");
  }
  if (toStdout && !IsTextFormat(to))
    return Refuse("-: standard output takes a text format (.txt .xml .sql .csv .tsv .jsonl), not " +
                  to);
  if (const std::string why = FormatUnavailable(to.empty() ? out : "x" + to); !why.empty())
    return Refuse(why);

  vyro::cli::RequireInputFile(files[0]);
  if (!toStdout) vyro::cli::RequireTargetFile(out);
  ConvertEvents events;
  TQvDocument doc(&events);
  doc.SetCsvOptions(csv);
  doc.SetFilename(files[0]);
  doc.LoadData(files[0]);
  doc.SetMakeBackup(backup && !toStdout);
  doc.SetSaveFormatName(to);
  doc.CompressParquet = compress;
  const std::string target =
      toStdout
          ? UniqueTempFileName("vyro-cli-" + std::to_string(fs::ThisProcess().Pid) + "-", to, true)
          : out;
  struct DropTemp {
    const std::string& path;
    bool on;
    ~DropTemp() {
      if (on) fs::Remove(path);
    }
  } dropTemp{target, toStdout};
  if (!doc.SaveToFile(target))
    throw std::runtime_error(events.error.empty() ? "Nothing was written" : events.error);
  if (toStdout) {
    CopyToStdout(target);
    std::cerr << "Converted " << doc.DD().RowCount() << " records of " << doc.DD().FP().size()
              << " fields to standard output\n";
    return 0;
  }
  std::cout << "Converted " << doc.DD().RowCount() << " records of " << doc.DD().FP().size()
            << " fields to " << out << "\n";
  return 0;
}

const vyro::cli::Registrar reg("convert",
                               "IN OUT [--to FORMAT] [--backup] [--compression zstd|none]   (OUT: "
                               ".qvd .qvx .txt .xml .sql .xls .xlsx .csv .tsv .jsonl .sqlite .db "
                               ".parquet; with --to, any name, or - for a text format; IN: a QVD, "
                               "QVX or CSV file, CSV options as for cat)",
                               &Run);

}  // namespace
