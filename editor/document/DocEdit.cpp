// The editing commands of a document and the steps that take them back.
// Every command runs inside one TEditGroup: its steps become one entry of
// the undo history, and an error part way through takes back what the
// command had already done, so that a command either completes or leaves
// the document as it was.
#include <algorithm>
#include <stdexcept>

#include "QvDocument.h"
#include "keltools.h"

namespace vyro {

// Changed raises FModifiedData for the commands that give true here. Sort and the two renames
// leave the flag as it is but still get a new revision number, since Changed decides that
// separately through ChangesSavedData; marks get neither.
bool SetsModifiedFlag(TEditCommand Command) {
  switch (Command) {
    case TEditCommand::CellEdit:
    case TEditCommand::Cut:
    case TEditCommand::Paste:
    case TEditCommand::InsertRow:
    case TEditCommand::AppendRow:
    case TEditCommand::DeleteRows:
    case TEditCommand::InsertColumn:
    case TEditCommand::DeleteColumns:
    case TEditCommand::DeleteMarked:
    case TEditCommand::MoveColumn:
    case TEditCommand::ChangeSize:
    case TEditCommand::Replace:
    case TEditCommand::Clear:
      return true;
    case TEditCommand::Sort:
    case TEditCommand::RenameTable:
    case TEditCommand::RenameField:
    case TEditCommand::Mark:
    case TEditCommand::UnMark:
      return false;
  }
  // The switch has no default label, so a compiler can warn when a new enumerator is not listed
  // above. A value that matches no case counts as a modification.
  return true;
}

// The outermost TEditGroup copies this into the name of its undo entry. The results are string
// literals, so the pointer stays valid; a value that matches no case gives an empty text, not
// null.
const char* EditCommandName(TEditCommand Command) {
  switch (Command) {
    case TEditCommand::CellEdit:
      return "Edit";
    case TEditCommand::Cut:
      return "Cut";
    case TEditCommand::Paste:
      return "Paste";
    case TEditCommand::InsertRow:
      return "Insert Row";
    case TEditCommand::AppendRow:
      return "Add Row";
    case TEditCommand::DeleteRows:
      return "Delete Rows";
    case TEditCommand::InsertColumn:
      return "Insert Column";
    case TEditCommand::DeleteColumns:
      return "Delete Columns";
    case TEditCommand::DeleteMarked:
      return "Delete Marked";
    case TEditCommand::MoveColumn:
      return "Move Column";
    case TEditCommand::ChangeSize:
      return "Change Size";
    case TEditCommand::Replace:
      return "Replace";
    case TEditCommand::Sort:
      return "Sort";
    case TEditCommand::RenameTable:
      return "Rename Table";
    case TEditCommand::RenameField:
      return "Rename Field";
    case TEditCommand::Mark:
      return "Mark";
    case TEditCommand::UnMark:
      return "UnMark";
    case TEditCommand::Clear:
      return "Clear";
  }
  return "";
}

// A struct nested in TQvDocument has the access rights of a member, which the step classes in the
// unnamed namespace below lack. TRenameStep goes through it to reach the table name.
struct TQvDocument::TStepAccess {
  static std::string& TableName(TQvDocument& Doc) { return Doc.FTableName; }
};

namespace {

// Marks are not written by a save: they are no unsaved work.
bool ChangesSavedData(TEditCommand Command) {
  return Command != TEditCommand::Mark && Command != TEditCommand::UnMark;
}

// ------------------------------------------------------------------ steps

// Cells by field position, with the symbol before and after: dictionary
// entries are never removed while a table is open, so a symbol stays valid.
class TCellsStep : public TUndoStep {
 public:
  // FieldPos is the number FFPPos() holds for a displayed column, not the column itself, so a
  // change still finds its field after columns were moved or hidden.
  struct TChange {
    std::int64_t Row;
    std::int32_t FieldPos;
    std::uint32_t Old;
    std::uint32_t New;
  };
  std::vector<TChange> Changes;
  // Runs backwards because one cell may be listed twice: with changes 5 to 7 and then 7 to 9,
  // going back puts 7 and then 5, while a forward run would end on 7.
  void Undo(TQvDocument& Doc) override {
    for (auto it = Changes.rbegin(); it != Changes.rend(); ++it)
      Doc.DD().PutFieldSymbol(it->Row, it->FieldPos, it->Old);
  }
  void Redo(TQvDocument& Doc) override {
    for (const TChange& c : Changes) Doc.DD().PutFieldSymbol(c.Row, c.FieldPos, c.New);
  }
  // Counts the capacity of the vector, not its size, because the reserved memory is held as well.
  // The other steps with vectors measure themselves the same way.
  std::size_t Bytes() const override { return sizeof *this + Changes.capacity() * sizeof(TChange); }
};

// Holds no cell contents. Undo drops the rows it takes out, and Redo inserts new ones; texts
// written into them by the same command belong to a later step, which is undone before this one
// and redone after it.
class TRowsInsertedStep : public TUndoStep {
 public:
  TRowsInsertedStep(std::int64_t At, std::int64_t Count) : FAt(At), FCount(Count) {}
  void Undo(TQvDocument& Doc) override { Doc.DD().TakeRows(FAt, FCount); }
  void Redo(TQvDocument& Doc) override { Doc.DD().InsertRows(FAt, FCount); }
  std::size_t Bytes() const override { return sizeof *this; }

 private:
  std::int64_t FAt, FCount;
};

// Rows deleted: they are kept as taken (handles into the raw block and
// their own buffers), so bringing them back copies no cell.
class TRowsTakenStep : public TUndoStep {
 public:
  // FPlaces is copied from Rows before Rows is moved into FRows. This depends on FPlaces being
  // declared first, as members are initialised in order of declaration; swapped, the places would
  // be read from a moved-from object.
  explicit TRowsTakenStep(TRowStore::TTaken Rows) : FPlaces(Rows.Places), FRows(std::move(Rows)) {}
  // Undo hands the rows back and leaves FRows moved-from, and Redo fills it again from FPlaces.
  // The two must therefore alternate, starting with Undo, as the history does.
  void Undo(TQvDocument& Doc) override { Doc.DD().PutRows(std::move(FRows)); }
  void Redo(TQvDocument& Doc) override { FRows = Doc.DD().TakeRowsAt(FPlaces); }
  std::size_t Bytes() const override {
    return sizeof *this + FPlaces.capacity() * sizeof(std::int64_t) + FRows.Bytes();
  }

 private:
  std::vector<std::int64_t> FPlaces;
  TRowStore::TTaken FRows;
};

// Columns leaving or (back) entering the display. An inserted column stays
// in the QVD object when taken back, hidden, as a deleted one does.
class TColumnsStep : public TUndoStep {
 public:
  // At is the display column of the first field, and Positions are the fields' own positions.
  // Shown tells what the command did: true for inserted columns, false for deleted ones, and Undo
  // applies the opposite.
  TColumnsStep(std::int32_t At, std::vector<std::int32_t> Positions, bool Shown)
      : FAt(At), FPositions(std::move(Positions)), FShown(Shown) {}
  void Undo(TQvDocument& Doc) override { Apply(Doc, !FShown); }
  void Redo(TQvDocument& Doc) override { Apply(Doc, FShown); }
  std::size_t Bytes() const override {
    return sizeof *this + FPositions.capacity() * sizeof(std::int32_t);
  }

 private:
  // Hiding needs just a place and a count, as the columns stand side by side from FAt. Showing
  // needs the stored positions, because the display order no longer holds them.
  void Apply(TQvDocument& Doc, bool Show) {
    if (Show)
      Doc.DD().ShowFields(FAt, FPositions);
    else
      Doc.DD().HideFields(FAt, static_cast<std::int32_t>(FPositions.size()));
  }
  std::int32_t FAt;
  std::vector<std::int32_t> FPositions;
  bool FShown;
};

// To is the index after the column has been taken out. With the order {4,5,6,7}, From 0 and To 2,
// the erase leaves {5,6,7} and the insert gives {5,6,4,7}; calling it with From 2 and To 0
// restores {4,5,6,7}, which is how TMoveStep undoes. Both indexes must lie within the order, as
// nothing is checked here.
void MoveDisplayed(TDatArray& DD, std::int32_t From, std::int32_t To) {
  auto& order = DD.FFPPos();
  const std::int32_t moved = order[static_cast<std::size_t>(From)];
  order.erase(order.begin() + From);
  order.insert(order.begin() + To, moved);
  // The order was changed directly through the reference, so the field map has to be refreshed
  // afterwards or it would still follow the old order.
  DD.RefreshFieldMap();
}

class TMoveStep : public TUndoStep {
 public:
  TMoveStep(std::int32_t From, std::int32_t To) : FFrom(From), FTo(To) {}
  void Undo(TQvDocument& Doc) override { MoveDisplayed(Doc.DD(), FTo, FFrom); }
  void Redo(TQvDocument& Doc) override { MoveDisplayed(Doc.DD(), FFrom, FTo); }
  std::size_t Bytes() const override { return sizeof *this; }

 private:
  std::int32_t FFrom, FTo;
};

// A field (FieldPos >= 0) or the table (-1) renamed.
class TRenameStep : public TUndoStep {
 public:
  TRenameStep(std::int32_t FieldPos, std::string Old, std::string New)
      : FPos(FieldPos), FOld(std::move(Old)), FNew(std::move(New)) {}
  void Undo(TQvDocument& Doc) override { Name(Doc) = FOld; }
  void Redo(TQvDocument& Doc) override { Name(Doc) = FNew; }
  std::size_t Bytes() const override { return sizeof *this + FOld.capacity() + FNew.capacity(); }

 private:
  // Returns a reference that Undo and Redo assign to. The field is looked up again by its position
  // each time, so no pointer into Fields is kept between calls.
  std::string& Name(TQvDocument& Doc) {
    return FPos < 0 ? TQvDocument::TStepAccess::TableName(Doc)
                    : Doc.QVD().Fields[static_cast<std::size_t>(FPos)].FieldName;
  }
  std::int32_t FPos;
  std::string FOld, FNew;
};

class TOrderStep : public TUndoStep {
 public:
  // The same permutation serves both ways: the second argument of Reorder selects the inverse for
  // Undo. It costs four bytes a row, so a million rows keep about 4 MB in the history.
  explicit TOrderStep(std::vector<std::uint32_t> Order) : FOrder(std::move(Order)) {}
  void Undo(TQvDocument& Doc) override { Doc.DD().Reorder(FOrder, true); }
  void Redo(TQvDocument& Doc) override { Doc.DD().Reorder(FOrder, false); }
  std::size_t Bytes() const override {
    return sizeof *this + FOrder.capacity() * sizeof(std::uint32_t);
  }

 private:
  std::vector<std::uint32_t> FOrder;
};

// Dictionary entries whose mark changed, with the table's Marked flag.
class TMarkStep : public TUndoStep {
 public:
  // Holds just the entries whose mark really changed. Entries that were already marked before a
  // Mark are left out, so its Undo does not clear them.
  std::vector<std::pair<std::int32_t, std::uint32_t>> Entries;  // field position, entry
  bool Set = true;
  bool MarkedBefore = false;
  bool MarkedAfter = false;
  void Undo(TQvDocument& Doc) override { Apply(Doc, !Set, MarkedBefore); }
  void Redo(TQvDocument& Doc) override { Apply(Doc, Set, MarkedAfter); }
  std::size_t Bytes() const override {
    return sizeof *this + Entries.capacity() * sizeof(Entries[0]);
  }

 private:
  // The Marked flag is set apart from the entries, from the value saved for that direction, since
  // marks from earlier commands may remain when these are taken back.
  void Apply(TQvDocument& Doc, bool Selected, bool Marked) {
    for (const auto& [pos, id] : Entries)
      Doc.QVD().Fields[static_cast<std::size_t>(pos)].Values.data[id]->Selected = Selected;
    Doc.DD().SetMarked(Marked);
  }
};

// The cells step a command is filling (the last step, when it is one).
TCellsStep& OpenCells(TUndoEntry& Entry) {
  if (!Entry.Steps.empty())
    if (auto* cells = dynamic_cast<TCellsStep*>(Entry.Steps.back().get())) return *cells;
  Entry.Steps.push_back(std::make_unique<TCellsStep>());
  return static_cast<TCellsStep&>(*Entry.Steps.back());
}

// Gives one piece more than there are tabs, so empty cells keep their place: "a\t\tb" yields "a",
// "" and "b", and an empty line yields one empty piece.
std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = Line.find('\t', start);
    if (tab == std::string::npos) break;
    pieces.push_back(Line.substr(start, tab - start));
    start = tab + 1;
  }
  pieces.push_back(Line.substr(start));
  return pieces;
}

}  // namespace

// Accepts "\r\n", "\r" and "\n" as line ends, even mixed. A break at the very end adds no empty
// line: "a\r\nb\r\n" gives two lines, while "a\n\n" gives "a" and "". An empty text gives no
// lines, which Paste takes as nothing to do.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    lines.push_back(Text.substr(start, i - start));
    // Steps over the "\n" of a "\r\n" pair, which would otherwise count as a second break and put
    // an empty line after each real one.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) lines.push_back(Text.substr(start));
  return lines;
}

// ------------------------------------------------------------------ groups

TQvDocument::TEditGroup::TEditGroup(TQvDocument& Doc, TEditCommand Command)
    : FDoc(Doc), FOuter(Doc.FGroupDepth++ == 0) {
  // A group opened inside another adds its steps to the entry of the outer one, so a command built
  // from others is a single entry under the outer name.
  if (!FOuter) return;
  FDoc.FOpen = std::make_unique<TUndoEntry>();
  FDoc.FOpen->Name = EditCommandName(Command);
  FDoc.FOpen->ModifiedBefore = FDoc.FModifiedData;
  FDoc.FOpen->RevisionBefore = FDoc.FRevision;
  // Forgets the answer given during the previous command, so that the user is asked again at most
  // once per outermost group.
  FDoc.FTextAnswer.reset();
  FDoc.FGroupCommand = Command;
}

// Must be the last act of a command, after Changed, because the flag and revision saved here are
// what Redo restores. A second call does nothing.
void TQvDocument::TEditGroup::Commit() {
  if (FDone) return;
  FDone = true;
  --FDoc.FGroupDepth;
  if (!FOuter) return;
  std::unique_ptr<TUndoEntry> e = std::move(FDoc.FOpen);
  e->ModifiedAfter = FDoc.FModifiedData;
  e->RevisionAfter = FDoc.FRevision;
  // A command that recorded no step leaves no entry, so Undo does not meet one that would change
  // nothing.
  if (!e->Steps.empty()) FDoc.FHistory.Push(std::move(*e));
}

// Without Commit, whether through an exception or an early return, the outermost group takes its
// steps back. Commands rely on this when they just return false after opening a group.
TQvDocument::TEditGroup::~TEditGroup() {
  if (FDone) return;
  --FDoc.FGroupDepth;
  // The steps of an inner group stay in FOpen; the outer group alone decides whether they are kept
  // or taken back.
  if (!FOuter) return;
  std::unique_ptr<TUndoEntry> e = std::move(FDoc.FOpen);
  try {
    FDoc.RollBack(*e);
  } catch (...) {
    // Taking back steps that were just done only fails for want of memory;
    // the error that brought us here is the one the user sees.
  }
}

void TQvDocument::RollBack(TUndoEntry& Entry) {
  // Taking steps back is never stopped half way, Cancel or not.
  const TUndoing undoing(*this);
  // Last step first: a step's rows and columns are counted in the table as it stood when the step
  // ran, so the later steps must be gone before it is undone.
  for (auto it = Entry.Steps.rbegin(); it != Entry.Steps.rend(); ++it) (*it)->Undo(*this);
  FModifiedData = Entry.ModifiedBefore;
  FRevision = Entry.RevisionBefore;
}

// ------------------------------------------------------------------ commands on a worker

namespace {
// The document whose command runs on this thread (inside RunCommand).
thread_local const TQvDocument* tCommandOf = nullptr;
}  // namespace

// While a command runs on a worker, the editing calls made by that command itself must pass and
// those from other threads must not. tCommandOf is per thread, so it equals this document only
// inside RunCommand on the worker's thread.
bool TQvDocument::Refused() const {
  return FLoadingData || FSavingData || (FCommandRunning && tCommandOf != this);
}

// Opens the sequence BeginCommand, RunCommand, EndCommand. From here until EndCommand, edits from
// outside the command are refused, so a true result must be followed by EndCommand even if the
// command throws.
bool TQvDocument::BeginCommand() {
  if (Busy()) return false;
  FCancel = false;
  FCommandRunning = true;
  return true;
}

// Lets the calling thread edit the document while Command runs and sends the table's progress to
// CommandProgress. TScope undoes both on an exception too, which then passes on to the caller;
// FCommandRunning is left for EndCommand to clear.
void TQvDocument::RunCommand(const std::function<void()>& Command) {
  struct TScope {
    TQvDocument& Doc;
    const TQvDocument* Before;
    explicit TScope(TQvDocument& D) : Doc(D), Before(tCommandOf) {
      tCommandOf = &Doc;
      Doc.FTable.DD->Progress = [&D](std::int64_t Done, std::int64_t Total) {
        D.CommandProgress(Done, Total);
      };
    }
    ~TScope() {
      Doc.FTable.DD->Progress = nullptr;
      // Puts back the previous document instead of null, so a command for one document may run
      // inside that of another on the same thread.
      tCommandOf = Before;
    }
  } scope(*this);
  Command();
}

void TQvDocument::EndCommand() {
  FCommandRunning = false;
  FCancel = false;
}

// Does nothing when a command was called directly without BeginCommand, or while steps are being
// undone or redone. That second test also keeps CheckCancel from being reached during a rollback.
void TQvDocument::CommandProgress(std::int64_t Done, std::int64_t Total) const {
  if (!FCommandRunning || FUndoing > 0) return;
  // Zero gets through whatever the last limit was, so a new pass starts its own count: Cut reports
  // once from 0 for the copying and again from 0 for the emptying.
  if (Done != 0 && Done < FNextReport) return;
  // Spaces the reports about one percent apart: for 5000 rows they come at 0, 50, 100 and so on.
  // Below 200 the spacing is 1, so no total gives a step of zero. CheckCancel is reached at the
  // same pace.
  FNextReport = Done + std::max<std::int64_t>(1, Total / 100);
  if (FProgressHook) FProgressHook();
  FEvents->ShowBar(Total, Done);
  CheckCancel();
}

// Inside a group the step joins the open entry. Outside one it becomes a complete entry at once,
// named as a replacement, with equal before and after states, so undoing it sets the flag and
// revision to those in force at this call.
void TQvDocument::Record(std::unique_ptr<TUndoStep> Step) {
  if (FOpen) {
    FOpen->Steps.push_back(std::move(Step));
    return;
  }
  TUndoEntry e;
  e.Name = EditCommandName(TEditCommand::Replace);
  e.ModifiedBefore = e.ModifiedAfter = FModifiedData;
  e.RevisionBefore = e.RevisionAfter = FRevision;
  e.Steps.push_back(std::move(Step));
  FHistory.Push(std::move(e));
}

void TQvDocument::Changed(TEditCommand Command) {
  if (SetsModifiedFlag(Command)) FModifiedData = true;
  // Numbers are not reused after an undo. If the last number is 5, an edit gives 6, undo returns
  // to 5, and a different edit gives 7, so the undone state and the new one cannot be mistaken for
  // each other.
  if (ChangesSavedData(Command)) FRevision = ++FLastRevision;
}

// The history moves its position after the rollback has succeeded, so the entry referred to by e
// is still the next one to undo while its steps run.
bool TQvDocument::Undo() {
  if (Refused() || !FHistory.CanUndo()) return false;
  TUndoEntry& e = *FHistory.NextUndo();
  RollBack(e);
  FHistory.Undone();
  return true;
}

bool TQvDocument::Redo() {
  if (Refused() || !FHistory.CanRedo()) return false;
  TUndoEntry& e = *FHistory.NextRedo();
  // Keeps progress reports and Cancel out while the steps run, as in RollBack; stopping between
  // two steps would leave a state that matches no history entry.
  const TUndoing undoing(*this);
  for (const auto& s : e.Steps) s->Redo(*this);
  FModifiedData = e.ModifiedAfter;
  FRevision = e.RevisionAfter;
  FHistory.Redone();
  return true;
}

// ------------------------------------------------------------------ the grid's operations

namespace {

// One cell through the field's validation, recorded in the open entry;
// false when the user chose to keep the cell as it was.
bool StoreCell(TQvDocument& Doc, TUndoEntry& Entry, std::int64_t Row, std::int32_t Col,
               const std::string& Text) {
  TDatArray& dd = Doc.DD();
  const std::int32_t pos = dd.FFPPos()[static_cast<std::size_t>(Col)];
  // Read before the write, since this symbol is what Undo puts back.
  const std::uint32_t old = dd.FieldSymbol(Row, pos);
  try {
    dd.SetCellValue(Row, Col, Text);
  } catch (const EConvertError& e) {
    // The conversion failed, so the user's answer decides: store the text with the forcing
    // argument, leave the cell, or rethrow the original error. The rethrow leaves the command
    // uncommitted, and its group then takes back the cells already stored.
    switch (Doc.AnswerForText(Text, Col, e.what())) {
      case TTextAnswer::StoreAsText:
        dd.SetCellValue(Row, Col, Text, true);
        break;
      case TTextAnswer::KeepCell:
        return false;
      case TTextAnswer::Refuse:
        throw;
    }
  }
  const std::uint32_t now = dd.FieldSymbol(Row, pos);
  // A cell that ends with the symbol it had needs no undo data, so rewriting the same value adds
  // nothing to the step.
  if (old != now) OpenCells(Entry).Changes.push_back({Row, pos, old, now});
  return true;
}

}  // namespace

TTextAnswer TQvDocument::AnswerForText(const std::string& Text, std::int32_t Col,
                                       const std::string& Error) {
  // One answer covers the rest of the command: a paste with a thousand unfit values asks once. It
  // is kept until the next outermost group opens.
  if (FTextAnswer) return *FTextAnswer;
  // The choice between "a whole number" and "a number" rests on the word "integer" in the error
  // text, so rewording that message changes the question shown here.
  const TQvdField& f = *FTable.DD->FP().at(static_cast<std::size_t>(Col));
  // "2.5" is a number, just not one an integer field takes.
  const std::string what = f.IsDate                                     ? "a date"
                           : Error.find("integer") != std::string::npos ? "a whole number"
                                                                        : "a number";
  const std::string question =
      FGroupCommand == TEditCommand::CellEdit
          ? "'" + Text + "' is not " + what + ". Store it as text in field " + f.FieldName + "?"
          : "'" + Text + "' is not " + what + " in field " + f.FieldName +
                ". Store all such values as text?";
  FTextAnswer = FEvents->AskStoreAsText(question);
  return *FTextAnswer;
}

namespace {

bool ValidCell(const TDatArray& DD, std::int64_t Row, std::int32_t Col) {
  return Row >= 0 && Row < DD.RowCount() && Col >= 0 && Col < DD.FieldsCount();
}

}  // namespace

void TQvDocument::SetCellText(std::int64_t Row, std::int32_t Col, const std::string& Text) {
  if (Refused() || !ValidCell(*FTable.DD, Row, Col)) return;
  TEditGroup g(*this, TEditCommand::CellEdit);
  // With numbers shown in their field format, the typed text first goes through TextForEdit. If
  // the user keeps the cell, the return leaves the group uncommitted and no entry is made.
  if (!StoreCell(*this, *FOpen, Row, Col,
                 FNumbersInFieldFormat ? FTable.DD->TextForEdit(Row, Col, Text) : Text))
    return;
  Changed(TEditCommand::CellEdit);
  g.Commit();
}

void TQvDocument::RenameField(std::int32_t Col, const std::string& Name) {
  if (Refused() || Col < 0 || Col >= static_cast<std::int32_t>(FTable.DD->FP().size())) return;
  TQvdField& f = *FTable.DD->FP()[static_cast<std::size_t>(Col)];
  if (f.FieldName == Name) return;
  TEditGroup g(*this, TEditCommand::RenameField);
  // Recorded before the assignment below, because the step copies the old name from the field. It
  // stores the field's position, not the column, so a later move does not lead it to another
  // field.
  Record(std::make_unique<TRenameStep>(FTable.DD->FFPPos()[static_cast<std::size_t>(Col)],
                                       f.FieldName, Name));
  f.FieldName = Name;
  Changed(TEditCommand::RenameField);
  g.Commit();
}

void TQvDocument::MoveColumn(std::int32_t From, std::int32_t To) {
  if (Refused()) return;
  const auto n = static_cast<std::int32_t>(FTable.DD->FFPPos().size());
  if (From < 0 || From >= n || To < 0 || To >= n || From == To) return;
  TEditGroup g(*this, TEditCommand::MoveColumn);
  MoveDisplayed(*FTable.DD, From, To);
  Record(std::make_unique<TMoveStep>(From, To));
  Changed(TEditCommand::MoveColumn);
  g.Commit();
}

void TQvDocument::AppendRow() {
  if (Refused()) return;
  TEditGroup g(*this, TEditCommand::AppendRow);
  // The old row count is the index of the new row, and the undo step needs that same number.
  const std::int64_t at = FTable.DD->RowCount();
  FTable.DD->InsertRows(at, 1);
  Record(std::make_unique<TRowsInsertedStep>(at, 1));
  if (FRowMap) FRowMap->push_back(at);
  Changed(TEditCommand::AppendRow);
  g.Commit();
}

// ------------------------------------------------------------------ commands

std::string TQvDocument::CopyText(const TCellRange& Range, bool WithNames) const {
  std::string text;
  // Clips the range to the table. With no row left, the result is just the names when they were
  // asked for, otherwise empty; with no column left it is empty in both cases.
  const std::int64_t top = std::max<std::int64_t>(Range.Top, 0);
  const std::int64_t bottom = std::min(Range.Bottom, FTable.DD->RowCount() - 1);
  const std::int32_t left = std::max(Range.Left, 0);
  const std::int32_t right = std::min(Range.Right, FTable.DD->FieldsCount() - 1);
  if (left > right) return text;
  if (WithNames) {
    for (std::int32_t c = left; c <= right; ++c) {
      if (c > left) text += '\t';
      text += FieldName(c);
    }
    // Line breaks stand between lines and not after the last one, so names without rows end with
    // no break.
    if (top <= bottom) text += "\r\n";
  }
  // The clipboard gets what the grid shows; Paste reads it by the same format.
  std::vector<bool> formatted;
  // Asked once per column before the rows, as the answer holds for the whole column and the loop
  // below may visit many rows.
  for (std::int32_t c = left; c <= right; ++c)
    formatted.push_back(FNumbersInFieldFormat && FTable.DD->ColumnShowsNumbers(c));
  for (std::int64_t r = top; r <= bottom; ++r) {
    CommandProgress(r - top, bottom - top + 1);
    if (r > top) text += "\r\n";
    for (std::int32_t c = left; c <= right; ++c) {
      if (c > left) text += '\t';
      if (formatted[static_cast<std::size_t>(c - left)])
        text += FTable.DD->FormattedCellText(r, c);
      else
        text += FTable.DD->CellText(r, c);
    }
  }
  return text;
}

// Copies first, so an exception during the copying leaves the table untouched. An exception during
// the emptying takes the emptied cells back, and no text is returned.
std::string TQvDocument::Cut(const TCellRange& Range) {
  if (Refused()) return {};
  std::string text = CopyText(Range);
  Empty(Range, TEditCommand::Cut);
  return text;
}

void TQvDocument::Clear(const TCellRange& Range) {
  if (Refused()) return;
  Empty(Range, TEditCommand::Clear);
}

// Shared by Cut and Clear, which differ in the command passed for the entry's name. Cells that are
// already null are skipped, so they take no room in the undo step.
void TQvDocument::Empty(const TCellRange& Range, TEditCommand Command) {
  TEditGroup g(*this, Command);
  const std::int64_t bottom = std::min(Range.Bottom, FTable.DD->RowCount() - 1);
  const std::int32_t right = std::min(Range.Right, FTable.DD->FieldsCount() - 1);
  const std::int64_t top = std::max<std::int64_t>(Range.Top, 0);
  for (std::int64_t r = top; r <= bottom; ++r) {
    CommandProgress(r - top, bottom - top + 1);
    for (std::int32_t c = std::max(Range.Left, 0); c <= right; ++c)
      if (FTable.DD->GetCellID(r, c) != kQvdNull) StoreCell(*this, *FOpen, r, c, "");
  }
  Changed(Command);
  g.Commit();
}

void TQvDocument::Paste(std::int64_t Top, std::int32_t Left, const std::string& Text) {
  if (Refused()) return;
  const std::vector<std::string> lines = SplitLines(Text);
  if (lines.empty()) return;
  // Top may equal the row count and Left the column count: the block then starts in new rows or
  // columns just past the edge.
  Top = std::clamp<std::int64_t>(Top, 0, FTable.DD->RowCount());
  Left = std::clamp<std::int32_t>(Left, 0, FTable.DD->FieldsCount());
  TEditGroup g(*this, TEditCommand::Paste);
  // Missing rows are added in one go before a cell is written. Three lines pasted at row index 9
  // of a 10-row table give last = 11, so 2 rows are inserted at index 10.
  const std::int64_t last = Top + static_cast<std::int64_t>(lines.size()) - 1;
  if (last >= FTable.DD->RowCount()) {
    const std::int64_t at = FTable.DD->RowCount();
    FTable.DD->InsertRows(at, last + 1 - at);
    Record(std::make_unique<TRowsInsertedStep>(at, last + 1 - at));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CommandProgress(static_cast<std::int64_t>(i), static_cast<std::int64_t>(lines.size()));
    const std::vector<std::string> pieces = SplitTabs(lines[i]);
    // Columns are added as lines need them, so lines may differ in length. With 4 columns and Left
    // 2, a line of 3 pieces needs 5 and adds one at index 4. Each new column gets its own step,
    // ahead of the cells written into it.
    while (Left + static_cast<std::int32_t>(pieces.size()) > FTable.DD->FieldsCount()) {
      const std::int32_t at = FTable.DD->FieldsCount();
      FTable.DD->InsertCol(at);
      Record(std::make_unique<TColumnsStep>(
          at, std::vector<std::int32_t>{FTable.DD->FFPPos()[static_cast<std::size_t>(at)]}, true));
    }
    const std::int64_t row = Top + static_cast<std::int64_t>(i);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      const std::int32_t col = Left + static_cast<std::int32_t>(j);
      try {
        StoreCell(*this, *FOpen, row, col,
                  FNumbersInFieldFormat ? FTable.DD->TextForEdit(row, col, pieces[j]) : pieces[j]);
      } catch (const std::exception& e) {
        // Adds the place of the failure, with the row counted from 1. The message can promise that
        // nothing was pasted because this exception leaves the group uncommitted, which also
        // removes the rows and columns added above. CommandProgress stands outside the try, so
        // what it throws is not reworded.
        throw std::runtime_error(std::string(e.what()) + "\n\nRow " + FormatCount(row + 1) +
                                 ", field \"" + FieldName(col) +
                                 "\": the block does not fit the field; nothing was pasted.");
      }
    }
  }
  Changed(TEditCommand::Paste);
  g.Commit();
}

void TQvDocument::InsertRow(std::int64_t At) {
  if (Refused()) return;
  At = std::clamp<std::int64_t>(At, 0, FTable.DD->RowCount());
  TEditGroup g(*this, TEditCommand::InsertRow);
  FTable.DD->InsertRows(At, 1);
  Record(std::make_unique<TRowsInsertedStep>(At, 1));
  Changed(TEditCommand::InsertRow);
  g.Commit();
}

bool TQvDocument::DeleteRows(std::int64_t From, std::int64_t Count) {
  if (Refused() || FTable.DD->RowCount() <= 1 || Count <= 0) return false;
  TEditGroup g(*this, TEditCommand::DeleteRows);
  TRowStore::TTaken rows = FTable.DD->TakeRows(From, Count);
  // Nothing was taken, so there is nothing to undo; the uncommitted group closes without an entry.
  if (rows.Places.empty()) return false;
  Record(std::make_unique<TRowsTakenStep>(std::move(rows)));
  Changed(TEditCommand::DeleteRows);
  g.Commit();
  return true;
}

void TQvDocument::InsertColumn(std::int32_t At) {
  if (Refused()) return;
  At = std::clamp<std::int32_t>(At, 0, FTable.DD->FieldsCount());
  TEditGroup g(*this, TEditCommand::InsertColumn);
  FTable.DD->InsertCol(At);
  // The new field's position is read from the display order after InsertCol, as Redo needs it to
  // show that same field again.
  Record(std::make_unique<TColumnsStep>(
      At, std::vector<std::int32_t>{FTable.DD->FFPPos()[static_cast<std::size_t>(At)]}, true));
  Changed(TEditCommand::InsertColumn);
  g.Commit();
}

// At least one column stays displayed: of 3 columns, 2 may be deleted but not 3. The fields are
// hidden, and their positions go into the step so that Undo can show them in the same order.
bool TQvDocument::DeleteColumns(std::int32_t From, std::int32_t Count) {
  const std::int32_t shown = FTable.DD->FieldsCount();
  if (Refused() || shown <= 1 || Count <= 0 || Count >= shown || From < 0 || From >= shown)
    return false;
  TEditGroup g(*this, TEditCommand::DeleteColumns);
  std::vector<std::int32_t> gone = FTable.DD->HideFields(From, Count);
  Record(std::make_unique<TColumnsStep>(From, std::move(gone), false));
  Changed(TEditCommand::DeleteColumns);
  g.Commit();
  return true;
}

// Takes out rows wherever they stand. The step keeps their places, so undoing returns scattered
// rows to where they were.
bool TQvDocument::DeleteMarked() {
  if (Refused() || FTable.DD->RowCount() == 1 || !FTable.DD->Marked()) return false;
  TEditGroup g(*this, TEditCommand::DeleteMarked);
  TRowStore::TTaken rows = FTable.DD->TakeMarked();
  if (rows.Places.empty()) return false;
  Record(std::make_unique<TRowsTakenStep>(std::move(rows)));
  Changed(TEditCommand::DeleteMarked);
  g.Commit();
  return true;
}

// Marks belong to dictionary entries, not cells, so marking one cell also marks the other rows of
// the field that hold the same value.
void TQvDocument::Mark(const TCellRange& Range) {
  if (Refused()) return;
  TEditGroup g(*this, TEditCommand::Mark);
  // Recorded first and filled as it goes, so that a stop half way takes back
  // exactly the marks set.
  auto owned = std::make_unique<TMarkStep>();
  // Ownership passes to the open entry in Record; this plain pointer stays good while the entry
  // holds the step, which lasts until Commit or the pop below.
  TMarkStep* step = owned.get();
  step->MarkedBefore = step->MarkedAfter = FTable.DD->Marked();
  Record(std::move(owned));
  const std::int64_t top = std::max<std::int64_t>(Range.Top, 0);
  const std::int64_t bottom = std::min(Range.Bottom, FTable.DD->RowCount() - 1);
  const std::int32_t left = std::max(Range.Left, 0);
  const std::int32_t right = std::min(Range.Right, FTable.DD->FieldsCount() - 1);
  const std::int64_t rows = std::max<std::int64_t>(bottom - top + 1, 0);
  for (std::int32_t c = left; c <= right; ++c) {
    TQvdField& f = *FTable.DD->FP()[static_cast<std::size_t>(c)];
    const std::int32_t pos = FTable.DD->FFPPos()[static_cast<std::size_t>(c)];
    for (std::int64_t r = top; r <= bottom; ++r) {
      // Calls for progress once in 65536 rows, as the loop body is too short to bear a call per
      // cell. Done counts cells over the whole range: at the top of the third column of 1000 rows
      // it is 2000.
      if (((r - top) & 0xFFFF) == 0)
        CommandProgress((c - left) * rows + (r - top), (right - left + 1) * rows);
      const std::uint32_t id = FTable.DD->GetCellID(r, c);
      // Null cells have no entry to mark, and a number beyond the dictionary is skipped before it
      // is used as an index.
      if (id == kQvdNull || static_cast<std::int64_t>(id) >= f.Values.Count()) continue;
      const TTreeRecord e = f.Values.data[id];
      if (e.Selected) continue;
      e.Selected = true;
      step->Entries.emplace_back(pos, id);
    }
  }
  FTable.DD->SetMarked(true);
  step->MarkedAfter = true;
  // When the flag was not set before, the step is kept even without entries, because Undo must
  // still clear the flag.
  if (step->Entries.empty() && step->MarkedBefore) {
    // Nothing new is marked: no entry for the history.
    if (!FOpen->Steps.empty() && FOpen->Steps.back().get() == step) FOpen->Steps.pop_back();
    g.Commit();
    return;
  }
  Changed(TEditCommand::Mark);
  g.Commit();
}

void TQvDocument::UnMark() {
  if (Refused() || !FTable.DD->Marked()) return;
  TEditGroup g(*this, TEditCommand::UnMark);
  auto step = std::make_unique<TMarkStep>();
  step->Set = false;
  step->MarkedBefore = true;
  // The marked entries have to be collected before UnMarkAll clears them, as they are all Undo has
  // to go by.
  for (std::size_t c = 0; c < FTable.DD->FP().size(); ++c) {
    const TKelBinaryTree& t = FTable.DD->FP()[c]->Values;
    for (std::int32_t i = 0; i < t.Count(); ++i)
      if (t.data[static_cast<std::size_t>(i)]->Selected)
        step->Entries.emplace_back(FTable.DD->FFPPos()[c], static_cast<std::uint32_t>(i));
  }
  FTable.DD->UnMarkAll();
  Record(std::move(step));
  Changed(TEditCommand::UnMark);
  g.Commit();
}

void TQvDocument::Sort(std::int32_t Col, bool Descending) {
  if (Refused()) return;
  // An empty order means there is nothing to rearrange, so it is tested before a group is opened.
  // The order is moved into the step after Reorder has used it.
  std::vector<std::uint32_t> order = FTable.DD->SortOrder(Col, Descending);
  if (order.empty()) return;
  TEditGroup g(*this, TEditCommand::Sort);
  FTable.DD->Reorder(order, false);
  Record(std::make_unique<TOrderStep>(std::move(order)));
  Changed(TEditCommand::Sort);
  g.Commit();
}

void TQvDocument::RenameTable(const std::string& Name) {
  if (Refused() || Name == FTableName) return;
  TEditGroup g(*this, TEditCommand::RenameTable);
  // The position -1 tells the step that the table is renamed, not a field.
  Record(std::make_unique<TRenameStep>(-1, FTableName, Name));
  FTableName = Name;
  Changed(TEditCommand::RenameTable);
  g.Commit();
}

// Works at the bottom and right edges, rows first and then columns. A size below 1 is raised to 1,
// and an unchanged size makes no entry.
void TQvDocument::ChangeSize(std::int64_t Rows, std::int32_t Cols) {
  if (Refused()) return;
  Rows = std::max<std::int64_t>(Rows, 1);
  Cols = std::max<std::int32_t>(Cols, 1);
  const std::int64_t rows = FTable.DD->RowCount();
  const std::int32_t cols = FTable.DD->FieldsCount();
  if (Rows == rows && Cols == cols) return;
  TEditGroup g(*this, TEditCommand::ChangeSize);
  if (Rows < rows) {
    Record(std::make_unique<TRowsTakenStep>(FTable.DD->TakeRows(Rows, rows - Rows)));
  } else if (Rows > rows) {
    FTable.DD->InsertRows(rows, Rows - rows);
    Record(std::make_unique<TRowsInsertedStep>(rows, Rows - rows));
  }
  if (Cols < cols) {
    Record(std::make_unique<TColumnsStep>(Cols, FTable.DD->HideFields(Cols, cols - Cols), false));
  } else {
    // Does nothing when the column count stays the same. Columns are added one at a time, each
    // with its own step, and Undo removes them from the right.
    for (std::int32_t c = cols; c < Cols; ++c) {
      FTable.DD->InsertCol(c);
      Record(std::make_unique<TColumnsStep>(
          c, std::vector<std::int32_t>{FTable.DD->FFPPos()[static_cast<std::size_t>(c)]}, true));
    }
  }
  Changed(TEditCommand::ChangeSize);
  g.Commit();
}

// Width in characters for a column to show its name and values, or 0 for a column that does not
// exist. It waits for the statistics first, because FieldMaxLength is read from them.
std::int32_t TQvDocument::FitChars(std::int32_t Col) const {
  if (Col < 0 || Col >= FTable.DD->FieldsCount()) return 0;
  FTable.DD->WaitForStatistics();
  const TQvdField& f = *FTable.DD->FP()[static_cast<std::size_t>(Col)];
  const auto name = static_cast<std::int32_t>(Utf16Length(f.FieldName));
  std::int32_t longest = f.FieldMaxLength;
  if (FNumbersInFieldFormat && FTable.DD->ColumnShowsNumbers(Col)) {
    // Numbers shown in their format may be longer than their stored texts
    // ("Wednesday, 1 March 2023", "AM"); a sample of the values is measured,
    // so that a large dictionary costs no wait.
    const auto n = std::min<std::int32_t>(f.Values.Count(), 1 << 16);
    // Measures at most the first 65536 dictionary entries, so a longer formatted value beyond them
    // is not taken into account.
    for (std::int32_t j = 0; j < n; ++j)
      longest =
          std::max(longest, static_cast<std::int32_t>(Utf16Length(FTable.DD->FormattedSymbolText(
                                Col, static_cast<std::uint32_t>(j)))) +
                                1);
  }
  // The name gets 3 characters of room and the values 2. For a field "Date" whose longest
  // formatted value has 23 characters, longest is at least 24, so the result is at least 26 and
  // not 7.
  return std::max(name + 3, longest + 2);
}

}  // namespace vyro
