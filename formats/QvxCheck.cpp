/*
 * Verifies a QVX file by reading it through TQVXFile: header first, then each record, then the
 * bytes after the end mark. The first fault found is the result; file access errors pass through
 * as exceptions.
 */
#include "QvxCheck.h"

#include "FileSys.h"
#include "HeaderStructure.h"
#include "KelFileReader.h"
#include "QvxLib.h"

namespace vyro {

std::vector<TQvdProblem> CheckQvxFile(const std::string& FileName) {
  // ReadHeader returns quietly for a missing file, which would then look like an empty, sound
  // table.
  if (!fs::Exists(FileName)) throw EFileReader("File open error: " + FileName);
  TQVXFile q;
  q.FileName = FileName;
  try {
    q.ReadHeader();
  } catch (const EHeaderFault& e) {
    return {{e.Position, e.what()}};
  } catch (const EFileReader&) {
    throw;
  } catch (const std::exception& e) {
    return {{0, e.what()}};
  }
  TTrValues record(q.Fields.size());
  std::int64_t start = q.SourceFileOffset();
  try {
    while (q.ReadRecord(record)) start = q.SourceFileOffset();
  } catch (const EFileReader&) {
    throw;
  } catch (const std::exception& e) {
    return {{start, e.what()}};
  }
  // The end mark closes the file: bytes after it are no part of the table.
  const std::int64_t size = fs::SizeOf(FileName);
  // With start 990 and size 1000, the mark ends at 991 and 9 bytes follow it.
  const std::int64_t end = start + (q.UsesSeparatorByte ? 1 : 0);
  if (q.UsesSeparatorByte && end < size)
    return {{end, "Damaged QVX file: " + std::to_string(size - end) +
                      " bytes follow the end mark after record " +
                      std::to_string(q.CurrentRecordNo() - 1)}};
  return {};
}

}  // namespace vyro
