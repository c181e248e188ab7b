#include "QVDLib.h"

#include "KelFileWriter.h"
#include "keltools.h"

namespace vyro {

TQvdFile::TQvdFile() = default;
TQvdFile::~TQvdFile() {
  CloseStreams();
  DeleteWorkFiles();
  SetNumberOfFields(0);
}

void TQvdFile::SetFileName(const std::string& Value) { FFileName = Value; }
void TQvdFile::SetNumberOfFields(std::int32_t n) {
  Fields.resize(static_cast<std::size_t>(n));
  Indexes.resize(static_cast<std::size_t>(n));
  FNumberOfFields = n;
}
void TQvdFile::SetRecordByteSize(std::int64_t v) { FRecordByteSize = v; }
std::string TQvdFile::XmlHeader() { return {}; }
void TQvdFile::SetXmlHeader(const std::string&) {}
void TQvdFile::ReadHeader() {}
std::string TQvdFile::FieldHeaderText(std::int32_t) { return {}; }
std::int32_t TQvdFile::GetEndOfData() const { return 0; }
void TQvdFile::CloseStreams() {}
void TQvdFile::DeleteWorkFiles() {}
bool TQvdFile::ReadValuesVYRO(const TCallBackProc&) { return true; }
bool TQvdFile::ReadValues() { return true; }
bool TQvdFile::ReadPointers() { return true; }
std::string TQvdFile::ReadValue(std::int64_t) { return {}; }
bool TQvdFile::ReadRecords(TCArray&, std::int64_t, const TCallBackProc&) { return true; }
bool TQvdFile::ReadRecord(TTrValues&) { return false; }
bool TQvdFile::ReadBuffer(TCArray&) { return false; }
bool TQvdFile::ReadRecordLess(TTrValues&) { return false; }

}  // namespace vyro
