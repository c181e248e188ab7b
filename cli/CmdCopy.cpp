// vyro-cli copy IN OUT: reads a QVD whole and writes it again through
// the writer, the way a document is saved, so that round trips can be
// checked from scripts.
#include <iostream>
#include <stdexcept>

#include "Command.h"
#include "QVDLib.h"
#include "QvdBits.h"
#include "QvxCommands.h"
#include "keltools.h"

namespace {

int Run(const vyro::cli::CommandArgs& args) {
  using namespace vyro;
  if (!args.empty() && TableFileKindOf(args[0]) == TTableFileKind::Qvx)
    return cli::QvxCopyCommand(args);
  // OUT must read back as what is written into it.
  if (args.size() != 2 || TableFileKindOf(args[1]) != TTableFileKind::Qvd)
    throw std::runtime_error("usage: vyro-cli copy IN.qvd OUT.qvd");
  vyro::cli::RequireTableFile(args[0], "copy");
  vyro::cli::RequireTargetFile(args[1]);

  TQvdFile in;
  in.SetFileName(args[0]);
  in.ReadHeader();
  in.ReadValuesVYRO([](const std::string&, std::int32_t, std::int32_t) {});
  const std::int64_t records = in.NoOfRecords;
  const auto recSize = static_cast<std::size_t>(in.RecordByteSize());
  // Sized from what the file can back, never from the header alone.
  TCArray raw(static_cast<std::size_t>(in.IndexTableBytes(records)));
  if (records > 0)
    in.ReadRecords(raw, records, [](const std::string&, std::int32_t, std::int32_t) {});

  const auto nf = static_cast<std::size_t>(in.NumberOfFields());
  TQvdFile out;
  out.SetFileName(args[1]);
  out.TableName = in.TableName;
  out.SetNumberOfFields(in.NumberOfFields());
  // A field gets Bias -2 only when it has NULL cells, as a save does.
  std::vector<bool> hasNull(nf, false);
  for (std::int64_t r = 0; r < records; ++r) {
    const std::uint8_t* rec = raw.data() + static_cast<std::size_t>(r) * recSize;
    for (std::size_t i = 0; i < nf; ++i) {
      const TQvdField& f = in.Fields[i];
      if (!hasNull[i] && QvdSymbolIndex(QvdExtractBits(rec, recSize, f.BitOffset, f.BitWidth),
                                        f.Bias, f.Values.Count()) < 0)
        hasNull[i] = true;
    }
  }
  for (std::size_t i = 0; i < nf; ++i) {
    TQvdField& s = in.Fields[i];
    TQvdField& d = out.Fields[i];
    TQvdFile::DescribeFieldAs(d, s);
    d.ValuesBuffer = std::move(s.ValuesBuffer);
    d.SymbolsFormed = s.SymbolsFormed;
    d.Values.OwnsData = false;
    d.Values.data = s.Values.data;
    d.Values.FCount = s.Values.FCount;
    d.Bias = hasNull[i] ? -2 : 0;
  }

  out.KeepHeaderOf(in, true);
  out.StartWriting();
  for (std::int64_t r = 0; r < records; ++r) {
    const std::uint8_t* rec = raw.data() + static_cast<std::size_t>(r) * recSize;
    for (std::size_t i = 0; i < nf; ++i) {
      const TQvdField& f = in.Fields[i];
      const std::int64_t idx = QvdSymbolIndex(QvdExtractBits(rec, recSize, f.BitOffset, f.BitWidth),
                                              f.Bias, f.Values.Count());
      out.AssignFieldValueIndex(static_cast<std::int32_t>(i),
                                idx < 0 ? kQvdNull : static_cast<std::uint32_t>(idx));
    }
    out.WriteRecord();
  }
  out.NoOfRecords = records;
  out.FinishWriting();
  std::cout << "Copied " << records << " records of " << nf << " fields to " << args[1] << "\n";
  return 0;
}

vyro::cli::Registrar reg("copy", "IN.qvd OUT.qvd | IN.qvx OUT.qvx", &Run);

}  // namespace
