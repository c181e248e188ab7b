// What the metadata dialog lists, without the dialog: the header's key/value
// list, one statistics row per field and the row total.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Cuts a text to at most n UTF-16 code units without splitting a character.
std::string CutToLength(const std::string& Text, std::size_t n);

}  // namespace vyro
