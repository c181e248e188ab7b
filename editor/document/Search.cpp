#include "Search.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vyro {

bool HasWildcards(std::string_view Text) {
  return Text.find_first_of("*?") != std::string_view::npos;
}

std::string UpperAZ(std::string_view Text) {
  std::string s(Text);
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

bool MatchesMask(std::string_view P, std::string_view T) {
  // One character of the text: a byte and the continuation bytes after it.
  const auto next = [&](std::size_t i) {
    ++i;
    while (i < T.size() && (static_cast<unsigned char>(T[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  constexpr std::size_t none = std::string_view::npos;
  std::size_t p = 0, t = 0, starP = none, starT = 0;
  while (t < T.size()) {
    if (p < P.size() && P[p] == '*') {
      starP = ++p;
      starT = t;
    } else if (p < P.size() && P[p] == '?') {
      ++p;
      t = next(t);
    } else if (p < P.size() && P[p] == T[t]) {
      ++p;
      ++t;
    } else if (starP != none) {
      // The last star takes one more character and the rest is tried again.
      p = starP;
      t = starT = next(starT);
    } else {
      return false;
    }
  }
  while (p < P.size() && P[p] == '*') ++p;
  return p == P.size();
}

void ParallelFor(const TExecutor& Executor, std::int64_t Count, std::int64_t Chunk,
                 const std::function<void(std::int64_t, std::int64_t)>& Body) {
  if (Count <= 0) return;
  Chunk = std::max<std::int64_t>(Chunk, 1);
  const std::int64_t chunks = (Count + Chunk - 1) / Chunk;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const std::int64_t helpers = Executor ? std::min<std::int64_t>(hw - 1, chunks - 1) : 0;
  if (helpers <= 0) {
    Body(0, Count);
    return;
  }
  struct TState {
    std::atomic<std::int64_t> Next{0};
    std::int64_t Done = 0;
    std::mutex M;
    std::condition_variable Cv;
  };
  auto st = std::make_shared<TState>();
  const auto* body = &Body;
  const auto run = [st, body, Count, Chunk, chunks] {
    std::int64_t did = 0;
    for (;;) {
      const std::int64_t b = st->Next.fetch_add(Chunk);
      if (b >= Count) break;
      (*body)(b, std::min(Count, b + Chunk));
      ++did;
    }
    if (did == 0) return;
    std::lock_guard lock(st->M);
    st->Done += did;
    if (st->Done == chunks) st->Cv.notify_all();
  };
  for (std::int64_t i = 0; i < helpers; ++i) Executor(run);
  run();
  std::unique_lock lock(st->M);
  st->Cv.wait(lock, [&] { return st->Done == chunks; });
}

bool MarkValues(TKelBinaryTree& Values, std::string_view Text, bool CaseSensitive,
                const TExecutor& Executor,
                const std::function<std::int32_t(std::string_view)>& Lookup) {
  const std::int32_t n = Values.Count();
  if (CaseSensitive && !HasWildcards(Text)) {
    const std::int32_t i = Lookup ? Lookup(Text) : Values.IndexOf(Text);
    if (i < 0 || i >= n) return false;
    Values.data[static_cast<std::size_t>(i)]->Selected = true;
    return true;
  }
  const std::string pattern = CaseSensitive ? std::string(Text) : UpperAZ(Text);
  std::atomic<bool> found = false;
  ParallelFor(Executor, n, 4096, [&](std::int64_t b, std::int64_t e) {
    bool any = false;
    std::string upper;
    for (std::int64_t i = b; i < e; ++i) {
      TTreeRecord& r = *Values.data[static_cast<std::size_t>(i)];
      bool m;
      if (CaseSensitive) {
        m = MatchesMask(pattern, r.StrValue);
      } else {
        upper.assign(r.StrValue);
        for (char& ch : upper)
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        m = MatchesMask(pattern, upper);
      }
      r.Selected = m;
      any |= m;
    }
    if (any) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

// ------------------------------------------------------------------ TQvSearch

TQvSearch::TQvSearch(TQvDocument& Doc) : FDoc(Doc) {}

TQvSearch::~TQvSearch() { EndRun(); }

void TQvSearch::Loaded() {
  EndRun();
  FSearchField = "All";
  FFoundX = 0;
  FFoundY = 0;
  FMarks.clear();
}

std::vector<std::string> TQvSearch::FieldChoices(int* Selected) const {
  std::vector<std::string> names{"All"};
  const auto lower = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  };
  const std::string want = lower(FSearchField);
  int sel = 0;
  for (std::int32_t c = 0; c < FDoc.DD().FieldsCount(); ++c) {
    names.push_back(FDoc.FieldName(c));
    if (sel == 0 && lower(names.back()) == want) sel = c + 1;
  }
  if (Selected) *Selected = sel;
  return names;
}

void TQvSearch::Begin() {
  EndRun();
  FStartY = 1;
  FStartX = 1;
  FFoundX = 0;
  FFoundY = 0;
  FReplaced = 0;
}

void TQvSearch::Mark(const std::string& Text, bool CaseSensitive, std::int32_t Field,
                     const std::atomic<bool>* Cancel) {
  TDatArray& dd = FDoc.DD();
  dd.WaitForStatistics();
  const std::int32_t cols = dd.FieldsCount();
  const TExecutor& exec = FDoc.Executor();
  const auto markColumn = [&](std::int32_t c) {
    TQvdField& f = *dd.FP()[static_cast<std::size_t>(c)];
    const bool found = MarkValues(f.Values, Text, CaseSensitive, exec,
                                  [&](std::string_view s) { return dd.IndexOfText(c, s); });
    if (found) dd.SetMarked(true);
  };
  FMarks.clear();
  if (Field > 0 && Field <= cols) {
    FSearchField = FDoc.FieldName(Field - 1);
    dd.UnMarkAll();
    markColumn(Field - 1);
    FStartX = FEndX = Field;
  } else {
    FSearchField = "All";
    FEndX = cols;
    for (std::int32_t c = 0; c < cols; ++c) {
      if (Cancel && *Cancel) break;
      markColumn(c);
    }
  }
}

std::int64_t TQvSearch::GridRows() const {
  return FRows ? static_cast<std::int64_t>(FRows->size()) : FDoc.DD().RowCount();
}

void TQvSearch::Snapshot() {
  TDatArray& dd = FDoc.DD();
  const std::int32_t last = std::min(FEndX, dd.FieldsCount());
  if (FMarks.size() < static_cast<std::size_t>(std::max(last, 0)) + 1)
    FMarks.resize(static_cast<std::size_t>(std::max(last, 0)) + 1);
  for (std::int32_t c = std::max(FStartX, 1); c <= last; ++c) {
    const TQvdField* f = dd.FP()[static_cast<std::size_t>(c - 1)];
    TColumnMarks& cm = FMarks[static_cast<std::size_t>(c)];
    if (cm.Field == f) continue;
    // Entries added later (by edits) are never marked: past the end reads as
    // unmarked.
    const TKelBinaryTree& v = f->Values;
    std::vector<std::uint8_t> m(static_cast<std::size_t>(v.Count()));
    bool any = false;
    for (std::int32_t i = 0; i < v.Count(); ++i) {
      m[static_cast<std::size_t>(i)] = v.data[static_cast<std::size_t>(i)]->Selected;
      any |= m[static_cast<std::size_t>(i)] != 0;
    }
    cm.Field = f;
    cm.Marks = any ? std::move(m) : std::vector<std::uint8_t>();
  }
}

void TQvSearch::NextMarked(std::int64_t& Row, std::int32_t& Col, std::int64_t LastRow,
                           const std::atomic<bool>* Cancel) {
  const TDatArray& dd = FDoc.DD();
  const std::int32_t last = std::min(FEndX, dd.FieldsCount());
  std::vector<std::int32_t> cols;
  for (std::int32_t c = std::max(FStartX, 1); c <= last; ++c)
    if (!FMarks[static_cast<std::size_t>(c)].Marks.empty()) cols.push_back(c);
  const auto marked = [&](std::int64_t r, std::int32_t c) {
    const std::vector<std::uint8_t>& m = FMarks[static_cast<std::size_t>(c)].Marks;
    const std::uint32_t id = dd.GetCellID(ModelRow(r), c - 1);
    return id < m.size() && m[id];
  };
  if (cols.empty()) {
    Row = LastRow + 1;
    return;
  }
  // The rest of the first row, from Col.
  for (std::int32_t c : cols)
    if (c >= Col && Row <= LastRow && marked(Row, c)) {
      Col = c;
      return;
    }
  for (std::int64_t r = Row + 1; r <= LastRow; ++r) {
    if ((r & 0xFFFF) == 0 && Cancel && *Cancel) break;
    for (std::int32_t c : cols)
      if (marked(r, c)) {
        Row = r;
        Col = c;
        return;
      }
  }
  Row = LastRow + 1;
}

void TQvSearch::EndRun() {
  if (FGroup) {
    std::unique_ptr<TQvDocument::TEditGroup> g = std::move(FGroup);
    g->Commit();
  }
}

TQvSearch::TWalkEnd TQvSearch::FindNext(const TConfirm& Confirm, const TVisit& Visit,
                                        bool StopAtReplaceAll, const std::atomic<bool>* Cancel) {
  FEverSearched = true;
  FLastX = 0;
  FLastY = 0;
  const std::int64_t rows = GridRows();
  FEndX = std::min(FEndX, FDoc.DD().FieldsCount());
  if (FDoc.Busy()) return TWalkEnd::End;
  Snapshot();
  if (FReplace && !FGroup)
    FGroup = std::make_unique<TQvDocument::TEditGroup>(FDoc, TEditCommand::Replace);
  // A search that reaches the end goes round once to the top, up to where
  // it started, so that Repeat Search after the last match finds the first.
  bool wrapped = FReplace;
  std::int64_t r = std::max(FFoundY, FStartY);
  std::int32_t c = std::max(FFoundX, FStartX);
  for (;;) {
    NextMarked(r, c, rows, Cancel);
    if (r > rows) {
      if (Cancel && *Cancel) {
        EndRun();
        return TWalkEnd::Cancelled;
      }
      if (FReplace) {
        FFoundY = rows + 1;
        FFoundX = FStartX - 1;
        EndRun();
        return TWalkEnd::End;
      }
      FFoundY = FStartY - 1;
      FFoundX = FStartX - 1;
      if (wrapped) return TWalkEnd::End;
      wrapped = true;
      r = FStartY;
      c = FStartX;
      continue;
    }
    if (Visit) Visit(r, c);
    FLastY = r;
    FLastX = c;
    FFoundY = r;
    FFoundX = c + 1;
    if (!FReplace) {
      if (c >= FEndX) {
        FFoundY = r + 1;
        FFoundX = FStartX - 1;
      }
      return TWalkEnd::Found;
    }
    bool stopAfter = false;
    if (FAction != raReplaceAll) {
      const TReplaceAction a = Confirm ? Confirm(r, c) : raCancel;
      if (a == raReplace) {
        FAction = raReplace;
      } else if (a == raSkip) {
        ++c;
        continue;
      } else if (a == raReplaceAll) {
        FAction = raReplaceAll;
        stopAfter = StopAtReplaceAll;
      } else {
        EndRun();
        return TWalkEnd::Cancelled;
      }
    }
    try {
      FDoc.SetCellText(ModelRow(r), c - 1, FReplaceWIth);
    } catch (...) {
      EndRun();
      throw;
    }
    ++FReplaced;
    ++c;
    if (stopAfter) return TWalkEnd::ReplaceAllAsked;
    if (Cancel && *Cancel) {
      EndRun();
      return TWalkEnd::Cancelled;
    }
  }
}

}  // namespace vyro
