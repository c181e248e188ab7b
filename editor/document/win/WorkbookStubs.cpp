// The workbook writers of the Windows build: libgsf has no mingw-w64 build on
// Debian and the .xlsx writer's zlib is not set up for it, so .xls and .xlsx
// are refused with one clear text instead of a missing-symbol build failure or
// a half-written file. SQLite and Parquet, whose libraries are not set up
// for mingw-w64 here either, are refused the same way.
#include <cctype>

#include "ExportSink.h"

namespace vyro {

namespace {
std::string WorkbookExtension(const std::string& FileName) {
  const auto dot = FileName.find_last_of('.');
  const auto slash = FileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = FileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xls" || ext == ".xlsx" || ext == ".sqlite" || ext == ".db" || ext == ".parquet"
             ? ext
             : std::string();
}

[[noreturn]] void Refuse(const char* Ext) {
  throw ESaveError(std::string(Ext) + " is not available in the Windows build");
}
}  // namespace

std::string FormatUnavailable(const std::string& FileName) {
  const std::string ext = WorkbookExtension(FileName);
  return ext.empty() ? std::string() : ext + " is not available in the Windows build";
}

std::unique_ptr<TExportSink> OpenXlsxExport(const TExportSource&) { Refuse(".xlsx"); }
std::unique_ptr<TExportSink> OpenXlsExport(const TExportSource&) { Refuse(".xls"); }
std::unique_ptr<TExportSink> OpenSqliteExport(const TExportSource&) { Refuse(".sqlite"); }
std::unique_ptr<TExportSink> OpenParquetExport(const TExportSource&) { Refuse(".parquet"); }

}  // namespace vyro
