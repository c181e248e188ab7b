#include "RowFilter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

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

}  // namespace

bool CompareAccepts(TCompareOp Op, const std::string& Operand, const std::string& Text,
                    std::optional<double> CellNumber) {
  double operand = 0, cell = 0;
  const bool operandIsNumber = AsNumber(Operand, operand);
  const bool cellIsNumber = CellNumber ? (cell = *CellNumber, true) : AsNumber(Text, cell);
  int cmp = 0;
  bool ordered = true;
  if (operandIsNumber && cellIsNumber) {
    cmp = cell < operand ? -1 : cell > operand ? 1 : 0;
  } else if (Text.empty() || operandIsNumber || cellIsNumber) {
    // No order between them: equal only when both are the same empty text.
    ordered = false;
    cmp = Text.empty() && Operand.empty() ? 0 : 1;
  } else {
    const int c = UpperAZ(Text).compare(UpperAZ(Operand));
    cmp = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  switch (Op) {
    case TCompareOp::Equal:
      return cmp == 0;
    case TCompareOp::NotEqual:
      return cmp != 0;
    case TCompareOp::Less:
      return ordered && cmp < 0;
    case TCompareOp::LessOrEqual:
      return cmp == 0 || (ordered && cmp < 0);
    case TCompareOp::Greater:
      return ordered && cmp > 0;
    case TCompareOp::GreaterOrEqual:
      return cmp == 0 || (ordered && cmp > 0);
  }
  return false;
}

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
      return CompareAccepts(TCompareOp::Equal, Operand, Text);
    case TFilterKind::NotEqual:
      return CompareAccepts(TCompareOp::NotEqual, Operand, Text);
    case TFilterKind::LargerThan:
      return CompareAccepts(TCompareOp::Greater, Operand, Text);
    case TFilterKind::SmallerThan:
      return CompareAccepts(TCompareOp::Less, Operand, Text);
    case TFilterKind::None:
      break;
  }
  return true;
}

namespace {

// Eight bytes of a text from At on, as a big-endian number (zeros past the
// end), so that numbers order as the bytes do.
inline std::uint64_t ChunkAt(std::string_view S, std::size_t At) {
  unsigned char b[8] = {};
  if (S.size() > At) std::memcpy(b, S.data() + At, std::min<std::size_t>(8, S.size() - At));
  std::uint64_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}

struct TStopped {};

}  // namespace

std::vector<std::int32_t> SortedEntries(const TKelBinaryTree& Values, std::int32_t From,
                                        std::int32_t To, const std::atomic<bool>* Stop) {
  From = std::max(From, 0);
  To = std::min(To, Values.Count());
  if (To <= From) return {};
  // Texts are ordered eight bytes at a time: by the bytes at the current
  // offset and by how many are left (a text that ends there comes before a
  // longer one with the same bytes); texts that agree on both and go on are
  // ordered again by their next eight bytes. Long common beginnings cost a
  // look per eight bytes, not a comparison of whole texts per step.
  struct TKey {
    std::uint64_t Chunk;
    std::uint32_t Entry;
    std::uint32_t Left;  // bytes from the offset on, at most 9 (more than eight)
  };
  std::vector<TKey> keys(static_cast<std::size_t>(To - From));
  for (std::size_t k = 0; k < keys.size(); ++k)
    keys[k] = {0, static_cast<std::uint32_t>(From + static_cast<std::int32_t>(k)), 9};
  struct TRange {
    std::size_t B, E, At;
  };
  std::vector<TRange> todo{{0, keys.size(), 0}};
  std::vector<TKey> tmp;
  std::uint32_t compares = 0;
  const auto stopped = [&] { return Stop && Stop->load(std::memory_order_relaxed); };
  const auto less = [&](const TKey& a, const TKey& b) {
    if ((++compares & 0xFFFFu) == 0 && stopped()) throw TStopped{};
    if (a.Chunk != b.Chunk) return a.Chunk < b.Chunk;
    if (a.Left != b.Left) return a.Left < b.Left;
    return a.Entry < b.Entry;
  };
  try {
    while (!todo.empty()) {
      const TRange r = todo.back();
      todo.pop_back();
      if (stopped()) return {};
      bool same = true;
      for (std::size_t k = r.B; k < r.E; ++k) {
        const std::string_view t = Values.data.Text(keys[k].Entry);
        keys[k].Chunk = ChunkAt(t, r.At);
        keys[k].Left = static_cast<std::uint32_t>(std::min<std::size_t>(t.size() - r.At, 9));
        same = same && keys[k].Chunk == keys[r.B].Chunk && keys[k].Left == 9;
      }
      // Eight bytes every text of the range shares: on to the next eight.
      if (same && keys[r.B].Left == 9) {
        todo.push_back({r.B, r.E, r.At + 8});
        continue;
      }
      if (r.E - r.B < (std::size_t{1} << 14)) {
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(r.B),
                  keys.begin() + static_cast<std::ptrdiff_t>(r.E), less);
      } else {
        // Many keys: a stable byte-wise radix sort (by what is left, then
        // the chunk from its last byte to its first) keeps the entries of
        // equal keys in their order, which is the entries' order.
        const std::size_t n = r.E - r.B;
        std::array<std::array<std::uint32_t, 256>, 9> count{};
        const auto digit = [](const TKey& k, int d) -> unsigned {
          return d == 0 ? k.Left : static_cast<unsigned>((k.Chunk >> (8 * (d - 1))) & 0xFF);
        };
        for (std::size_t k = r.B; k < r.E; ++k)
          for (int d = 0; d < 9; ++d) ++count[static_cast<std::size_t>(d)][digit(keys[k], d)];
        tmp.resize(n);
        TKey* src = keys.data() + r.B;
        TKey* dst = tmp.data();
        for (int d = 0; d < 9; ++d) {
          auto& c = count[static_cast<std::size_t>(d)];
          if (std::find(c.begin(), c.end(), static_cast<std::uint32_t>(n)) != c.end()) continue;
          if (stopped()) return {};
          std::uint32_t at = 0;
          for (std::uint32_t& x : c) at += std::exchange(x, at);
          for (std::size_t k = 0; k < n; ++k) dst[c[digit(src[k], d)]++] = src[k];
          std::swap(src, dst);
        }
        if (src != keys.data() + r.B) std::copy(src, src + n, keys.data() + r.B);
      }
      for (std::size_t k = r.B; k < r.E;) {
        std::size_t j = k + 1;
        while (j < r.E && keys[j].Chunk == keys[k].Chunk && keys[j].Left == keys[k].Left) ++j;
        if (j - k > 1 && keys[k].Left == 9) todo.push_back({k, j, r.At + 8});
        k = j;
      }
    }
  } catch (const TStopped&) {
    return {};
  }
  std::vector<std::int32_t> out(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) out[k] = static_cast<std::int32_t>(keys[k].Entry);
  return out;
}

std::vector<TFilterValue> FilterValuesInOrder(const TDatArray& DD, std::int32_t Col,
                                              const std::vector<std::int32_t>& Order) {
  const TQvdField& f = *DD.FP()[static_cast<std::size_t>(Col)];
  const TKelBinaryTree& v = f.Values;
  const auto n = static_cast<std::size_t>(v.Count());
  // The counts in entry order first: the entries lie in that order in
  // memory, the sorted order jumps about.
  std::vector<std::int32_t> counts(n);
  for (std::size_t i = 0; i < n; ++i) counts[i] = v.data[i]->Count;
  std::vector<TFilterValue> list;
  list.reserve(Order.size() + 1);
  if (f.NumberOfNulls > 0) list.push_back({-1, f.NumberOfNulls});
  for (std::int32_t e : Order)
    if (e >= 0 && static_cast<std::size_t>(e) < n && counts[static_cast<std::size_t>(e)] > 0)
      list.push_back({e, counts[static_cast<std::size_t>(e)]});
  return list;
}

std::vector<std::int32_t> MergeEntries(const TKelBinaryTree& Values,
                                       const std::vector<std::int32_t>& A,
                                       const std::vector<std::int32_t>& B) {
  const auto less = [&](std::int32_t x, std::int32_t y) {
    const int c = Values.data[static_cast<std::size_t>(x)]->StrValue.compare(
        Values.data[static_cast<std::size_t>(y)]->StrValue);
    return c < 0 || (c == 0 && x < y);
  };
  // B is the short one (what edits added): each of its entries finds its
  // place in A by halving, so that A's texts are not all compared again.
  std::vector<std::int32_t> out;
  out.reserve(A.size() + B.size());
  auto from = A.begin();
  for (std::int32_t e : B) {
    const auto at = std::lower_bound(from, A.end(), e, less);
    out.insert(out.end(), from, at);
    out.push_back(e);
    from = at;
  }
  out.insert(out.end(), from, A.end());
  return out;
}

std::vector<TFilterValue> FilterValues(TDatArray& DD, std::int32_t Col) {
  DD.WaitForStatistics();
  const TKelBinaryTree& v = DD.FP()[static_cast<std::size_t>(Col)]->Values;
  return FilterValuesInOrder(DD, Col, SortedEntries(v, 0, v.Count()));
}

// ------------------------------------------------------------------ TValueOrders

struct TValueOrders::TState {
  std::mutex M;
  const TDatArray* DD = nullptr;
  // By field position: the entries 0 .. size - 1 in text order.
  std::map<std::int32_t, std::shared_ptr<const std::vector<std::int32_t>>> Orders;
  // The last list given out per field, and the table's generation then:
  // counts change only with the table.
  struct TList {
    std::uint64_t Generation;
    std::shared_ptr<const std::vector<TFilterValue>> Values;
  };
  std::map<std::int32_t, TList> Lists;
  // A job was handed out at this generation of the table and has not
  // finished; a change to the table since has stopped it.
  bool Running = false;
  std::uint64_t StartedAt = 0;

  std::size_t Covered(std::int32_t Pos) {
    auto it = Orders.find(Pos);
    return it == Orders.end() ? 0 : it->second->size();
  }
  void Keep(std::int32_t Pos, std::shared_ptr<const std::vector<std::int32_t>> Order) {
    auto& o = Orders[Pos];
    if (!o || o->size() < Order->size()) o = std::move(Order);
  }
};

TValueOrders::TValueOrders(TQvDocument& Doc, std::int32_t AtOnce)
    : FDoc(Doc),
      FAtOnce(static_cast<std::size_t>(std::max(AtOnce, 1))),
      FState(std::make_shared<TState>()) {}

TValueOrders::~TValueOrders() = default;

void TValueOrders::Reset() {
  Drop();
  Prepare();
}

void TValueOrders::Drop() { FState = std::make_shared<TState>(); }

bool TValueOrders::Prepare() {
  if (FDoc.Busy()) return false;
  TDatArray& dd = FDoc.DD();
  if (FState->DD != &dd) {
    FState = std::make_shared<TState>();
    FState->DD = &dd;
  }
  const std::shared_ptr<TState> st = FState;
  std::vector<std::int32_t> work;
  {
    std::lock_guard lock(st->M);
    if (st->Running && st->StartedAt == dd.Generation()) return true;
    st->Running = false;
    for (std::size_t c = 0; c < dd.FP().size(); ++c) {
      const std::int32_t pos = dd.FFPPos()[c];
      const std::size_t n = static_cast<std::size_t>(dd.FP()[c]->Values.Count());
      if (n >= FAtOnce && n - st->Covered(pos) >= FAtOnce) work.push_back(pos);
    }
    if (work.empty()) return false;
    // The smaller first: most lists are ready soonest.
    std::stable_sort(work.begin(), work.end(), [&](std::int32_t a, std::int32_t b) {
      return dd.QVD()->Fields[static_cast<std::size_t>(a)].Values.Count() <
             dd.QVD()->Fields[static_cast<std::size_t>(b)].Values.Count();
    });
    st->Running = true;
    st->StartedAt = dd.Generation();
  }
  // One job for all of them, one field after another: it takes one thread
  // of the pool, and what the user starts meanwhile gets the other.
  dd.StartReader([st, &dd, work](const std::atomic<bool>& Stop) {
    for (std::int32_t pos : work) {
      const TKelBinaryTree& v = dd.QVD()->Fields[static_cast<std::size_t>(pos)].Values;
      auto order =
          std::make_shared<const std::vector<std::int32_t>>(SortedEntries(v, 0, v.Count(), &Stop));
      if (Stop) return;
      std::lock_guard lock(st->M);
      st->Keep(pos, std::move(order));
    }
    std::lock_guard lock(st->M);
    st->Running = false;
  });
  return true;
}

std::shared_ptr<const std::vector<TFilterValue>> TValueOrders::List(std::int32_t Col) {
  TDatArray& dd = FDoc.DD();
  if (Col < 0 || Col >= dd.FieldsCount())
    return std::make_shared<const std::vector<TFilterValue>>();
  // Counts come from the statistics pass of a load: not waited for either.
  if (dd.StatisticsRunning()) return nullptr;
  dd.WaitForStatistics();
  if (FState->DD != &dd) {
    FState = std::make_shared<TState>();
    FState->DD = &dd;
  }
  const std::int32_t pos = dd.FFPPos()[static_cast<std::size_t>(Col)];
  const TKelBinaryTree& v = dd.FP()[static_cast<std::size_t>(Col)]->Values;
  const auto n = static_cast<std::size_t>(v.Count());
  std::shared_ptr<const std::vector<std::int32_t>> order;
  {
    std::lock_guard lock(FState->M);
    auto l = FState->Lists.find(pos);
    if (l != FState->Lists.end() && l->second.Generation == dd.Generation())
      return l->second.Values;
    auto it = FState->Orders.find(pos);
    if (it != FState->Orders.end()) order = it->second;
  }
  const std::size_t covered = order ? order->size() : 0;
  if (n - covered >= FAtOnce) {
    Prepare();
    return nullptr;
  }
  if (covered < n) {
    // Few entries came since the order was made (edits): ordered here and
    // merged in.
    const std::vector<std::int32_t> more =
        SortedEntries(v, static_cast<std::int32_t>(covered), static_cast<std::int32_t>(n));
    auto merged = std::make_shared<const std::vector<std::int32_t>>(
        order ? MergeEntries(v, *order, more) : more);
    {
      std::lock_guard lock(FState->M);
      FState->Keep(pos, merged);
    }
    order = std::move(merged);
  }
  auto list = std::make_shared<const std::vector<TFilterValue>>(
      FilterValuesInOrder(dd, Col, order ? *order : std::vector<std::int32_t>()));
  std::lock_guard lock(FState->M);
  FState->Lists[pos] = {dd.Generation(), list};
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
                          cf.Kind, cf.Text, std::string(v.data.Text(static_cast<std::size_t>(i))));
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
