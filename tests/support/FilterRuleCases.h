// The cases of the one comparison that every filter of the program uses:
// the document's column conditions and the read-only grids' filter rows
// (an operator sign, then the operand) both run through this table.
#pragma once

#include <optional>

#include "RowFilter.h"

namespace vyro::test {

struct TFilterRuleCase {
  const char* Sign;  // as typed in a grid's filter row
  TCompareOp Op;
  const char* Operand;
  const char* Text;                  // the cell as shown
  std::optional<double> CellNumber;  // a typed cell's number
  bool Passes;
};

inline const TFilterRuleCase kFilterRuleCases[] = {
    // Numbers as numbers when both sides are numbers (as texts 12 < 9).
    {">", TCompareOp::Greater, "9", "12", std::nullopt, true},
    {"<", TCompareOp::Less, "10", "9", std::nullopt, true},
    {"=", TCompareOp::Equal, "2.50", "2.5", std::nullopt, true},
    {"<=", TCompareOp::LessOrEqual, "-2.5", "-3", std::nullopt, true},
    {">=", TCompareOp::GreaterOrEqual, "100", "100", std::nullopt, true},
    {"<>", TCompareOp::NotEqual, "25", "25.0", std::nullopt, false},
    // A typed cell's number counts, not the text it is shown as.
    {">", TCompareOp::Greater, "999", "1,000", 1000.0, true},
    {">", TCompareOp::Greater, "999", "1,000", std::nullopt, false},
    // Texts without letter case, A to Z.
    {"<", TCompareOp::Less, "C", "a", std::nullopt, true},
    {"<", TCompareOp::Less, "c", "Beta", std::nullopt, true},
    {">", TCompareOp::Greater, "b", "Banana", std::nullopt, true},
    {"=", TCompareOp::Equal, "beta", "BETA", std::nullopt, true},
    {"<>", TCompareOp::NotEqual, "beta", "Beta", std::nullopt, false},
    {">=", TCompareOp::GreaterOrEqual, "APPLE", "apple", std::nullopt, true},
    // An empty cell is neither larger nor smaller; it equals only nothing.
    {"<", TCompareOp::Less, "zzz", "", std::nullopt, false},
    {">", TCompareOp::Greater, "5", "", std::nullopt, false},
    {">=", TCompareOp::GreaterOrEqual, "a", "", std::nullopt, false},
    {"<=", TCompareOp::LessOrEqual, "", "", std::nullopt, true},
    {"=", TCompareOp::Equal, "", "", std::nullopt, true},
    {"<>", TCompareOp::NotEqual, "x", "", std::nullopt, true},
    // A text is neither above nor below a number, nor equal to one.
    {">", TCompareOp::Greater, "9", "Beta", std::nullopt, false},
    {"<", TCompareOp::Less, "9", "Beta", std::nullopt, false},
    {"<", TCompareOp::Less, "C", "12", 12.0, false},
    {"=", TCompareOp::Equal, "12", "Beta", std::nullopt, false},
    {"<>", TCompareOp::NotEqual, "12", "Beta", std::nullopt, true},
};

}  // namespace vyro::test
