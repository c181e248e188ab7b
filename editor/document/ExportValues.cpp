/*
 * Turns a table's displayed columns into the facts the typed exports need. ScanColumns goes
 * through the rows once and records, per dictionary entry, whether it is used and what number it
 * has. WorkbookColumns and ChooseValueColumn then work on those entries instead of on cells, so a
 * value repeated in a million rows is judged once. Both keep a number only where formatting it
 * gives back the value's own text; anything else stays text, so an export doesn't change what the
 * user saw. The mask and pattern functions supply the cell formats, and the last few helpers build
 * names and date text for database targets.
 */
#include "ExportValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ExportSink.h"

#include "NumberFormat.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro {

std::vector<TColumnValues> ScanColumns(const TDatArray& DD, std::int64_t Rows) {
  const TFP& fp = DD.FP();
  const std::size_t n = fp.size();
  std::vector<TColumnValues> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i].Used.assign(static_cast<std::size_t>(std::max(0, fp[i]->Values.Count())), 0);
  // Rows are fetched in batches to bound the id buffer: 10,000 rows come as 4096, 4096 and 1808.
  constexpr std::int64_t kBatch = 4096;
  std::vector<std::uint32_t> ids;
  for (std::int64_t r = 0; r < Rows && n > 0; r += kBatch) {
    const std::int64_t k = std::min(kBatch, Rows - r);
    ids.resize(static_cast<std::size_t>(k) * n);
    DD.GetRows(r, k, ids.data());
    // The ids lie row by row, n to a row, so c is the start of a row and c + i its entry for field
    // i. An id beyond the field's dictionary stands for NULL.
    for (std::size_t c = 0; c < ids.size(); c += n)
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = ids[c + i];
        TColumnValues& v = out[i];
        if (id < v.Used.size())
          v.Used[id] = 1;
        else
          v.Null = true;
      }
  }
  TCArray scratch;
  for (std::size_t i = 0; i < n; ++i) {
    TColumnValues& v = out[i];
    v.HasNumber.assign(v.Used.size(), 0);
    v.Number.assign(v.Used.size(), 0);
    // Numbers are looked up only for entries some row holds. The others keep HasNumber 0, so
    // NumberOf gives nullopt for them even where the dictionary has a number.
    for (std::size_t j = 0; j < v.Used.size(); ++j) {
      if (!v.Used[j]) continue;
      if (const auto d = fp[i]->EntryNumber(j, scratch)) {
        v.HasNumber[j] = 1;
        v.Number[j] = *d;
      }
    }
  }
  return out;
}

bool IsDateField(const TQvdField& f) {
  return f.IsDate || f.FType == TqvdFieldAttrType::qvdFAT_DATE ||
         f.FType == TqvdFieldAttrType::qvdFAT_TIME ||
         f.FType == TqvdFieldAttrType::qvdFAT_TIMESTAMP;
}

std::string ShownInFieldFormat(double v, const TQvdField& f) {
  return FormatByNumberFormat(v, NumberFormatOf(f)).value_or(std::string());
}

// Works on runs of one repeated letter, since the run's length selects the form: "DD.MM.YYYY"
// gives "dd.mm.yyyy" and "WWWW" gives "dddd". Months and minutes both end up as m; Excel tells
// them apart by the hours or seconds beside them.
std::string ExcelDateMask(std::string_view Q, bool Interval) {
  std::string out;
  bool hourSeen = false;
  for (std::size_t i = 0; i < Q.size();) {
    const char c = Q[i];
    std::size_t n = 1;
    while (i + n < Q.size() && Q[i + n] == c) ++n;
    const std::string run(n, c);
    switch (c) {
      case 'Y':
      case 'y':
        out += n >= 3 ? "yyyy" : "yy";
        break;
      case 'M':
        out += std::string(std::min<std::size_t>(n, 4), 'm');
        break;
      case 'D':
      case 'd':
        out += std::string(std::min<std::size_t>(n, 2), 'd');
        break;
      case 'W':
      case 'w':
        out += n >= 4 ? "dddd" : "ddd";
        break;
      case 'h':
      case 'H':
        // An interval counts its hours past a day.
        if (Interval && !hourSeen)
          out += "[" + std::string(std::min<std::size_t>(n, 2), 'h') + "]";
        else
          out += std::string(std::min<std::size_t>(n, 2), 'h');
        // Only the first run of hours gets brackets: as an interval, "hh:mm:ss" becomes
        // "[hh]:mm:ss".
        hourSeen = true;
        break;
      case 'm':
        out += std::string(std::min<std::size_t>(n, 2), 'm');
        break;
      case 's':
      case 'S':
        out += std::string(std::min<std::size_t>(n, 2), 's');
        break;
      case 'f':
      case 'F':
        // Fractions of a second follow the seconds' point.
        if (!out.empty() && out.back() != '.') out += '.';
        out += std::string(std::min<std::size_t>(n, 3), '0');
        break;
      case 'T':
      case 't':
        // A single T is a literal, as between date and time in "YYYY-MM-DDThh:mm", and comes out
        // escaped; two or more mean the AM/PM mark.
        if (n >= 2) {
          out += "AM/PM";
          break;
        }
        [[fallthrough]];
      default:
        for (char k : run) {
          // Any other letter, and the characters Excel reads as codes,
          // stand as themselves.
          if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || k == '\\' || k == '"' ||
              k == '@' || k == '*' || k == '_' || k == '[' || k == ']')
            out += '\\';
          out += k;
        }
    }
    i += n;
  }
  return out;
}

// Excel's codes use a point for decimals and a comma for thousands, whatever the field uses. With
// Dec "," and Thou ".", "#.##0,00" becomes "#,##0.00". A point or comma that is neither separator
// is escaped so that Excel shows it as is.
std::string ExcelNumberPattern(std::string_view Q, std::string_view Dec, std::string_view Thou) {
  const char dec = Dec.empty() ? '.' : Dec.front();
  const char thou = Thou.empty() ? ',' : Thou.front();
  std::string out;
  for (char c : Q) {
    if (c == dec)
      out += '.';
    else if (c == thou)
      out += ',';
    else if (c == '.' || c == ',')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

// Drops the parts of a mask that show only when not zero ("[.fff]"): a
// sheet's format has no such parts, and the cell keeps the value whole.
std::string WithoutOptionalParts(std::string_view Mask) {
  std::string out;
  int depth = 0;
  for (char c : Mask) {
    if (c == '[')
      ++depth;
    else if (c == ']' && depth > 0)
      --depth;
    else if (depth == 0)
      out += c;
  }
  return out;
}

std::string ExcelFormatOf(const TQvdField& f) {
  const TNumberFormat nf = NumberFormatOf(f);
  const bool interval = f.FType == TqvdFieldAttrType::qvdFAT_INTERVAL;
  if (IsDateTimeFormat(nf)) {
    std::string mask = f.Fmt;
    if (mask.empty()) {
      switch (f.FType) {
        case TqvdFieldAttrType::qvdFAT_DATE:
          mask = "YYYY-MM-DD";
          break;
        case TqvdFieldAttrType::qvdFAT_TIME:
          mask = "hh:mm:ss";
          break;
        case TqvdFieldAttrType::qvdFAT_TIMESTAMP:
          mask = "YYYY-MM-DD hh:mm:ss";
          break;
        default:
          mask = "h:mm:ss";
          break;
      }
    }
    // The optional parts have to go first, because ExcelDateMask would escape their brackets and
    // show them: "h:mm:ss[.fff]" is cut to "h:mm:ss" and, for an interval, becomes "[h]:mm:ss".
    return ExcelDateMask(WithoutOptionalParts(mask), interval);
  }
  // A field whose dates come from its tags alone.
  if (IsDateField(f)) return "yyyy-mm-dd hh:mm:ss";
  if (!FormatShowsNumbers(nf)) return {};
  switch (f.FType) {
    case TqvdFieldAttrType::qvdFAT_MONEY:
      if (!f.Fmt.empty()) return ExcelNumberPattern(f.Fmt, f.Dec, f.Thou);
      [[fallthrough]];
    case TqvdFieldAttrType::qvdFAT_FIX: {
      // With nDec 2 and UseThou this gives "#,##0.00"; a negative nDec counts as 0.
      const std::size_t decimals = static_cast<std::size_t>(std::clamp(f.nDec, 0, 30));
      return std::string(f.UseThou ? "#,##0" : "0") +
             (decimals > 0 ? "." + std::string(decimals, '0') : std::string());
    }
    default:
      // REAL shows at most nDec decimals, which General does.
      return {};
  }
}

std::vector<TWorkbookColumn> WorkbookColumns(const TDatArray& DD,
                                             const std::vector<TColumnValues>& Values) {
  const TFP& fp = DD.FP();
  std::vector<TWorkbookColumn> out(Values.size());
  for (std::size_t i = 0; i < Values.size() && i < fp.size(); ++i) {
    const TQvdField& f = *fp[i];
    const TColumnValues& v = Values[i];
    TWorkbookColumn& c = out[i];
    c.Format = ExcelFormatOf(f);
    const bool date = IsDateField(f);
    // Text is the default, so unused entries, entries without a number and infinite or NaN values
    // need no further handling.
    c.Kind.assign(v.Used.size(), TWorkbookColumn::kText);
    for (std::size_t j = 0; j < v.Used.size(); ++j) {
      if (!v.Used[j] || !v.HasNumber[j]) continue;
      const double d = v.Number[j];
      if (!std::isfinite(d)) continue;
      const std::string_view t = f.Values.data.Text(j);
      // Excel counts a 29 February 1900 that never existed as day 60, so serials agree only from
      // 61 on. A date that fails the test stays text and is not tried as a plain number.
      if (date) {
        // Before 1900-03-01 a sheet's day numbers are not ours.
        if (d >= 61 && (t == QvxDualNumberText(d, TqvFieldAttrType::qvFAT_TIMESTAMP) ||
                        t == ShownInFieldFormat(d, f)))
          c.Kind[j] = TWorkbookColumn::kDate;
      } else if (IsIntegerText(d, t) || t == FloatToStrGeneral(d)) {
        // A value that is its number: the field's format shows it.
        c.Kind[j] = c.Format.empty() ? TWorkbookColumn::kNumber : TWorkbookColumn::kNumberFormatted;
      } else if (!c.Format.empty() && t == ShownInFieldFormat(d, f)) {
        c.Kind[j] = TWorkbookColumn::kNumberFormatted;
      }
    }
  }
  return out;
}

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// as one.
std::size_t CodePoints(std::string_view t) {
  std::size_t n = 0;
  for (char c : t)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

TValueColumn ChooseValueColumn(const TQvdField& f, const TColumnValues& v) {
  // Each flag starts true and is cleared by the first value that doesn't fit. Pure times are
  // excluded from dates because they carry no day.
  bool any = false, ints = true, int32 = true, reals = true,
       dates = IsDateField(f) && f.FType != TqvdFieldAttrType::qvdFAT_TIME, wholeDays = true;
  std::size_t width = 1;
  for (std::size_t j = 0; j < v.Used.size(); ++j) {
    if (!v.Used[j]) continue;
    any = true;
    const std::string_view t = f.Values.data.Text(j);
    width = std::max(width, CodePoints(t));
    const auto d = v.NumberOf(static_cast<std::uint32_t>(j));
    // One value without a finite number makes the whole column text; the loop goes on because
    // Width must still cover the remaining values.
    if (!d || !std::isfinite(*d)) {
      ints = reals = dates = false;
      continue;
    }
    // A literal holds the value's text: the column is numeric only while
    // every text is its number's own.
    if (IsIntegerText(*d, t)) {
      int32 = int32 && std::fabs(*d) <= 2147483647.0;
    } else if (ints) {
      // The range test must come before the cast, which is undefined for a double outside int64.
      // Text "007" with number 7 fails here, as to_string gives "7".
      ints = *d == std::trunc(*d) && std::fabs(*d) < 9.2e18 &&
             std::to_string(static_cast<std::int64_t>(*d)) == t;
      int32 = int32 && std::fabs(*d) <= 2147483647.0;
    }
    // Integer texts don't rule out Double, so a column of 1 and 2.5 can still be numeric.
    if (reals && !IsIntegerText(*d, t)) reals = FloatToStrGeneral(*d) == t;
    if (dates) {
      TDateTimeParts p;
      dates = DecodeDateTime(*d, p) && p.Year >= 1 && p.Year <= 9999 &&
              QvxDualNumberText(*d, TqvFieldAttrType::qvFAT_TIMESTAMP) == t;
      wholeDays = wholeDays && *d == std::trunc(*d);
    }
  }
  TValueColumn c;
  c.Width = width;
  if (!any) return c;
  // The narrowest kind is tried first, since a column of integers leaves reals true as well.
  if (dates)
    c.Kind = wholeDays ? TValueKind::Date : TValueKind::Timestamp;
  else if (ints)
    c.Kind = int32 ? TValueKind::Integer : TValueKind::BigInt;
  else if (reals)
    c.Kind = TValueKind::Double;
  return c;
}

std::string IsoDateText(double Serial, bool WithTime) {
  TDateTimeParts p;
  DecodeDateTime(Serial, p);
  char buf[40];
  if (WithTime)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second, p.MilliSecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  return buf;
}

std::string TableNameOf(const TExportSource& S) {
  if (!S.TableName.empty()) return S.TableName;
  // Without a separator find_last_of returns npos, and adding 1 wraps to 0, so the whole name is
  // kept.
  std::string base = S.FileName.substr(S.FileName.find_last_of("/\\") + 1);
  const auto dot = base.find_last_of('.');
  // Only the last extension goes: "sales.north.db" gives "sales.north". A name whose only dot
  // comes first, such as ".data", stays whole rather than becoming empty.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

void RefuseTableWithoutFields(const TExportSource& S, const char* Holder) {
  if (S.Names.empty())
    throw ESaveError("Cannot write " + S.FileName + ": the table has no fields, and " + Holder +
                     " needs at least one; nothing was written");
}

std::string SqlName(std::string_view Name) {
  std::string out = "\"";
  for (char c : Name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace vyro
