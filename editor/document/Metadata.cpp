#include "Metadata.h"

#include <cmath>
#include <cstdio>

#include "keltools.h"

namespace vyro {

namespace {

void Remove(std::string& s, const std::string& what) {
  const auto p = s.find(what);
  if (p != std::string::npos) s.erase(p, what.size());
}

}  // namespace

std::string CutToLength(const std::string& Text, std::size_t n) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < Text.size()) {
    const auto c = static_cast<unsigned char>(Text[i]);
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::size_t u = len == 4 ? 2 : 1;
    if (units + u > n) break;
    units += u;
    i += std::min(len, Text.size() - i);
  }
  return Text.substr(0, i);
}

std::string FormatGroupedOrBlank(std::int64_t Value) {
  return Value == 0 ? std::string() : FormatCount(Value);
}

std::string TotalRowsText(std::int64_t RecordsCount) {
  return "Total rows:  " + FormatCount(RecordsCount);
}

std::string FormatPercent(double Value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", Value);
  const std::string s = buf;
  const auto dot = s.find('.');
  return GroupThousands(s.substr(0, dot)) + FormatSettings().DecimalSeparator + s.substr(dot + 1) +
         "% ";
}

std::vector<TMetadataEntry> MetadataHeaderList(const std::string& XML) {
  std::vector<TMetadataEntry> list;
  auto add = [&](const std::string& key, const std::string& value) {
    if (!value.empty()) list.push_back({key, CutToLength(value, 255)});
  };
  for (const char* key :
       {"QvBuildNo", "CreatorDoc", "CreateUtcTime", "SourceCreateUtcTime", "SourceFileUtcTime",
        "SourceFileSize", "StaleUtcTime", "TableName", "NoOfRecords", "Comment"})
    add(key, GetXmlTagValue(XML, key));
  std::string lineage = GetXmlTagValue(XML, "Lineage");
  add("Discriminator", GetXmlTagValue(lineage, "Discriminator"));
  add("Statement", GetXmlTagValue(lineage, "Statement"));
  // Without the first entry's tags the same look-ups find the second entry.
  for (const char* tag : {"<LineageInfo>", "</LineageInfo>", "<Discriminator>", "</Discriminator>",
                          "<Statement>", "</Statement>"})
    Remove(lineage, tag);
  add("Discriminator", GetXmlTagValue(lineage, "Discriminator"));
  add("Statement", GetXmlTagValue(lineage, "Statement"));
  add("MajorVersion", GetXmlTagValue(XML, "MajorVersion"));
  add("MinorVersion", GetXmlTagValue(XML, "MinorVersion"));
  return list;
}

std::vector<TFieldStatistics> FieldStatistics(const TFP& FP, std::int32_t RecordsCount) {
  std::vector<TFieldStatistics> rows;
  for (std::size_t i = 0; i < FP.size(); ++i) {
    const TQvdField& f = *FP[i];
    TFieldStatistics r;
    r.No = static_cast<std::int32_t>(i + 1);
    r.Field = CutToLength(f.FieldName, 255);
    const std::int64_t used = std::int64_t{f.Values.Count()} - f.NumberOfUnusedValues;
    r.NumberOfValues = used;
    r.NumberOfNulls = f.NumberOfNulls;
    if (RecordsCount == std::int64_t{f.NoOfSymbols} - f.NumberOfUnusedValues)
      r.Uniqueness = "Unique";
    else if (RecordsCount > 0)
      r.Uniqueness =
          CutToLength(FormatPercent(static_cast<double>(used) / RecordsCount * 100), 500);
    if (RecordsCount > 0)
      r.Density = CutToLength(
          FormatPercent(100 - static_cast<double>(f.NumberOfNulls) / RecordsCount * 100), 10);
    r.XmlType = CutToLength(f.FTypeName, 40);
    r.Comments = CutToLength(f.Comment, 255);
    r.Tags = CutToLength(f.Tags, 255);
    r.BitWidth = f.BitWidth;
    r.SizeBytes = f.FieldLength;
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace vyro
