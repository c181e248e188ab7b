// Tab-delimited text, XML and SQL insert statements, all through the
// buffered text writer in UTF-8 without a byte-order mark, CR LF line ends.
#include <stdexcept>

#include "ExportSink.h"
#include "KelFileWriter.h"

namespace vyro {

namespace {

// One leading "[" and one trailing "]" go; nothing else changes.
std::string Unbracket(std::string Name) {
  if (!Name.empty() && Name.front() == '[') Name.erase(0, 1);
  if (!Name.empty() && Name.back() == ']') Name.pop_back();
  return Name;
}

void AppendXmlEscaped(std::string& out, const std::string& t) {
  for (char c : t) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// Every value is a quoted literal whatever it holds, so no cell text can end
// the statement early.
void AppendSqlLiteral(std::string& out, const std::string& t) {
  out += '\'';
  for (char c : t) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

class TTextSink final : public TExportSink {
 public:
  TTextSink(const TExportSource& S, TSaveFormat Format)
      : FS(S), FFormat(Format), FFile(S.FileName) {
    FW = std::make_unique<TKelFileWriter>(FFile.TempName(), false, TKelFileEncoding::ftUTF8);
    FW->SetQuote("\"");
    FW->SetDelimiter("\t");
    FW->SetNewLine("\r\n");
    const std::size_t n = S.Names.size();
    if (FFormat == TSaveFormat::Text) {
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n)
          FW->WriteQD(S.Names[i]);
        else
          FW->WriteQLine(S.Names[i]);
      }
      if (n == 0) FW->WriteLine();
    } else if (FFormat == TSaveFormat::Xml) {
      for (const std::string& name : S.Names) FElements.push_back(Unbracket(name));
      FW->WriteLine("<TableTag>");
    }
  }

  void WriteRow(const TDataRecord& D) override {
    const auto n = static_cast<std::int32_t>(FS.Names.size());
    switch (FFormat) {
      case TSaveFormat::Text:
        for (std::int32_t i = 0; i < n; ++i) {
          const std::string t = FS.NumbersInFieldFormat ? FS.DD->FormattedCellTextD(D, i)
                                                        : FS.DD->GetCellValueD(D, i);
          if (i + 1 < n)
            FW->WriteQD(t);
          else
            FW->WriteQLine(t);
        }
        if (n == 0) FW->WriteLine();
        break;
      case TSaveFormat::Xml: {
        FLine.assign("<Row>");
        for (std::int32_t i = 0; i < n; ++i) {
          const std::string t = FS.DD->GetCellValueD(D, i);
          const std::string& name = FElements[static_cast<std::size_t>(i)];
          FLine += '<';
          FLine += name;
          if (t.empty()) {
            FLine += "/>";
            continue;
          }
          FLine += '>';
          AppendXmlEscaped(FLine, t);
          FLine += "</";
          FLine += name;
          FLine += '>';
        }
        FLine += "</Row>";
        FW->WriteLine(FLine);
        break;
      }
      default: {
        if (FInsertString.empty()) {
          FInsertString = "Insert into " + FS.TableName + "\r\n (";
          for (std::int32_t i = 0; i < n; ++i) {
            if (i > 0) FInsertString += ',';
            FInsertString += Unbracket(FS.Names[static_cast<std::size_t>(i)]);
          }
          FInsertString += ")\r\n Values \r\n (";
        }
        FLine = FInsertString;
        for (std::int32_t i = 0; i < n; ++i) {
          if (i > 0) FLine += ',';
          const std::string t = FS.DD->GetCellValueD(D, i);
          if (t.empty())
            FLine += "Null";
          else
            AppendSqlLiteral(FLine, t);
        }
        FLine += ");";
        FW->WriteLine(FLine);
        break;
      }
    }
  }

  void Close() override {
    if (FFormat == TSaveFormat::Xml) FW->WriteLine("</TableTag>");
    FW->Close();
    FW.reset();
    FFile.Commit();
  }

 private:
  const TExportSource& FS;
  TSaveFormat FFormat;
  TReplacementFile FFile;
  std::unique_ptr<TKelFileWriter> FW;
  std::vector<std::string> FElements;
  std::string FInsertString;
  std::string FLine;
};

}  // namespace

std::unique_ptr<TExportSink> OpenTextExport(const TExportSource& S, TSaveFormat Format) {
  return std::make_unique<TTextSink>(S, Format);
}

}  // namespace vyro
