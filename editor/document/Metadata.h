// What the metadata dialog lists, without the dialog: the header's key/value
// list, one statistics row per field and the row total.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GridTable.h"
#include "QVDLib.h"

namespace vyro {

struct TMetadataEntry {
  std::string Key;
  std::string Value;  // at most 255 characters
};

// The header values worth showing, in a fixed order, each only when the
// header has a non-empty value for it; the lineage's Discriminator and
// Statement of the first and of a second entry come before the versions.
std::vector<TMetadataEntry> MetadataHeaderList(const std::string& XML);

struct TFieldStatistics {
  std::int32_t No = 0;
  std::string Field;                // at most 255 characters
  std::int64_t NumberOfValues = 0;  // dictionary entries in use
  std::string Uniqueness;           // "Unique", "25.00% " or ""
  std::int64_t NumberOfNulls = 0;
  std::string Density;  // "100.00% " or ""
  std::int32_t BitWidth = 0;
  std::int64_t SizeBytes = 0;
  std::string XmlType;
  std::string Comments;
  std::string Tags;
};

// One row per field of FP, in its order. The readers of these counts must
// have waited for the document's statistics passes.
std::vector<TFieldStatistics> FieldStatistics(const TFP& FP, std::int32_t RecordsCount);

// "Total rows: " followed by " %.0n": two blanks, thousands grouped.
std::string TotalRowsText(std::int64_t RecordsCount);
// The grid format "###,###": thousands grouped, nothing for 0.
std::string FormatGroupedOrBlank(std::int64_t Value);
// The format "%n%% ": two decimals, thousands grouped, "%" and a blank.
std::string FormatPercent(double Value);

// Every lineage entry of a header, in order: its discriminator and its
// statement (each cut to 255 characters), for the table of the File page.
std::vector<std::pair<std::string, std::string>> LineageEntries(const std::string& XML);

// The two lists as the dialog's grids show them: the header list ("Key",
// "Value") and the field list under its grid labels ("No", "Field",
// "Unique Values", ...), counts as numbers shown "###,###".
TGridTable HeaderListTable(const std::vector<TMetadataEntry>& Entries);
TGridTable FieldListTable(const std::vector<TFieldStatistics>& Rows);

// What users look at first in a field, beside the counts above: values in
// use, nulls, the smallest and largest value (by number when every value in
// use is a number, by text otherwise) and the most frequent values.
struct TValueCount {
  std::string Text;
  std::int64_t Count = 0;
};
struct TFieldProfile {
  std::string Field;
  std::int64_t Distinct = 0;
  std::int64_t Nulls = 0;
  bool Numeric = false;
  std::string Min, Max;          // "" when no value is in use
  std::vector<TValueCount> Top;  // most frequent first; ties in dictionary order
};

// Reports (entries done, entries in all) now and then; a false answer stops
// the work with ECancelled. Reads the dictionaries' use counts: the
// document's statistics passes must have ended.
using TProfileProgress = std::function<bool(std::int64_t Done, std::int64_t Total)>;
// With InFieldFormat the values' texts are as the grid shows them
// (FormattedValueText).
std::vector<TFieldProfile> FieldProfiles(const TFP& FP, std::size_t TopCount,
                                         const TProfileProgress& Progress = {},
                                         bool InFieldFormat = false);

// Cuts a text to at most n UTF-16 code units without splitting a character.
std::string CutToLength(const std::string& Text, std::size_t n);

}  // namespace vyro
