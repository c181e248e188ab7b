/*
 * Derives the metadata dialog's lists from a table's XML header and its field dictionaries. Header
 * values and lineage are looked up by tag, while statistics and profiles come from the use counts
 * kept with each field. HeaderListTable and FieldListTable then turn the finished entries and rows
 * into grid tables, which can be shown or exported. The statistics passes must have ended before
 * the field functions run, because nothing here waits for them.
 */
#include "Metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QvDocument.h"  // ECancelled
#include "keltools.h"

namespace vyro {

namespace {

// Erases the first occurrence only, which MetadataHeaderList relies on to step from one lineage
// entry to the next.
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
    // The lead byte tells the sequence length; a stray continuation byte counts as a character of
    // one byte.
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::size_t u = len == 4 ? 2 : 1;
    // Stops before a character that would not fit whole: with n = 1, a character of two units
    // gives an empty result.
    if (units + u > n) break;
    units += u;
    // A sequence broken off at the end of the text is clamped, so i cannot run past the size.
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
  // Only the whole part is grouped: 1234.5 is printed as "1234.50", then "1234" is grouped and
  // "50" follows the configured separator.
  return GroupThousands(s.substr(0, dot)) + FormatSettings().DecimalSeparator + s.substr(dot + 1) +
         "% ";
}

std::vector<TMetadataEntry> MetadataHeaderList(const std::string& XML) {
  std::vector<TMetadataEntry> list;
  // Empty values are dropped here, so callers can pass every look-up result without testing it.
  auto add = [&](const std::string& key, const std::string& value) {
    if (!value.empty()) list.push_back({key, CutToLength(value, 255)});
  };
  for (const char* key :
       {"QvBuildNo", "CreatorDoc", "CreateUtcTime", "SourceCreateUtcTime", "SourceFileUtcTime",
        "SourceFileSize", "StaleUtcTime", "TableName", "NoOfRecords", "Comment"})
    add(key, GetXmlTagValue(XML, key));
  // A working copy, because the tags of the first entry are erased from it below. The first pair
  // of look-ups has to come before that.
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
    // Widened to 64 bits before subtracting. Entries that no row uses do not count: 10 entries
    // with 3 unused give 7.
    const std::int64_t used = std::int64_t{f.Values.Count()} - f.NumberOfUnusedValues;
    r.NumberOfValues = used;
    r.NumberOfNulls = f.NumberOfNulls;
    // Every row has its own value when the used symbols equal the rows. Otherwise 25 used values
    // in 100 rows give "25.00% ", and with no rows the text stays empty rather than dividing by
    // zero.
    if (RecordsCount == std::int64_t{f.NoOfSymbols} - f.NumberOfUnusedValues)
      r.Uniqueness = "Unique";
    else if (RecordsCount > 0)
      r.Uniqueness =
          CutToLength(FormatPercent(static_cast<double>(used) / RecordsCount * 100), 500);
    // The share of rows that are not null: 5 nulls in 200 rows give "97.50% ".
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

std::vector<std::pair<std::string, std::string>> LineageEntries(const std::string& XML) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string lineage = GetXmlTagValue(XML, "Lineage");
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = FindNoCase(lineage, "<LineageInfo>", from);
    if (open == std::string::npos) break;
    const std::size_t close = FindNoCase(lineage, "</LineageInfo>", open);
    // 14 is the length of "</LineageInfo>", so the entry includes its closing tag. An entry that
    // is never closed runs to the end of the lineage and is the last one taken.
    const std::string entry =
        lineage.substr(open, close == std::string::npos ? std::string::npos : close - open + 14);
    // Decoding comes before cutting, so the limit counts real characters and cannot split an
    // entity such as &amp;.
    out.emplace_back(CutToLength(XmlDecode(GetXmlTagValue(entry, "Discriminator")), 255),
                     CutToLength(XmlDecode(GetXmlTagValue(entry, "Statement")), 255));
    if (close == std::string::npos) break;
    from = close + 14;
  }
  return out;
}

TGridTable HeaderListTable(const std::vector<TMetadataEntry>& Entries) {
  TGridTable t;
  t.Names = {"Key", "Value"};
  for (const TMetadataEntry& e : Entries)
    t.Rows.push_back({TGridCell::Str(e.Key), TGridCell::Str(e.Value)});
  return t;
}

TGridTable FieldListTable(const std::vector<TFieldStatistics>& Rows) {
  TGridTable t;
  t.Names = {"No",        "Field",       "Unique Values", "Uniqueness", "Null Count", "Density",
             "Bit Width", "Size, bytes", "Xml Type",      "Comments",   "Tags"};
  // Covers the columns up to Density only. Uniqueness and Density are texts and need the flag; the
  // count columns are right-aligned by their kind.
  t.RightAligned = {false, false, false, true, false, true};
  // A zero keeps its numeric value behind the blank text, which is what lets a workbook still
  // store it as a number.
  auto count = [](std::int64_t v) {
    return TGridCell::Num(static_cast<double>(v), FormatGroupedOrBlank(v));
  };
  for (const TFieldStatistics& r : Rows)
    t.Rows.push_back({TGridCell::Num(r.No, std::to_string(r.No)), TGridCell::Str(r.Field),
                      count(r.NumberOfValues), TGridCell::Str(r.Uniqueness), count(r.NumberOfNulls),
                      TGridCell::Str(r.Density), count(r.BitWidth), count(r.SizeBytes),
                      TGridCell::Str(r.XmlType), TGridCell::Str(r.Comments),
                      TGridCell::Str(r.Tags)});
  return t;
}

std::vector<TFieldProfile> FieldProfiles(const TFP& FP, std::size_t TopCount,
                                         const TProfileProgress& Progress, bool InFieldFormat) {
  std::int64_t total = 0;
  for (const TQvdField* f : FP) total += f->Values.Count();
  std::int64_t done = 0;
  auto report = [&] {
    // Cancelling throws, so the profiles gathered so far are discarded.
    if (Progress && !Progress(done, total)) throw ECancelled();
  };
  report();
  std::vector<TFieldProfile> out;
  out.reserve(FP.size());
  for (const TQvdField* fp : FP) {
    const TQvdField& f = *fp;
    TFieldProfile p;
    p.Field = f.FieldName;
    p.Nulls = f.NumberOfNulls;
    const auto n = static_cast<std::size_t>(std::max(0, f.Values.Count()));
    std::vector<std::uint32_t> used;
    bool numeric = true;
    double lo = 0, hi = 0;
    std::size_t loAt = 0, hiAt = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // True at every 65536th entry, and tested before unused entries are skipped so that those
      // count as progress too. For 70000 entries this adds 65536 once, and the remainder after the
      // loop adds 4464.
      if ((i & 0xFFFF) == 0xFFFF) {
        done += 0x10000;
        report();
      }
      const TTreeRecord& e = *f.Values.data[i];
      if (e.Count <= 0) continue;
      used.push_back(static_cast<std::uint32_t>(i));
      double v = 0;
      // The first value in use that is no number clears numeric for good, and later ones are no
      // longer parsed. lo and hi then go unused.
      if (numeric && TryStrToFloat(std::string(e.StrValue), v)) {
        // The first value in use seeds both limits, as the initial zeros are not real values. The
        // strict comparison keeps the earlier entry on a tie.
        if (used.size() == 1 || v < lo) lo = v, loAt = i;
        if (used.size() == 1 || v > hi) hi = v, hiAt = i;
      } else {
        numeric = false;
      }
    }
    done += static_cast<std::int64_t>(n & 0xFFFF);
    p.Distinct = static_cast<std::int64_t>(used.size());
    // With no value in use the limits stay empty and Numeric stays false.
    if (!used.empty()) {
      p.Numeric = numeric;
      // Only indexes are kept until here, so just the values that are listed need formatting.
      const auto shown = [&](std::size_t i) {
        return InFieldFormat ? FormattedValueText(f, static_cast<std::uint32_t>(i))
                             : std::string(f.Values.data.Text(i));
      };
      if (numeric) {
        p.Min = shown(loAt);
        p.Max = shown(hiAt);
      } else {
        auto text = [&](std::uint32_t i) -> std::string_view { return f.Values.data.Text(i); };
        // Compares the dictionary's own texts even when InFieldFormat is set. mn and mx point into
        // used, so they are read before the partial sort reorders it.
        const auto [mn, mx] = std::minmax_element(used.begin(), used.end(), [&](auto a, auto b) {
          return CompareUtf16Ordinal(text(a), text(b)) < 0;
        });
        p.Min = shown(*mn);
        p.Max = shown(*mx);
      }
      const std::size_t k = std::min(TopCount, used.size());
      // Only the first k places need to be in order. Counts of 5, 9 and 9 with k = 2 give entries
      // 1 and 2, the lower index winning the tie.
      std::partial_sort(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(k), used.end(),
                        [&](std::uint32_t a, std::uint32_t b) {
                          const auto ca = f.Values.data[a]->Count, cb = f.Values.data[b]->Count;
                          return ca != cb ? ca > cb : a < b;
                        });
      for (std::size_t j = 0; j < k; ++j)
        p.Top.push_back({shown(used[j]), f.Values.data[used[j]]->Count});
    }
    out.push_back(std::move(p));
    // Reported after each field as well, so dictionaries too small for the step above still show
    // progress and can be cancelled.
    report();
  }
  return out;
}

}  // namespace vyro
