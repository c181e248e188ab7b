// Search, replace, the column filter and the field metadata dialog as a
// user reaches them: keys, the dialogs and their stored settings, the
// confirmation, the header's drop-downs and double clicks.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyleHints>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "DMToolsUn.h"
#include "FieldPropDlgUn.h"
#include "FilterPopup.h"
#include "QvFrameUn.h"
#include "QvTableModel.h"
#include "SearchDlgUn.h"
#include "ShellTestSupport.h"
#include "keltools.h"

using namespace vyro;
using test::Text;

static vyro::test::TIsolatedSettings* gIsolated = nullptr;

namespace {

// Answers each modal window that comes up with Fn until it returns false
// or the test ends; Fn gets the window and how many it has seen before.
class TModalDriver {
 public:
  explicit TModalDriver(std::function<bool(QWidget*, int)> Fn) : FFn(std::move(Fn)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == FLast || !w->isVisible()) return;
      FLast = w;
      if (!FFn(w, FSeen++)) FTimer.stop();
    });
    FTimer.start(20);
  }
  int Seen() const { return FSeen; }

 private:
  std::function<bool(QWidget*, int)> FFn;
  QTimer FTimer;
  QWidget* FLast = nullptr;
  int FSeen = 0;
};

}  // namespace

class TQvFrameFindTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;

  // A new document (4 fields, 9 rows) with a column of texts, shown.
  std::unique_ptr<TQvFrame> Shown(const std::string& Paste = "a\tx\r\nb\ty\r\na\tz\r\nc\ta") {
    auto f = std::make_unique<TQvFrame>();
    f->resize(1000, 500);
    f->show();
    if (!QTest::qWaitForWindowExposed(f.get())) qWarning("frame not exposed");
    f->Document().Paste(0, 0, Paste);
    f->Model()->Reset();
    f->Grid()->setFocus();
    f->Grid()->setCurrentIndex(f->Model()->index(0, 0));
    return f;
  }

 private slots:
  void initTestCase() {
    FTools = new TdmTools(this);
    SetFormatSettings(EnglishFormatSettings());
  }
  void init() {
    gIsolated->Reset();
    gIsolated->Errors.clear();
  }

  void ctrlFFindsAndSelectsTheNextMatchAndF3GoesOn() {
    auto f = Shown();
    QString title, fields;
    TModalDriver driver([&](QWidget* w, int) {
      auto* dlg = qobject_cast<TqSearchDialog*>(w);
      if (!dlg) return false;
      title = dlg->windowTitle();
      for (int i = 0; i < dlg->cbFieldName->count(); ++i)
        fields += dlg->cbFieldName->itemText(i) + "|";
      dlg->cbSearchText->setEditText(QStringLiteral("A"));
      QTest::keyClick(dlg->cbSearchText, Qt::Key_Return);
      return false;
    });
    QTest::keyClick(f->Grid(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(title, QStringLiteral("Search Text"));
    QCOMPARE(fields, QStringLiteral("All|F1|F2|F3|F4|"));
    // Not case-sensitive: every "a" of both columns is marked, and the walk
    // stopped at the first after the current cell's start.
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(0, 0));
    QVERIFY(f->Model()->index(2, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(f->Model()->index(3, 1).data(Qt::BackgroundRole).isValid());
    QVERIFY(!f->Model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    QTest::keyClick(f->Grid(), Qt::Key_F3);
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(2, 0));
    QTest::keyClick(f->Grid(), Qt::Key_F3);
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(3, 1));
    // Round to the top.
    QTest::keyClick(f->Grid(), Qt::Key_F3);
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(0, 0));
    // Clicking a cell moves the walk there.
    f->Grid()->setCurrentIndex(f->Model()->index(1, 0));
    QTest::keyClick(f->Grid(), Qt::Key_F3);
    QCOMPARE(f->Grid()->currentIndex(), f->Model()->index(2, 0));
    // The dialog's settings are in vyro.ini, the text at the top of its history.
    const QString ini = gIsolated->IniText();
    QVERIFY2(ini.contains(QStringLiteral("[TextSearchDialog]")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("cbSearchText_Text=A")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("cbSearchText_Items_Item0=A")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("cbSearchCaseSensitive_Checked=FALSE")), qPrintable(ini));
    // The next dialog shows them again; a load resets the field choice.
    QString shown;
    TModalDriver again([&](QWidget* w, int) {
      auto* dlg = qobject_cast<TqSearchDialog*>(w);
      if (!dlg) return false;
      shown = dlg->cbSearchText->currentText() + "|" + dlg->cbFieldName->currentText();
      dlg->reject();
      return false;
    });
    f->SearchActn();
    QCOMPARE(shown, QStringLiteral("A|All"));
  }

  // The status bar counts the cells the search found: each cell of each
  // searched field, however many cells share a value.
  void searchSaysHowManyCellsMatched_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("said");
    QTest::newRow("a value in two fields, twice in one") << "A"
                                                         << "All"
                                                         << "Done! 3 cells matched";
    QTest::newRow("one field") << "a"
                               << "F2"
                               << "Done! 1 cell matched";
    QTest::newRow("every value, no NULL") << "*"
                                          << "All"
                                          << "Done! 8 cells matched";
    QTest::newRow("nothing") << "q"
                             << "All"
                             << "Done! 0 cells matched";
  }
  void searchSaysHowManyCellsMatched() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QFETCH(QString, said);
    auto f = Shown();
    TModalDriver driver([&](QWidget* w, int) {
      auto* dlg = qobject_cast<TqSearchDialog*>(w);
      if (!dlg) return false;
      dlg->cbSearchText->setEditText(text);
      dlg->cbFieldName->setCurrentText(field);
      QTest::keyClick(dlg->cbSearchText, Qt::Key_Return);
      return false;
    });
    f->SearchActn();
    vyro::test::WaitForWork(*f);
    QCOMPARE(f->Panel(0)->text(), said);
  }

  // The current cell keeps a frame of its own, with the focus elsewhere too,
  // so that it shows among marked cells; the rest of its row is tinted.
  void currentCellFramedAmongMarksAndItsRowTinted() {
    auto f = Shown();
    TModalDriver driver([&](QWidget* w, int) {
      auto* dlg = qobject_cast<TqSearchDialog*>(w);
      if (!dlg) return false;
      dlg->cbSearchText->setEditText(QStringLiteral("a"));
      QTest::keyClick(dlg->cbSearchText, Qt::Key_Return);
      return false;
    });
    f->SearchActn();
    vyro::test::WaitForWork(*f);
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    QTRY_VERIFY(!f->Grid()->hasFocus());
    f->Grid()->selectionModel()->setCurrentIndex(f->Model()->index(2, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    f->Grid()->clearSelection();
    const QImage shot = f->Grid()->viewport()->grab().toImage();
    const auto at = [&](int r, int c, bool edge) {
      const QRect cell = f->Grid()->visualRect(f->Model()->index(r, c));
      return shot.pixelColor(edge ? QPoint(cell.left() + 1, cell.center().y()) : cell.center())
          .name();
    };
    const QString green = QColor(0, 128, 0).name();
    QCOMPARE(at(0, 0, true), green);  // a marked cell, not current
    QVERIFY2(at(2, 0, true) != green, qPrintable(at(2, 0, true)));
    QCOMPARE(at(2, 0, false), green);  // still marked inside its frame
    // The current row's empty cells are tinted, another row's are not.
    QVERIFY(at(2, 2, false) != at(1, 2, false));
    QCOMPARE(at(2, 3, false), at(2, 2, false));
    QCOMPARE(at(1, 3, false), at(1, 2, false));
    // The tint follows the current cell to another row.
    f->Grid()->selectionModel()->setCurrentIndex(f->Model()->index(1, 1),
                                                 QItemSelectionModel::NoUpdate);
    const QImage moved = f->Grid()->viewport()->grab().toImage();
    const auto cellCentre = [&](int r, int c) {
      return moved.pixelColor(f->Grid()->visualRect(f->Model()->index(r, c)).center()).name();
    };
    QCOMPARE(cellCentre(1, 2), at(2, 2, false));
    QCOMPARE(cellCentre(2, 2), at(1, 2, false));
  }

  void repeatSearchBeforeAnySearchOpensTheDialog() {
    auto f = Shown();
    TModalDriver driver([&](QWidget* w, int) {
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return false;
    });
    QTest::keyClick(f->Grid(), Qt::Key_F3);
    QCOMPARE(driver.Seen(), 1);
  }

  void ctrlRWithYesToAllReplacesEveryMatch() {
    auto f = Shown("a\tx\r\nb\ty\r\na\tz\r\na\ta");
    QStringList seen;
    TModalDriver driver([&](QWidget* w, int) {
      seen << w->windowTitle();
      if (auto* dlg = qobject_cast<TqReplaceDialog*>(w)) {
        dlg->cbFieldName->setCurrentIndex(1);  // F1
        dlg->cbSearchText->setEditText(QStringLiteral("a"));
        dlg->cbReplaceText->setEditText(QStringLiteral("q"));
        dlg->OKBtn()->click();
        return true;
      }
      if (auto* label = w->findChild<QLabel*>(QStringLiteral("lblConfirmation")))
        seen << label->text();
      if (auto* all = w->findChild<QPushButton*>(QStringLiteral("btnReplaceAll"))) all->click();
      return false;
    });
    QTest::keyClick(f->Grid(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(seen,
             (QStringList{"Replace text", "Confirm replace", "Replace this occurence of \"q\"?"}));
    QCOMPARE(f->Document().CopyText({0, 0, 3, 1}), std::string("q\tx\r\nb\ty\r\nq\tz\r\nq\ta"));
    QCOMPARE(f->Document().UndoName(), std::string("Replace"));
    QVERIFY(f->Action(QStringLiteral("Undo"))->isEnabled());
    const QString ini = gIsolated->IniText();
    QVERIFY2(ini.contains(QStringLiteral("[TextReplaceDialog]")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("cbReplaceText_Text=q")), qPrintable(ini));
    // Yes to all holds for the next run: no question.
    f->Document().SetCellText(1, 0, "a");
    int asked = 0;
    QString offered;
    TModalDriver next([&](QWidget* w, int) {
      if (auto* dlg = qobject_cast<TqReplaceDialog*>(w)) {
        offered = dlg->cbReplaceText->currentText();
        dlg->OKBtn()->click();
        return true;
      }
      ++asked;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return false;
    });
    f->ReplaceActn();
    // The last replacement text is offered again.
    QCOMPARE(offered, QStringLiteral("q"));
    QCOMPARE(asked, 0);
    QCOMPARE(f->Document().CopyText({1, 0, 1, 0}), std::string("q"));
  }

  // Over the inline limit, search, the rest of a replace after "Yes to
  // all" and the filter run on a worker, as the editing commands do: the
  // command returns at once with the document busy, the status bar names
  // the job beside its Cancel, the grid shows its still picture, and the
  // job's ending comes later, from the event loop.
  void largeSearchReplaceAndFilterRunOnAWorker() {
    struct C {
      const char* name;
      const char* step;
      std::function<void(TQvFrame&)> start;
      std::function<void(TQvFrame&)> check;
    };
    const auto dialog = [](const char* Text, const char* With) {
      return [Text, With](QWidget* w, int) {
        if (auto* r = qobject_cast<TqReplaceDialog*>(w)) {
          r->cbSearchText->setEditText(QString::fromLatin1(Text));
          r->cbReplaceText->setEditText(QString::fromLatin1(With));
          r->OKBtn()->click();
          return true;
        }
        if (auto* d = qobject_cast<TqSearchDialog*>(w)) {
          d->cbSearchText->setEditText(QString::fromLatin1(Text));
          d->OKBtn()->click();
          return false;
        }
        if (auto* all = w->findChild<QPushButton*>(QStringLiteral("btnReplaceAll"))) all->click();
        return false;
      };
    };
    const C cases[] = {
        {"search", "Searching",
         [&](TQvFrame& f) {
           TModalDriver driver(dialog("a", ""));
           f.SearchActn();
         },
         [](TQvFrame& f) {
           QCOMPARE(f.Grid()->currentIndex(), f.Model()->index(0, 0));
           QVERIFY(f.Model()->index(2, 0).data(Qt::BackgroundRole).isValid());
           QVERIFY(f.Model()->index(3, 1).data(Qt::BackgroundRole).isValid());
           QCOMPARE(f.Panel(0)->text(), QStringLiteral("Done! 3 cells matched"));
         }},
        {"replace", "Searching",
         [&](TQvFrame& f) {
           auto* driver = new TModalDriver(dialog("a", "q"));
           QObject::connect(&f, &QObject::destroyed, [driver] { delete driver; });
           f.ReplaceActn();
         },
         [](TQvFrame& f) {
           QCOMPARE(f.Document().CopyText({0, 0, 3, 1}),
                    std::string("q\tx\r\nb\ty\r\nq\tz\r\nc\tq"));
           QCOMPARE(f.Document().UndoName(), std::string("Replace"));
         }},
        {"filter", "Filtering",
         [](TQvFrame& f) {
           f.Action(QStringLiteral("Filter"))->trigger();
           TColumnFilter equal;
           equal.Kind = TFilterKind::Equal;
           equal.Text = "a";
           f.SetColumnFilter(0, equal);
         },
         [](TQvFrame& f) {
           QCOMPARE(f.Model()->rowCount(), 2);
           QCOMPARE(f.FilterPanel()->text(), QStringLiteral("2 of 9 rows"));
         }},
    };
    for (const C& c : cases) {
      auto f = Shown();
      f->SetInlineLimit(0);
      c.start(*f);
      // Nothing has waited for the worker, and the ending has not run.
      QVERIFY2(f->Working(), c.name);
      QVERIFY2(f->Busy(), c.name);
      QCOMPARE(f->Panel(0)->text(), QString::fromLatin1(c.step));
      QVERIFY2(f->CancelButton()->isVisible(), c.name);
      QVERIFY2(!f->Action(QStringLiteral("Undo"))->isEnabled(), c.name);
      QCOMPARE(f->Model()->rowCount(), 9);
      QVERIFY2(!(f->Model()->flags(f->Model()->index(0, 0)) & Qt::ItemIsEditable), c.name);
      vyro::test::WaitForWork(*f);
      QVERIFY2(!f->Busy(), c.name);
      QVERIFY2(!f->CancelButton()->isVisible(), c.name);
      c.check(*f);
      QVERIFY2(gIsolated->Errors.isEmpty(), qPrintable(gIsolated->Errors.join('|')));
    }
  }

  void filterButtonHidesRowsAndCommandsFollowTheVisibleRows() {
    auto f = Shown("apple\t1\r\npear\t2\r\npineapple\t3\r\nfig\t4");
    QVERIFY(f->Action(QStringLiteral("Filter"))->isEnabled());
    f->Action(QStringLiteral("Filter"))->trigger();
    QVERIFY(f->Action(QStringLiteral("Filter"))->isChecked());
    // The header carries the drop-down marks.
    QVERIFY(!f->Model()->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
    f->ShowFilterPopup(0);
    TFilterPopup* popup = f->FilterPopup();
    QVERIFY(popup);
    // The list may come a moment after the drop-down (the counts of a load).
    QTRY_VERIFY(popup->Values()->Ready());
    QStringList values;
    for (int i = 0; i < popup->Values()->rowCount(); ++i)
      values << popup->Values()->index(i).data().toString();
    QCOMPARE(values,
             (QStringList{"(Null)  (5)", "apple  (1)", "fig  (1)", "pear  (1)", "pineapple  (1)"}));
    QStringList conditions;
    for (int i = 1; i < popup->cbCondition->count(); ++i)
      conditions << popup->cbCondition->itemText(i);
    QCOMPARE(conditions, (QStringList{"Starts with", "Ends with", "Contains", "Not contains",
                                      "Equal", "Not equal", "Larger than", "Smaller than"}));
    popup->edSearch->setText(QStringLiteral("APP"));
    QCOMPARE(popup->Values()->rowCount(), 2);
    popup->cbCondition->setCurrentText(QStringLiteral("Contains"));
    popup->edCondition->setText(QStringLiteral("apple"));
    popup->Confirm();
    QCOMPARE(f->Model()->rowCount(), 2);
    QCOMPARE(Text(*f, 1, 0), QStringLiteral("pineapple"));
    // Row numbers stay the model's.
    QCOMPARE(f->Model()->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("3"));
    QCOMPARE(f->FilterPanel()->text(), QStringLiteral("2 of 9 rows"));
    // A click on a title opens that column's drop-down; it selects no cell and sorts nothing.
    {
      QHeaderView* h = f->Grid()->horizontalHeader();
      f->Grid()->clearSelection();
      QTest::mouseClick(
          h->viewport(), Qt::LeftButton, {},
          QPoint(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2));
      QTRY_VERIFY(f->FilterPopup());
      QVERIFY(f->Grid()->selectionModel()->selectedIndexes().isEmpty());
      f->FilterPopup()->close();
      QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
      QCOMPARE(Text(*f, 0, 0), QStringLiteral("apple"));
      QCOMPARE(Text(*f, 1, 0), QStringLiteral("pineapple"));
    }
    // A second column: AND.
    TColumnFilter big;
    big.Kind = TFilterKind::LargerThan;
    big.Text = "2";
    f->SetColumnFilter(1, big);
    QCOMPARE(f->Model()->rowCount(), 1);
    QCOMPARE(f->FilterPanel()->text(), QStringLiteral("1 of 9 rows"));
    f->SetColumnFilter(1, std::nullopt);
    // Copy copies what shows.
    f->Grid()->selectAll();
    f->CopyActn();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("apple\t1\t\t\r\npineapple\t3\t\t"));
    // An edit through the filter reaches the model row shown.
    QVERIFY(f->Model()->setData(f->Model()->index(1, 1), QStringLiteral("7"), Qt::EditRole));
    QCOMPARE(f->Document().DD().GetCellValue(2, 1), std::string("7"));
    // The value list of that column counts the new text, not the old one.
    f->ShowFilterPopup(1);
    QVERIFY(f->FilterPopup());
    QTRY_VERIFY(f->FilterPopup()->Values()->Ready());
    QStringList counted;
    for (int i = 0; i < f->FilterPopup()->Values()->rowCount(); ++i)
      counted << f->FilterPopup()->Values()->index(i).data().toString();
    QVERIFY2(counted.contains(QStringLiteral("7  (1)")), qPrintable(counted.join('|')));
    QVERIFY2(!counted.contains(QStringLiteral("3  (1)")), qPrintable(counted.join('|')));
    f->FilterPopup()->close();
    // The filter off: every row again, and a title's press selects its column.
    f->Action(QStringLiteral("Filter"))->trigger();
    QCOMPARE(f->Model()->rowCount(), 9);
    QVERIFY(f->FilterPanel()->text().isEmpty());
    QHeaderView* h = f->Grid()->horizontalHeader();
    const QPoint title(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, title);
    QVERIFY(f->Grid()->selectionModel()->isColumnSelected(1));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, title);
  }

  void doubleClickOnADataCellOpensTheFieldDialogAndOnAHeaderDoesNot() {
    auto f = Shown("ab  \t1\r\n  \t2");
    QStringList got;
    TModalDriver driver([&](QWidget* w, int) {
      if (auto* dlg = qobject_cast<TFieldPropDlgFrm*>(w)) {
        got << dlg->windowTitle() << dlg->FieldNameLbl->text();
        for (const auto& [caption, label] : dlg->Lines()) got << caption + label->text();
        dlg->accept();
      } else if (auto* d = qobject_cast<QDialog*>(w)) {
        got << "other";
        d->reject();
      }
      return true;
    });
    QTableView* g = f->Grid();
    const QRect cell = g->visualRect(f->Model()->index(0, 0));
    // A double click as the platform sends it: a click, then the second press.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(!got.isEmpty());
    QCOMPARE(got.mid(0, 8), (QStringList{"Field Metadata", "F1", "Selected Value:ab  ", "Length:4",
                                         "Leading Spaces:0", "Trailing Spaces:2",
                                         "Selected Value Count:1", "Data Type:String"}));
    QVERIFY(got.contains(QStringLiteral("Uniqness:22.22%")));
    // F6 on the current cell.
    got.clear();
    g->setCurrentIndex(f->Model()->index(1, 0));
    QTest::keyClick(g, Qt::Key_F6);
    QTRY_VERIFY(!got.isEmpty());
    QCOMPARE(got.mid(2, 4), (QStringList{"Selected Value:  ", "Length:2", "Leading Spaces:2",
                                         "Trailing Spaces:2"}));
    // A header double click renames; the row numbers open nothing.
    got.clear();
    QHeaderView* h = g->horizontalHeader();
    const QPoint head(h->sectionViewportPosition(0) + 5, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, head);
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, head);
    QHeaderView* v = g->verticalHeader();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(v->width() / 2, 5));
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(v->width() / 2, 5));
    QTest::qWait(100);
    QVERIFY(got.isEmpty());
  }
};

int main(int argc, char** argv) {
  vyro::test::TIsolatedSettings isolated;
  gIsolated = &isolated;
  QApplication app(argc, argv);
  TQvFrameFindTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_QvFrameFind.moc"
