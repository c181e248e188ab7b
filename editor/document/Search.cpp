/*
 * Finds and replaces values by working on dictionary entries rather than cells: Mark flags the
 * matching entries, and FindNext then walks the grid for cells whose entry is flagged. Snapshot
 * copies the flags into one byte array per column, which both the walk and the background index of
 * marked row blocks read. The walk uses that index to jump over blocks without marks, and scans
 * rows itself while the index does not hold. A run goes Begin, Mark, then FindNext once or
 * repeatedly; in replace mode its edits gather in one undo group that EndRun commits. ParallelFor
 * spreads the long passes over the executor's threads.
 */
#include "Search.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace vyro {

// There is no escape character, so a text holding "*" or "?" is always taken as a pattern, even in
// a case-sensitive search.
bool HasWildcards(std::string_view Text) {
  return Text.find_first_of("*?") != std::string_view::npos;
}

std::string UpperAZ(std::string_view Text) {
  std::string s(Text);
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

namespace {

// Must fold just as UpperAZ does, since that prepares the pattern this is compared with. Bytes of
// multi-byte UTF-8 characters lie outside a to z and pass unchanged.
inline char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The matcher; with FoldText the text's letters a to z count as upper case
// (the pattern is upper-cased by the caller), so no copy of the text is made.
template <bool FoldText>
bool Match(std::string_view P, std::string_view T) {
  // One character of the text: a byte and the continuation bytes after it.
  const auto next = [&](std::size_t i) {
    // Moves at least one byte even on a stray continuation byte, so the matching loop cannot stall
    // on malformed text.
    ++i;
    while (i < T.size() && (static_cast<unsigned char>(T[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  constexpr std::size_t none = std::string_view::npos;
  std::size_t p = 0, t = 0, starP = none, starT = 0;
  while (t < T.size()) {
    // Tested before the literal comparison, so a star in the pattern is never matched as a plain
    // character. The star first takes nothing; starP and starT remember where to resume if that
    // proves too short.
    if (p < P.size() && P[p] == '*') {
      starP = ++p;
      starT = t;
    } else if (p < P.size() && P[p] == '?') {
      ++p;
      t = next(t);
    } else if (p < P.size() && P[p] == (FoldText ? Fold(T[t]) : T[t])) {
      ++p;
      ++t;
    } else if (starP != none) {
      // The last star takes one more character and the rest is tried again.
      p = starP;
      // Only the last star needs retrying, as lengthening an earlier one cannot help. "*AB" on
      // "AAB": A matches, B fails on the second A, so the star takes the first A and "AB" then
      // matches the rest.
      t = starT = next(starT);
    } else {
      return false;
    }
  }
  while (p < P.size() && P[p] == '*') ++p;
  // The text is used up and trailing stars have matched nothing, so anything left in the pattern
  // is a failure: an empty text matches "" and "*" but not "?".
  return p == P.size();
}

}  // namespace

bool MatchesMask(std::string_view P, std::string_view T) { return Match<false>(P, T); }

// Threads claim chunks from a shared counter until none are left. The caller claims chunks too, so
// the work gets done even if the executor is slow to start its jobs.
void ParallelFor(const TExecutor& Executor, std::int64_t Count, std::int64_t Chunk,
                 const std::function<void(std::int64_t, std::int64_t)>& Body) {
  if (Count <= 0) return;
  Chunk = std::max<std::int64_t>(Chunk, 1);
  // Rounded up, so a short last chunk counts: 10 items in chunks of 4 make 3 chunks.
  const std::int64_t chunks = (Count + Chunk - 1) / Chunk;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  // One less than the hardware threads and one less than the chunks, because the caller does a
  // share itself. A single chunk therefore needs no helper.
  const std::int64_t helpers = Executor ? std::min<std::int64_t>(hw - 1, chunks - 1) : 0;
  if (helpers <= 0) {
    // Without helpers the whole range comes in one call, so Body must not assume that a range is
    // at most Chunk long.
    Body(0, Count);
    return;
  }
  // Held by shared pointer in each job, because a job that starts after the caller has returned
  // still reads Next.
  struct TState {
    std::atomic<std::int64_t> Next{0};
    std::int64_t Done = 0;
    std::mutex M;
    std::condition_variable Cv;
  };
  auto st = std::make_shared<TState>();
  // A plain pointer to the caller's function. It is followed only after a chunk has been claimed,
  // and the caller cannot return before each claimed chunk is counted in Done.
  const auto* body = &Body;
  const auto run = [st, body, Count, Chunk, chunks] {
    std::int64_t did = 0;
    for (;;) {
      const std::int64_t b = st->Next.fetch_add(Chunk);
      if (b >= Count) break;
      (*body)(b, std::min(Count, b + Chunk));
      ++did;
    }
    // Counted locally and added once, so a job takes the lock at most one time, and not at all
    // when it came too late for a chunk.
    if (did == 0) return;
    std::lock_guard lock(st->M);
    // Changed under the mutex the caller waits with, so the last notification cannot be missed and
    // Body's writes are visible to the caller afterwards.
    st->Done += did;
    if (st->Done == chunks) st->Cv.notify_all();
  };
  for (std::int64_t i = 0; i < helpers; ++i) Executor(run);
  run();
  std::unique_lock lock(st->M);
  st->Cv.wait(lock, [&] { return st->Done == chunks; });
}

namespace {

// The lowest entry whose text equals Text, by one parallel pass.
std::int32_t FindFirst(const TKelBinaryTree& Values, std::string_view Text, const TExecutor& Exec) {
  // The entry count stands for "not found", being higher than each valid index.
  std::atomic<std::int64_t> best = Values.Count();
  ParallelFor(Exec, Values.Count(), 1 << 15, [&](std::int64_t b, std::int64_t e) {
    // Stops as soon as a lower match is known elsewhere; entries past it cannot change the result.
    for (std::int64_t i = b; i < e && i < best.load(std::memory_order_relaxed); ++i)
      if (Values.data[static_cast<std::size_t>(i)]->StrValue == Text) {
        std::int64_t cur = best.load();
        // Lowers best to i unless another thread has already put a lower index there; a failed
        // exchange reloads cur for the next comparison.
        while (i < cur && !best.compare_exchange_weak(cur, i)) {
        }
        return;
      }
  });
  const std::int64_t i = best.load();
  return i < Values.Count() ? static_cast<std::int32_t>(i) : -1;
}

}  // namespace

// An exact search sets one mark through an index lookup or a parallel pass; the other kinds run
// the matcher over each entry and overwrite its mark, true or false.
bool MarkValues(TKelBinaryTree& Values, std::string_view Text, bool CaseSensitive,
                const TExecutor& Executor,
                const std::function<std::int32_t(std::string_view)>& Lookup,
                std::int32_t* ExactEntry) {
  const std::int32_t n = Values.Count();
  if (CaseSensitive && !HasWildcards(Text)) {
    // The field's index when it has one; building it for one lookup would
    // cost far more than a pass over the entries.
    const std::int32_t i = Lookup ? Lookup(Text) : FindFirst(Values, Text, Executor);
    // Covers both "not found" and an index outside the entries. ExactEntry is left untouched then,
    // so callers may read it only after a true result.
    if (i < 0 || i >= n) return false;
    if (ExactEntry) *ExactEntry = i;
    Values.data[static_cast<std::size_t>(i)]->Selected = true;
    return true;
  }
  // Only the pattern is upper-cased up front; the matcher folds the entry texts as it reads them.
  const std::string pattern = CaseSensitive ? std::string(Text) : UpperAZ(Text);
  std::atomic<bool> found = false;
  ParallelFor(Executor, n, 4096, [&](std::int64_t b, std::int64_t e) {
    bool any = false;
    for (std::int64_t i = b; i < e; ++i) {
      const TTreeRecord r = Values.data[static_cast<std::size_t>(i)];
      const bool m =
          CaseSensitive ? Match<false>(pattern, r.StrValue) : Match<true>(pattern, r.StrValue);
      r.Selected = m;
      any |= m;
    }
    // One store per range instead of one per match keeps the threads from contending. The relaxed
    // order is enough because ParallelFor synchronizes before found is read.
    if (any) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

// ------------------------------------------------------------------ TQvSearch

struct TQvSearch::TMarkIndex {
  // Guards Done and Generation, which the job and the walk change while others may look at them.
  std::mutex M;
  // Once this is seen true under the lock, the job writes no more, and Blocks can be read without
  // locking.
  bool Done = false;
  // Table generation and row count the flags were made for; a difference in either makes the index
  // unusable.
  std::uint64_t Generation = 0;
  std::int64_t Rows = 0;
  struct TField {
    std::int32_t Pos;  // in the QVD object's fields
    // The same vector object as in FMarks, not a copy: UsableIndex recognizes a column's marks by
    // comparing the pointers.
    std::shared_ptr<const std::vector<std::uint8_t>> Marks;
    std::uint32_t Only;
    std::vector<std::uint8_t> Blocks;  // written by the job until Done
  };
  // Set before the job starts and never resized after.
  std::vector<TField> Fields;
};

TQvSearch::TQvSearch(TQvDocument& Doc) : FDoc(Doc) {}

// Commits an open undo group, so the document must outlive this object.
TQvSearch::~TQvSearch() { EndRun(); }

// Any open group is committed first. Marks are then taken as known with none recorded, which holds
// only if the new table's entries come unmarked.
void TQvSearch::Loaded() {
  EndRun();
  FMarkedBy.clear();
  FMarksKnown = true;
  FSearchField = "All";
  FFoundX = 0;
  FFoundY = 0;
  FMarks.clear();
  FIndex.reset();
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
    // The first field with the name wins when several share it. The index is shifted by one
    // because "All" is entry 0.
    if (sel == 0 && lower(names.back()) == want) sel = c + 1;
  }
  if (Selected) *Selected = sel;
  return names;
}

// Closes the previous run's undo group and moves the walk back to the first data cell. Marks stay
// as they are until Mark is called.
void TQvSearch::Begin() {
  EndRun();
  FStartY = 1;
  FStartX = 1;
  FFoundX = 0;
  FFoundY = 0;
  FReplaced = 0;
}

// Marks the chosen column or each displayed one, adds up the matching cells, and records what was
// marked so that ClearMarks can later undo just that.
void TQvSearch::Mark(const std::string& Text, bool CaseSensitive, std::int32_t Field,
                     const std::atomic<bool>* Cancel) {
  TDatArray& dd = FDoc.DD();
  dd.WaitForStatistics();
  const std::int32_t cols = dd.FieldsCount();
  const TExecutor& exec = FDoc.Executor();
  const bool exact = CaseSensitive && !HasWildcards(Text);
  const auto markColumn = [&](std::int32_t c) {
    TQvdField& f = *dd.FP()[static_cast<std::size_t>(c)];
    std::function<std::int32_t(std::string_view)> lookup;
    // Left empty when the column has no index, which makes MarkValues search the entries in
    // parallel instead.
    if (dd.HasIndex(c)) lookup = [&](std::string_view s) { return dd.IndexOfText(c, s); };
    const bool found = MarkValues(f.Values, Text, CaseSensitive, exec, lookup, &FExactEntry);
    if (found) dd.SetMarked(true);
    auto it = std::find_if(FMarkedBy.begin(), FMarkedBy.end(),
                           [&](const TMarkedBy& m) { return m.Field == &f; });
    if (it == FMarkedBy.end()) it = FMarkedBy.insert(FMarkedBy.end(), TMarkedBy{&f, false, {}});
    // Such a pass has rewritten the mark of each entry, so the single entries noted earlier no
    // longer matter and clearing has to visit the whole field.
    if (!exact) {
      it->Whole = true;
      it->Entries.clear();
    } else if (found && !it->Whole) {
      // Not noted when the field is already recorded as whole, since clearing it covers this entry
      // too.
      it->Entries.push_back(FExactEntry);
    }
  };
  // Sums the entries' own counts instead of reading rows: two marked entries held by 3 and 5 cells
  // add 8.
  const auto countColumn = [&](std::int32_t c) {
    const TKelBinaryTree& v = dd.FP()[static_cast<std::size_t>(c)]->Values;
    for (std::int32_t i = 0; i < v.Count(); ++i) {
      const TTreeRecord e = v.data[static_cast<std::size_t>(i)];
      if (e.Selected) FMatched += e.Count;
    }
  };
  // Makes the next Snapshot read the marks anew; otherwise the walk would follow those of the
  // previous search.
  FMarks.clear();
  FMatched = 0;
  if (Field > 0 && Field <= cols) {
    FSearchField = FDoc.FieldName(Field - 1);
    // Has to come before markColumn, as it also resets the document's marked flag and the record
    // of marks. An exact search sets only one mark, so the field's old ones must be cleared here;
    // a full pass overwrites them anyway.
    ClearMarks(exact ? nullptr : dd.FP()[static_cast<std::size_t>(Field - 1)]);
    markColumn(Field - 1);
    countColumn(Field - 1);
    FStartX = FEndX = Field;
  } else {
    FSearchField = "All";
    // FStartX is not set here: after a single-field search, Begin has to put it back to 1 or the
    // walk would start at that field's column.
    FEndX = cols;
    for (std::int32_t c = 0; c < cols; ++c) {
      if (Cancel && *Cancel) break;
      markColumn(c);
      countColumn(c);
    }
  }
}

// Clears either all entries or just those recorded in FMarkedBy, depending on whether FMarksKnown
// still holds, and leaves the record empty and known.
void TQvSearch::ClearMarks(const TQvdField* Remarked) {
  TDatArray& dd = FDoc.DD();
  if (!dd.Marked()) {
    FMarkedBy.clear();
    FMarksKnown = true;
    return;
  }
  const TExecutor& exec = FDoc.Executor();
  const auto clearAll = [&](TKelBinaryTree& v) {
    ParallelFor(exec, v.Count(), 1 << 15, [&](std::int64_t b, std::int64_t e) {
      for (std::int64_t i = b; i < e; ++i) v.data[static_cast<std::size_t>(i)]->Selected = false;
    });
  };
  if (!FMarksKnown) {
    for (TQvdField* f : dd.FP()) clearAll(f->Values);
  } else {
    // Only what earlier searches marked: the entries an exact search set,
    // and whole fields that a pass set, unless this pass sets them anew.
    for (TMarkedBy& m : FMarkedBy) {
      TKelBinaryTree& v = m.Field->Values;
      if (m.Whole) {
        if (m.Field != Remarked) clearAll(v);
      } else {
        for (std::int32_t i : m.Entries)
          if (i >= 0 && i < v.Count()) v.data[static_cast<std::size_t>(i)]->Selected = false;
      }
    }
  }
  dd.SetMarked(false);
  FMarkedBy.clear();
  FMarksKnown = true;
}

std::int64_t TQvSearch::GridRows() const {
  return FRows ? static_cast<std::int64_t>(FRows->size()) : FDoc.DD().RowCount();
}

// Must run before UsableIndex, StartIndex or NextMarked, which all rely on FMarks for the walk's
// columns.
void TQvSearch::Snapshot() {
  TDatArray& dd = FDoc.DD();
  const std::int32_t last = std::min(FEndX, dd.FieldsCount());
  // Slots are numbered by grid column, so slot 0 stays unused and one more than the last column is
  // needed.
  if (FMarks.size() < static_cast<std::size_t>(std::max(last, 0)) + 1)
    FMarks.resize(static_cast<std::size_t>(std::max(last, 0)) + 1);
  for (std::int32_t c = std::max(FStartX, 1); c <= last; ++c) {
    const TQvdField* f = dd.FP()[static_cast<std::size_t>(c - 1)];
    TColumnMarks& cm = FMarks[static_cast<std::size_t>(c)];
    // Already taken for this field. After a column move another field stands here and the marks
    // are taken again.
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
    cm.Only = kQvdNull;
    std::int64_t count = 0;
    // Stops at the second mark, as only "exactly one" matters: marks 0,1,0 give Only = 1, while
    // 1,1,0 count to 2 and reset it.
    for (std::size_t i = 0; i < m.size() && count < 2; ++i)
      if (m[i]) {
        ++count;
        cm.Only = static_cast<std::uint32_t>(i);
      }
    if (count != 1) cm.Only = kQvdNull;
    cm.Marks.reset();
    // A null Marks tells the walk and the index to leave this column out.
    if (!any) continue;
    // The same marks as the index was made from: it may still hold.
    if (FIndex) {
      // Taking over the index's own vector when the contents are equal keeps the pointer
      // comparison in UsableIndex true, so the index survives a retaken snapshot.
      const std::int32_t pos = dd.FFPPos()[static_cast<std::size_t>(c - 1)];
      for (const TMarkIndex::TField& x : FIndex->Fields)
        if (x.Pos == pos && *x.Marks == m) cm.Marks = x.Marks;
    }
    if (!cm.Marks) cm.Marks = std::make_shared<const std::vector<std::uint8_t>>(std::move(m));
  }
}

// ------------------------------------------------------------------ the index of marked rows

std::shared_ptr<TQvSearch::TMarkIndex> TQvSearch::UsableIndex(
    std::vector<const std::vector<std::uint8_t>*>* Blocks) {
  if (!FIndex) return nullptr;
  const TDatArray& dd = FDoc.DD();
  // Done and Generation have to be read under the lock, since the job or a replacing walk may
  // change them.
  std::lock_guard lock(FIndex->M);
  if (!FIndex->Done || FIndex->Generation != dd.Generation() || FIndex->Rows != dd.RowCount())
    return nullptr;
  const std::int32_t last = std::min(FEndX, dd.FieldsCount());
  if (Blocks) Blocks->assign(static_cast<std::size_t>(std::max(last, 0)) + 1, nullptr);
  for (std::int32_t c = std::max(FStartX, 1); c <= last; ++c) {
    if (static_cast<std::size_t>(c) >= FMarks.size()) return nullptr;
    const TColumnMarks& cm = FMarks[static_cast<std::size_t>(c)];
    if (!cm.Marks) continue;
    const std::int32_t pos = dd.FFPPos()[static_cast<std::size_t>(c - 1)];
    const TMarkIndex::TField* found = nullptr;
    for (const TMarkIndex::TField& x : FIndex->Fields)
      if (x.Pos == pos && x.Marks == cm.Marks) found = &x;
    // One marked column without flags rules out the whole index, because the walk would jump over
    // that column's matches.
    if (!found) return nullptr;
    // Points into the index, so the caller must keep the returned shared pointer for as long as it
    // uses Blocks.
    if (Blocks) (*Blocks)[static_cast<std::size_t>(c)] = &found->Blocks;
  }
  return FIndex;
}

// Collects the walk's marked columns and hands them to a reader job that flags each block of rows
// holding a marked cell. Replaces the previous index even if that one still holds.
void TQvSearch::StartIndex() {
  TDatArray& dd = FDoc.DD();
  auto index = std::make_shared<TMarkIndex>();
  index->Generation = dd.Generation();
  index->Rows = dd.RowCount();
  const std::int32_t last = std::min(FEndX, dd.FieldsCount());
  for (std::int32_t c = std::max(FStartX, 1); c <= last; ++c) {
    if (static_cast<std::size_t>(c) >= FMarks.size()) break;
    const TColumnMarks& cm = FMarks[static_cast<std::size_t>(c)];
    if (cm.Marks)
      index->Fields.push_back(
          {dd.FFPPos()[static_cast<std::size_t>(c - 1)], cm.Marks, cm.Only, {}});
  }
  FIndex.reset();
  if (index->Fields.empty()) return;
  FIndex = index;
  // By field position, so that the job never reads the display order,
  // which a column move changes without the table's generation.
  dd.StartReader([index, &dd](const std::atomic<bool>& Stop) {
    const std::int64_t rows = index->Rows;
    // Rounded up for a partial last block: 10000 rows make 3 blocks of 4096.
    const std::int64_t blocks = (rows + kMarkBlock - 1) / kMarkBlock;
    for (TMarkIndex::TField& f : index->Fields)
      f.Blocks.assign(static_cast<std::size_t>(blocks), 0);
    for (std::int64_t b = 0; b < blocks; ++b) {
      // A stopped job leaves Done false, so its half-filled flags are never used.
      if (Stop.load(std::memory_order_relaxed)) return;
      const std::int64_t end = std::min(rows, (b + 1) * kMarkBlock);
      for (TMarkIndex::TField& f : index->Fields) {
        const std::vector<std::uint8_t>& marks = *f.Marks;
        for (std::int64_t r = b * kMarkBlock; r < end; ++r) {
          const std::uint32_t id = dd.FieldSymbol(r, f.Pos);
          // An id past the end of the marks belongs to an entry added after they were taken and
          // counts as unmarked.
          if (f.Only != kQvdNull ? id == f.Only : id < marks.size() && marks[id]) {
            f.Blocks[static_cast<std::size_t>(b)] = 1;
            // One marked cell settles the block for this field.
            break;
          }
        }
      }
    }
    std::lock_guard lock(index->M);
    index->Done = true;
  });
}

// Does nothing when the index holds or a fitting one is being made; otherwise starts a new one.
void TQvSearch::KeepIndex() {
  if (!FEverSearched || FDoc.Busy() || !FDoc.DD().Marked()) return;
  FEndX = std::min(FEndX, FDoc.DD().FieldsCount());
  Snapshot();
  if (UsableIndex()) return;
  if (FIndex) {
    // One under way for the marks and the table of now is left to finish.
    bool underWay = false;
    {
      std::lock_guard lock(FIndex->M);
      underWay = !FIndex->Done && FIndex->Generation == FDoc.DD().Generation() &&
                 FIndex->Rows == FDoc.DD().RowCount();
    }
    if (underWay) {
      std::size_t marked = 0;
      bool same = true;
      for (std::int32_t c = std::max(FStartX, 1); c <= FEndX; ++c) {
        const TColumnMarks& cm = FMarks[static_cast<std::size_t>(c)];
        if (!cm.Marks) continue;
        ++marked;
        same =
            same && std::any_of(FIndex->Fields.begin(), FIndex->Fields.end(),
                                [&](const TMarkIndex::TField& x) { return x.Marks == cm.Marks; });
      }
      // Equal counts matter as well as matching marks: they rule out an index begun for more
      // columns than the walk now has.
      if (same && marked == FIndex->Fields.size()) return;
    }
  }
  StartIndex();
}

// Not a pure query: it clamps FEndX and takes missing marks first, as UsableIndex compares against
// them.
bool TQvSearch::IndexReady() {
  FEndX = std::min(FEndX, FDoc.DD().FieldsCount());
  Snapshot();
  return UsableIndex() != nullptr;
}

// Tries the rest of the first row, then either skips by block flags or scans the rows, near ones
// first and the remainder in parallel. Row and Col carry the start in and the hit out.
void TQvSearch::NextMarked(std::int64_t& Row, std::int32_t& Col, std::int64_t LastRow,
                           const std::atomic<bool>* Cancel,
                           const std::vector<const std::vector<std::uint8_t>*>* Blocks) {
  const TDatArray& dd = FDoc.DD();
  const std::int32_t last = std::min(FEndX, dd.FieldsCount());
  // The walk's columns with marks; one marked entry is tested by its symbol.
  struct TTest {
    std::int32_t Col;
    const std::vector<std::uint8_t>* Marks;
    std::uint32_t Only;
  };
  std::vector<TTest> tests;
  for (std::int32_t c = std::max(FStartX, 1); c <= last; ++c) {
    const TColumnMarks& cm = FMarks[static_cast<std::size_t>(c)];
    if (cm.Marks) tests.push_back({c, cm.Marks.get(), cm.Only});
  }
  const auto marked = [&](std::int64_t r, const TTest& t) {
    // Grid columns start at 1 and the table's at 0, hence the shift.
    const std::uint32_t id = dd.GetCellID(ModelRow(r), t.Col - 1);
    if (t.Only != kQvdNull) return id == t.Only;
    return id < t.Marks->size() && (*t.Marks)[id];
  };
  if (tests.empty()) {
    Row = LastRow + 1;
    return;
  }
  // The rest of the first row, from Col.
  if (Row <= LastRow)
    for (const TTest& t : tests)
      if (t.Col >= Col && marked(Row, t)) {
        // The tests are in column order, so the first hit is the leftmost marked cell.
        Col = t.Col;
        return;
      }
  if (Blocks) {
    // The blocks of model rows where any of the walk's columns has a mark;
    // only those are read.
    std::vector<std::uint8_t> any;
    for (const TTest& t : tests) {
      const std::vector<std::uint8_t>& b = *(*Blocks)[static_cast<std::size_t>(t.Col)];
      // Flags of all the walk's columns are merged, so a block is skipped only when none of them
      // has a mark in it.
      if (any.empty()) any.assign(b.size(), 0);
      for (std::size_t k = 0; k < b.size() && k < any.size(); ++k) any[k] |= b[k];
    }
    const auto blocks = static_cast<std::int64_t>(any.size());
    // The first grid row that shows model row M or one after it.
    const auto gridRowOf = [&](std::int64_t M) -> std::int64_t {
      if (!FRows) return M + 1;
      // Needs the visible rows in ascending order. With rows 2, 5, 9 and M = 4 the search stops at
      // 5, which is grid row 2.
      return (std::lower_bound(FRows->begin(), FRows->end(), M) - FRows->begin()) + 1;
    };
    std::int64_t r = Row + 1;
    while (r <= LastRow) {
      std::int64_t b = ModelRow(r) / kMarkBlock;
      if (b < blocks && any[static_cast<std::size_t>(b)]) {
        const std::int64_t end = (b + 1) * kMarkBlock;
        // Reads until the model row leaves the block; a filter may show only a few of its rows, or
        // none marked.
        for (; r <= LastRow && ModelRow(r) < end; ++r)
          for (const TTest& t : tests)
            if (marked(r, t)) {
              Row = r;
              Col = t.Col;
              return;
            }
        continue;
      }
      do ++b;
      while (b < blocks && !any[static_cast<std::size_t>(b)]);
      if (b >= blocks) break;
      // Always moves forward, as the new block lies after the current one. From model row 100 with
      // only block 3 flagged, the walk goes on at model row 12288.
      r = gridRowOf(b * kMarkBlock);
    }
    Row = LastRow + 1;
    return;
  }
  const auto firstIn = [&](std::int64_t b, std::int64_t e, std::int32_t& c) -> std::int64_t {
    for (std::int64_t r = b; r < e; ++r)
      for (const TTest& t : tests)
        if (marked(r, t)) {
          c = t.Col;
          return r;
        }
    return -1;
  };
  // Near rows on this thread; the rest in parallel blocks, the lowest found wins.
  constexpr std::int64_t kBlock = 1 << 16;
  const std::int64_t from = Row + 1;
  const std::int64_t nearEnd = std::min(LastRow + 1, from + kBlock);
  std::int32_t c = 0;
  std::int64_t r = from < nearEnd ? firstIn(from, nearEnd, c) : -1;
  if (r < 0 && nearEnd <= LastRow) {
    const std::int64_t blocks = (LastRow + 1 - nearEnd + kBlock - 1) / kBlock;
    std::atomic<std::int64_t> best = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int32_t> cols(static_cast<std::size_t>(blocks), 0);
    std::vector<std::int64_t> rows(static_cast<std::size_t>(blocks), -1);
    ParallelFor(FDoc.Executor(), blocks, 1, [&](std::int64_t k0, std::int64_t k1) {
      for (std::int64_t k = k0; k < k1; ++k) {
        const std::int64_t b = nearEnd + k * kBlock;
        // Blocks starting after the best hit cannot improve it; earlier ones are still scanned, so
        // a quick hit further down does not win.
        if (b > best.load(std::memory_order_relaxed) || (Cancel && *Cancel)) return;
        std::int32_t col = 0;
        const std::int64_t found = firstIn(b, std::min(LastRow + 1, b + kBlock), col);
        if (found < 0) continue;
        // Each block has its own slot, written by the one thread that claimed it, so row and
        // column need no lock.
        rows[static_cast<std::size_t>(k)] = found;
        cols[static_cast<std::size_t>(k)] = col;
        std::int64_t cur = best.load();
        while (found < cur && !best.compare_exchange_weak(cur, found)) {
        }
        return;
      }
    });
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (rows[k] >= 0 && rows[k] == best.load()) {
        r = rows[k];
        c = cols[k];
        break;
      }
  }
  // Also reached when the scan was cancelled; Walk tells the two apart by looking at Cancel.
  if (r < 0) {
    Row = LastRow + 1;
    return;
  }
  Row = r;
  Col = c;
}

void TQvSearch::EndRun() {
  if (FGroup) {
    // Taken out of the member before committing, so a second EndRun finds nothing to do.
    std::unique_ptr<TQvDocument::TEditGroup> g = std::move(FGroup);
    g->Commit();
  }
}

// Runs one walk and then sees to the index, so that the next call can skip unmarked blocks.
TQvSearch::TWalkEnd TQvSearch::FindNext(const TConfirm& Confirm, const TVisit& Visit,
                                        bool StopAtReplaceAll, const std::atomic<bool>* Cancel) {
  FEverSearched = true;
  // Cleared first, so that LastY and LastX read 0 when this walk reaches no cell.
  FLastX = 0;
  FLastY = 0;
  FEndX = std::min(FEndX, FDoc.DD().FieldsCount());
  // Inside a command the walk is the command's own work (a replace-all on
  // a worker); anyone else waits for the document.
  if (FDoc.Refused()) return TWalkEnd::End;
  const std::int64_t replaced = FReplaced;
  const TWalkEnd end = Walk(Confirm, Visit, StopAtReplaceAll, Cancel);
  // The index for the next Repeat Search: made when missing, made again
  // when replacements emptied blocks. Not while a Yes to all goes on.
  if (end != TWalkEnd::ReplaceAllAsked) {
    // After replacements the old index still counts as valid, so KeepIndex would retain it;
    // StartIndex is called directly to drop flags of emptied blocks.
    if (FReplaced != replaced && FDoc.DD().Marked())
      StartIndex();
    else
      KeepIndex();
  }
  return end;
}

// Goes from hit to hit. A search returns at the first one; a replace asks, writes and goes on
// until the end, a cancel, an error or a handover.
TQvSearch::TWalkEnd TQvSearch::Walk(const TConfirm& Confirm, const TVisit& Visit,
                                    bool StopAtReplaceAll, const std::atomic<bool>* Cancel) {
  const std::int64_t rows = GridRows();
  Snapshot();
  std::vector<const std::vector<std::uint8_t>*> blocks;
  // Held for the whole walk, because blocks points into it.
  const std::shared_ptr<TMarkIndex> index = UsableIndex(&blocks);
  // A group left open by a walk that ended with ReplaceAllAsked is continued, which keeps both
  // parts in one undo entry.
  if (FReplace && !FGroup)
    FGroup = std::make_unique<TQvDocument::TEditGroup>(FDoc, TEditCommand::Replace);
  // A search that reaches the end goes round once to the top, up to where
  // it started, so that Repeat Search after the last match finds the first.
  bool wrapped = FReplace;
  std::int64_t r = std::max(FFoundY, FStartY);
  std::int32_t c = std::max(FFoundX, FStartX);
  for (;;) {
    NextMarked(r, c, rows, Cancel, index ? &blocks : nullptr);
    if (r > rows) {
      if (Cancel && *Cancel) {
        EndRun();
        return TWalkEnd::Cancelled;
      }
      if (FReplace) {
        // Past the last row, so another replace walk finds nothing until Begin or a cell selection
        // moves the position.
        FFoundY = rows + 1;
        FFoundX = FStartX - 1;
        EndRun();
        return TWalkEnd::End;
      }
      // Below the start on purpose: the next walk takes the larger of the two positions and so
      // begins at the top.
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
      // After the last column the next search resumes one row down: with FEndX 3, a hit at row 7,
      // column 3 continues at row 8 from FStartX.
      if (c >= FEndX) {
        FFoundY = r + 1;
        FFoundX = FStartX - 1;
      }
      return TWalkEnd::Found;
    }
    bool stopAfter = false;
    if (FAction != raReplaceAll) {
      // Without a Confirm function the answer is Cancel, so an unattended replace must have
      // FAction set to raReplaceAll.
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
        // Cells replaced before the cancel keep their new text and are committed as one undo
        // entry.
        EndRun();
        return TWalkEnd::Cancelled;
      }
    }
    try {
      FDoc.SetCellText(ModelRow(r), c - 1, FReplaceWIth);
    } catch (...) {
      // The group is closed before the error goes on to the caller, so the earlier replacements
      // stay undoable together.
      EndRun();
      throw;
    }
    if (index) {
      // This cell was the only change, and the walk has passed it.
      std::lock_guard lock(index->M);
      // Carrying the new generation over keeps the index valid for the rest of the walk. A flag
      // may stay set for a block with no mark left, which costs only a read.
      index->Generation = FDoc.DD().Generation();
    }
    ++FReplaced;
    // May now lie beyond the last column; NextMarked then finds nothing left in this row and goes
    // on to the next.
    ++c;
    // Returns without EndRun, so the undo group stays open for the walk that does the rest.
    if (stopAfter) return TWalkEnd::ReplaceAllAsked;
    if (Cancel && *Cancel) {
      EndRun();
      return TWalkEnd::Cancelled;
    }
  }
}

}  // namespace vyro
