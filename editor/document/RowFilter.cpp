#include "RowFilter.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "Search.h"
#include "keltools.h"

namespace vyro {

const char* FilterKindName(TFilterKind Kind) {
  switch (Kind) {
    case TFilterKind::StartsWith:
      return "Starts with";
    case TFilterKind::EndsWith:
      return "Ends with";
    case TFilterKind::Contains:
      return "Contains";
    case TFilterKind::NotContains:
      return "Not contains";
    case TFilterKind::Equal:
      return "Equal";
    case TFilterKind::NotEqual:
      return "Not equal";
    case TFilterKind::LargerThan:
      return "Larger than";
    case TFilterKind::SmallerThan:
      return "Smaller than";
    case TFilterKind::None:
      break;
  }
  return "";
}

namespace {

// A number as the user types it: the locale's decimal separator or a point.
bool AsNumber(const std::string& Text, double& Out) {
  if (Text.empty()) return false;
  std::string t = Text;
  const char sep = FormatSettings().DecimalSeparator;
  if (sep != '.') std::replace(t.begin(), t.end(), sep, '.');
  char* end = nullptr;
  Out = std::strtod(t.c_str(), &end);
  return end && *end == '\0' && end != t.c_str();
}

int Compare(const std::string& A, const std::string& B) {
  double a = 0, b = 0;
  if (AsNumber(A, a) && AsNumber(B, b)) return a < b ? -1 : a > b ? 1 : 0;
  const int c = UpperAZ(A).compare(UpperAZ(B));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

bool FilterAccepts(TFilterKind Kind, const std::string& Operand, const std::string& Text) {
  const std::string t = UpperAZ(Text), o = UpperAZ(Operand);
  switch (Kind) {
    case TFilterKind::StartsWith:
      return t.starts_with(o);
    case TFilterKind::EndsWith:
      return t.ends_with(o);
    case TFilterKind::Contains:
      return t.find(o) != std::string::npos;
    case TFilterKind::NotContains:
      return t.find(o) == std::string::npos;
    case TFilterKind::Equal:
      return Compare(Text, Operand) == 0;
    case TFilterKind::NotEqual:
      return Compare(Text, Operand) != 0;
    // An empty cell is neither larger nor smaller than anything.
    case TFilterKind::LargerThan:
      return !Text.empty() && Compare(Text, Operand) > 0;
    case TFilterKind::SmallerThan:
      return !Text.empty() && Compare(Text, Operand) < 0;
    case TFilterKind::None:
      break;
  }
  return true;
}

std::vector<TFilterValue> FilterValues(TDatArray& DD, std::int32_t Col) {
  DD.WaitForStatistics();
  const TQvdField& f = *DD.FP()[static_cast<std::size_t>(Col)];
  const TKelBinaryTree& v = f.Values;
  std::vector<TFilterValue> list;
  list.reserve(static_cast<std::size_t>(v.Count()) + 1);
  if (f.NumberOfNulls > 0) list.push_back({-1, f.NumberOfNulls});
  for (std::int32_t i = 0; i < v.Count(); ++i) {
    const TTreeRecord& e = *v.data[static_cast<std::size_t>(i)];
    if (e.Count > 0) list.push_back({i, e.Count});
  }
  // Sorted by an 8-byte big-endian prefix of each text first, which orders
  // as the bytes do; only equal prefixes compare the whole texts. A million
  // texts sort in a fraction of a second this way.
  const std::size_t skip = f.NumberOfNulls > 0 ? 1 : 0;
  struct TKey {
    std::uint64_t Prefix;
    std::int32_t Entry;
    std::int64_t Count;
  };
  std::vector<TKey> keys(list.size() - skip);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const TFilterValue& fv = list[k + skip];
    const std::string& t = v.data[static_cast<std::size_t>(fv.Entry)]->StrValue;
    std::uint64_t p = 0;
    for (std::size_t b = 0; b < 8; ++b)
      p = (p << 8) | (b < t.size() ? static_cast<unsigned char>(t[b]) : 0u);
    keys[k] = {p, fv.Entry, fv.Count};
  }
  std::sort(keys.begin(), keys.end(), [&](const TKey& a, const TKey& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    const std::string& x = v.data[static_cast<std::size_t>(a.Entry)]->StrValue;
    const std::string& y = v.data[static_cast<std::size_t>(b.Entry)]->StrValue;
    const int c = x.compare(y);
    return c < 0 || (c == 0 && a.Entry < b.Entry);
  });
  for (std::size_t k = 0; k < keys.size(); ++k) list[k + skip] = {keys[k].Entry, keys[k].Count};
  return list;
}

std::vector<std::int64_t> TRowFilter::Apply(const TDatArray& DD, const TExecutor& Executor,
                                            const std::atomic<bool>* Cancel) const {
  // Each filter becomes one flag per dictionary entry, so that a row costs
  // one lookup per filtered column whatever the condition.
  struct TTest {
    std::int32_t Col;
    std::vector<std::uint8_t> Pass;
    bool Null;
  };
  std::vector<TTest> tests;
  const auto& order = DD.FP();
  for (std::size_t c = 0; c < order.size(); ++c) {
    const std::int32_t pos = DD.FFPPos()[c];
    auto it = FColumns.find(pos);
    if (it == FColumns.end()) continue;
    const TColumnFilter& cf = it->second;
    const TKelBinaryTree& v = order[c]->Values;
    TTest t{static_cast<std::int32_t>(c),
            std::vector<std::uint8_t>(static_cast<std::size_t>(v.Count()), 1), true};
    if (cf.Kind == TFilterKind::None) {
      for (std::size_t i = 0; i < t.Pass.size() && i < cf.Checked.size(); ++i)
        t.Pass[i] = cf.Checked[i];
      t.Null = cf.NullChecked;
    } else {
      ParallelFor(Executor, static_cast<std::int64_t>(t.Pass.size()), 1 << 14,
                  [&](std::int64_t b, std::int64_t e) {
                    for (std::int64_t i = b; i < e; ++i)
                      t.Pass[static_cast<std::size_t>(i)] = FilterAccepts(
                          cf.Kind, cf.Text, v.data[static_cast<std::size_t>(i)]->StrValue);
                  });
      t.Null = FilterAccepts(cf.Kind, cf.Text, std::string());
    }
    tests.push_back(std::move(t));
  }
  const std::int64_t rows = DD.RowCount();
  std::vector<std::int64_t> out;
  if (tests.empty()) {
    out.resize(static_cast<std::size_t>(rows));
    for (std::int64_t r = 0; r < rows; ++r) out[static_cast<std::size_t>(r)] = r;
    return out;
  }
  constexpr std::int64_t kChunk = 1 << 14;
  const std::int64_t chunks = (rows + kChunk - 1) / kChunk;
  std::vector<std::vector<std::int64_t>> parts(static_cast<std::size_t>(chunks));
  ParallelFor(Executor, chunks, 1, [&](std::int64_t b, std::int64_t e) {
    for (std::int64_t k = b; k < e; ++k) {
      if (Cancel && *Cancel) return;
      std::vector<std::int64_t>& part = parts[static_cast<std::size_t>(k)];
      const std::int64_t last = std::min(rows, (k + 1) * kChunk);
      for (std::int64_t r = k * kChunk; r < last; ++r) {
        bool pass = true;
        for (const TTest& t : tests) {
          const std::uint32_t id = DD.GetCellID(r, t.Col);
          const bool ok = id == kQvdNull ? t.Null : id >= t.Pass.size() || t.Pass[id];
          if (!ok) {
            pass = false;
            break;
          }
        }
        if (pass) part.push_back(r);
      }
    }
  });
  if (Cancel && *Cancel) return {};
  std::size_t n = 0;
  for (const auto& p : parts) n += p.size();
  out.reserve(n);
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace vyro

namespace vyro {

std::string CopyVisible(const TQvDocument& Doc, const std::vector<std::int64_t>& Rows,
                        std::int32_t Left, std::int32_t Right, bool WithNames) {
  std::string text;
  if (WithNames) {
    text = Doc.CopyText({0, Left, -1, Right}, true);
    for (std::size_t i = 0; i < Rows.size(); ++i) {
      text += "\r\n";
      text += Doc.CopyText({Rows[i], Left, Rows[i], Right});
    }
    return text;
  }
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    if (i) text += "\r\n";
    text += Doc.CopyText({Rows[i], Left, Rows[i], Right});
  }
  return text;
}

bool DeleteVisibleRows(TQvDocument& Doc, std::vector<std::int64_t> Rows) {
  if (Doc.Busy() || Rows.empty() || Doc.DD().RowCount() <= 1) return false;
  std::sort(Rows.begin(), Rows.end());
  TQvDocument::TEditGroup g(Doc, TEditCommand::DeleteRows);
  bool any = false;
  // From the bottom, run by run, so that the places below stay true.
  std::size_t end = Rows.size();
  while (end > 0) {
    std::size_t begin = end - 1;
    while (begin > 0 && Rows[begin - 1] + 1 == Rows[begin]) --begin;
    if (Doc.DD().RowCount() <= 1) break;
    std::int64_t from = Rows[begin], count = Rows[end - 1] - from + 1;
    // The last row of the table is never deleted.
    if (count >= Doc.DD().RowCount()) {
      ++from;
      --count;
    }
    if (count > 0) any |= Doc.DeleteRows(from, count);
    end = begin;
  }
  g.Commit();
  return any;
}

void PasteVisible(TQvDocument& Doc, const std::vector<std::int64_t>& Rows, std::int64_t Top,
                  std::int32_t Left, const std::string& Text) {
  if (Doc.Busy()) return;
  const std::vector<std::string> lines = SplitLines(Text);
  TQvDocument::TEditGroup g(Doc, TEditCommand::Paste);
  std::string rest;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t at = Top + static_cast<std::int64_t>(i);
    if (at < static_cast<std::int64_t>(Rows.size())) {
      Doc.Paste(Rows[static_cast<std::size_t>(at)], Left, lines[i]);
    } else {
      if (!rest.empty()) rest += "\r\n";
      rest += lines[i];
    }
  }
  // Lines past the last visible row go below the table's last row.
  if (!rest.empty()) Doc.Paste(Doc.DD().RowCount(), Left, rest);
  g.Commit();
}

}  // namespace vyro
