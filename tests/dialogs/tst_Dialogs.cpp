// The base dialog's keys and position store, the options and their file,
// the size dialog and the about box.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "About.h"
#include "DMToolsUn.h"
#include "FieldPropDlgUn.h"
#include "MessageBoxes.h"
#include "SearchDlgUn.h"
#include "ShellTestSupport.h"
#include "SizeDlgUn.h"
#include "VyroPropDlgUn.h"

using namespace vyro;

// The whole program shares this one settings store. Tests write its INI text and read it back, and
// the restored message handlers collect their texts in its Errors list.
static vyro::test::TIsolatedSettings gSettings;

// QtTest runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once for each row and fetches its
// values by column name.
class TDialogsTest : public QObject {
  Q_OBJECT
  TdmTools* FTools = nullptr;

  // Activating the window lets it take the keyboard focus that key tests depend on. QVERIFY
  // returns from this helper only: if the window never appears the test is marked failed, but the
  // calling slot still runs on.
  static void Show(QDialog& d) {
    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
  }

 private slots:
  // Runs once, before the first test. The tools object is a child of the test object, so it lives
  // through all tests and the style set by one test is still in it when the next begins.
  void initTestCase() { FTools = new TdmTools(this); }
  // QtTest calls this before each test and also before each data row, so no row sees an INI file
  // left by the row before it.
  void init() { gSettings.Reset(); }

  // Qt has separate codes for the main Enter key and the one on the keypad, so a dialog that
  // handles just one of them fails a row here.
  void enterAndEscInTheSizeDialog_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Rejected);
  }
  void enterAndEscInTheSizeDialog() {
    QFETCH(int, key);
    QFETCH(int, result);
    TSizeDlgFrm d;
    Show(d);
    // A spin field handles Enter itself, so the focus is put there to make it the hardest place
    // for the dialog to get the key.
    d.seRows->setFocus();
    // The dialog sees the key before the focused spin field does.
    QTest::keyClick(d.seRows, static_cast<Qt::Key>(key));
    // keyClick delivers the key before it returns, so the dialog must already be closed here and
    // no waiting is needed.
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), result);
  }

  void sizeDialogFields() {
    TSizeDlgFrm d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Change Size"));
    // A plain QSpinBox starts at 0 with a range of 0 to 99, so these values hold only if the
    // dialog sets them for both fields.
    for (QSpinBox* s : {d.seRows, d.seColumns}) {
      QCOMPARE(s->value(), 1);
      QCOMPARE(s->minimum(), 1);
      QCOMPARE(s->maximum(), std::numeric_limits<int>::max());
      QVERIFY(s->isGroupSeparatorShown());
    }
  }

  // The dialog opens on Rows: what the user types first is the number of rows.
  void sizeDialogOpensOnRows() {
    // The start values differ from the default 1 and from what is typed. Typing 3 over 9 must give
    // 3, not 39 or 93, so the field has to open with its content selected, while Columns keeps its
    // 4.
    TSizeDlgFrm d;
    d.seRows->setValue(9);
    d.seColumns->setValue(4);
    Show(d);
    // Focus can arrive some time after the window is exposed, so this polls. The keys below go to
    // whatever widget has the focus, which makes this check their precondition.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.seRows));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.seRows->value(), 3);
    QCOMPARE(d.seColumns->value(), 4);
  }

  // Enter writes the options without closing the dialog. Esc then closes it as rejected, which
  // shows that saving does not depend on the dialog being accepted.
  void enterInTheOptionsDialogSavesAndStaysOpen() {
    TVyroPropDlgFrm d;
    d.LoadValues();
    Show(d);
    d.cbBackup->setChecked(false);
    QTest::keyClick(d.cbBackup, Qt::Key_Return);
    QVERIFY(d.isVisible());
    // The line break before the key makes the match start at the beginning of a line, so a longer
    // key with the same ending cannot satisfy it.
    QVERIFY(gSettings.IniText().contains(QStringLiteral("\ncbBackup_Checked=FALSE\n")));
    QTest::keyClick(d.cbBackup, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
  }

  void optionsDefaultsWithoutSection() {
    // The file has a section, but not the one the options are kept in, so each value read below
    // has to be a default.
    gSettings.WriteIni(QStringLiteral("[P]\nf0=\n"));
    TVyroPropDlgFrm d;
    // Unchecked first, so that Backup() is true below only if LoadValues really puts the default
    // in place instead of leaving the box as it was.
    d.cbBackup->setChecked(false);
    d.LoadValues();
    QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(d.StyleIndex(), 20);
    QCOMPARE(d.cbStyle->currentText(), QStringLiteral("Office 2016 White"));
    QCOMPARE(d.cbStyle->count(), 23);
    QVERIFY(d.Backup() && d.SingleCopy() && d.AutoFormatGrid() && d.PartialLoad());
    // Loading also applies the theme. The list index 20 gives style number 21, because the two
    // numberings part after index 7, as the rows of themeIndexToStyleNumber show.
    QCOMPARE(FTools->AppStyle(), 21);
    QCOMPARE(d.cbPartilalLoad->text(), QStringLiteral("Parrtial Load By Default"));
    QVERIFY(d.NumbersInFieldFormat());
    QCOMPARE(d.cbNumbersInFieldFormat->text(),
             QStringLiteral("Show numbers in their field's format"));
  }

  // The first dialog lives in its own block and is destroyed before the second is made, so the
  // second can get the values only from the store.
  void optionsStoredAndRestored() {
    {
      TVyroPropDlgFrm d;
      d.LoadValues();
      d.cbStyle->setCurrentIndex(3);
      d.cbBackup->setChecked(false);
      d.cbAutoFormatGrid->setChecked(false);
      d.cbNumbersInFieldFormat->setChecked(false);
      Show(d);
      d.OKBtn()->click();
      QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    const QString ini = gSettings.IniText();
    // Boxes the test never touched are expected as well: cbSingleCopy and cbPartilalLoad appear as
    // TRUE, so saving writes their state even when it is the default.
    for (const char* line :
         {"[DlgFrm]\n", "\nFormVersion=0\n", "\ncbBackup_Checked=FALSE\n",
          "\ncbStyle_ItemIndex=3\n", "\ncbSingleCopy_Checked=TRUE\n",
          "\ncbAutoFormatGrid_Checked=FALSE\n", "\ncbPartilalLoad_Checked=TRUE\n",
          "\ncbNumbersInFieldFormat_Checked=FALSE\n"})
      QVERIFY2(ini.contains(QString::fromLatin1(line)), line);
    TVyroPropDlgFrm d;
    d.LoadValues();
    QCOMPARE(d.StyleIndex(), 3);
    QVERIFY(!d.Backup());
    QVERIFY(!d.AutoFormatGrid());
    QVERIFY(!d.NumbersInFieldFormat());
    // Values() hands out the options as one structure, and it has to agree with the single
    // accessor checked just above.
    QVERIFY(!d.Values().NumbersInFieldFormat);
    QVERIFY(d.SingleCopy());
  }

  // Whole words and single letters are both accepted, in either case. The text itself names the
  // row, so a failure shows which spelling was not understood.
  void booleanSpellings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("value");
    for (const char* t : {"TRUE", "true", "Yes", "y"})
      QTest::newRow(t) << QString::fromLatin1(t) << true;
    for (const char* t : {"FALSE", "False", "no", "N"})
      QTest::newRow(t) << QString::fromLatin1(t) << false;
  }
  void booleanSpellings() {
    QFETCH(QString, text);
    QFETCH(bool, value);
    gSettings.WriteIni(QStringLiteral("[DlgFrm]\ncbSingleCopy_Checked=%1\n").arg(text));
    TVyroPropDlgFrm d;
    // The box starts with the opposite of the expected value. For "Yes" it is unchecked first, so
    // a spelling that LoadValues passes over leaves it wrong and the row fails.
    d.cbSingleCopy->setChecked(!value);
    d.LoadValues();
    QCOMPARE(d.SingleCopy(), value);
  }

  // Cancel gives the result Rejected but does not undo anything: the box keeps its new state and
  // the file receives it.
  void cancelKeepsTheChange() {
    {
      TVyroPropDlgFrm d;
      d.LoadValues();
      Show(d);
      d.cbSingleCopy->setChecked(false);
      d.CancelBtn()->click();
      QCOMPARE(d.result(), int(QDialog::Rejected));
      QVERIFY(!d.SingleCopy());
    }
    // Read after the dialog is gone, so this holds whether the value was written on the click or
    // on destruction.
    QVERIFY(gSettings.IniText().contains(QStringLiteral("\ncbSingleCopy_Checked=FALSE\n")));
  }

  // The rows sit on both sides of a gap in the style numbers. Up to index 7 index and style are
  // equal; index 8 gives 9 and the last index, 22, gives 23, so no index here leads to style 8.
  void themeIndexToStyleNumber_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("style");
    QTest::newRow("Office 2003 Blue") << 0 << 0;
    QTest::newRow("Whidbey") << 7 << 7;
    QTest::newRow("Office 2007 Silver") << 8 << 9;
    QTest::newRow("Office 2016 Black") << 22 << 23;
  }
  void themeIndexToStyleNumber() {
    QFETCH(int, index);
    QFETCH(int, style);
    TVyroPropDlgFrm d;
    // The spy has to exist before the index changes. The count of 1 below then covers both steps,
    // so a theme applied on the index change and again on activation would be counted twice and
    // fail.
    QSignalSpy changed(FTools, &TdmTools::StyleChanged);
    d.cbStyle->setCurrentIndex(index);
    // QComboBox emits activated only when the user picks an entry, not on setCurrentIndex, so the
    // test has to send the signal itself.
    emit d.cbStyle->activated(index);  // closing the list applies it
    QCOMPARE(FTools->AppStyle(), style);
    QCOMPARE(changed.count(), 1);
  }

  // Each theme chosen by its name paints that name's look: its window and its fields'
  // backgrounds as sampled from the painted widgets.
  void themePaintsItsOwnLook_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("base");
    const QColor white(255, 255, 255);
    const QColor darkBase(45, 45, 45);
    const struct {
      const char* name;
      QColor window, base;
    } looks[] = {
        {"Office 2003 Blue", QColor(213, 228, 242), white},
        {"Office 2003 Silver", QColor(233, 236, 241), white},
        {"Office 2003 Olive", QColor(232, 237, 216), white},
        {"Office 2003 Classic", QColor(236, 233, 216), white},
        {"Office 2007 Luna", QColor(191, 219, 255), white},
        {"Office 2007 Obsidian", QColor(60, 60, 60), darkBase},
        {"Windows XP", QColor(236, 233, 216), white},
        {"Whidbey", QColor(240, 240, 234), white},
        {"Office 2007 Silver", QColor(233, 236, 241), white},
        {"Windows Vista", QColor(230, 240, 250), white},
        {"Windows7", QColor(233, 239, 247), white},
        {"Terminal", QColor(0, 0, 0), QColor(0, 0, 0)},
        {"Office 2010 Blue", QColor(213, 228, 242), white},
        {"Office 2010 Silver", QColor(233, 236, 241), white},
        {"Office 2010 Black", QColor(83, 83, 83), QColor(64, 64, 64)},
        {"Windows 8", QColor(230, 230, 230), white},
        {"Office 2013 White", white, white},
        {"Office 2013 LightGray", QColor(243, 243, 243), white},
        {"Office 2013 Gray", QColor(212, 212, 212), white},
        {"Windows 10", QColor(240, 240, 240), white},
        {"Office 2016 White", white, white},
        {"Office 2016 Gray", QColor(212, 212, 212), white},
        {"Office 2016 Black", QColor(60, 60, 60), darkBase},
    };
    // The table has 23 looks, the number of list entries that optionsDefaultsWithoutSection
    // expects. A theme added to the list needs a row here, or its look goes unchecked.
    for (const auto& l : looks)
      QTest::newRow(l.name) << QString::fromLatin1(l.name) << l.window << l.base;
  }
  void themePaintsItsOwnLook() {
    QFETCH(QString, name);
    QFETCH(QColor, window);
    QFETCH(QColor, base);
    TVyroPropDlgFrm d;
    // Looking the theme up by name keeps this test independent of the list's order. findText gives
    // -1 for an unknown name, which must not reach setCurrentIndex.
    const int index = d.cbStyle->findText(name);
    QVERIFY(index >= 0);
    d.cbStyle->setCurrentIndex(index);
    emit d.cbStyle->activated(index);
    QWidget panel;
    // A bare QWidget draws nothing of its own; with auto fill on, it paints the window colour of
    // its palette, which is the colour sampled below.
    panel.setAutoFillBackground(true);
    panel.resize(40, 40);
    QLineEdit field;
    field.resize(120, 30);
    // grab() renders a widget without showing it. Both widgets are made after the theme was
    // applied, so they start with its palette and style.
    const QImage panelShot = panel.grab().toImage();
    const QImage fieldShot = field.grab().toImage();
    // QColor::name() gives "#rrggbb", which leaves the alpha value out of the comparison and makes
    // a mismatch readable in the test log.
    const auto rgb = [](const QColor& c) { return c.name(); };
    // The centre pixel lies clear of the field's frame, and as the field is empty no text can
    // cover its background there.
    QCOMPARE(rgb(panelShot.pixelColor(panelShot.rect().center())), rgb(window));
    QCOMPARE(rgb(fieldShot.pixelColor(fieldShot.rect().center())), rgb(base));
  }

  void nextDialogOpensWhereTheLastWasClosed() {
    // Declared outside the block because the second dialog is compared with it after the first has
    // been destroyed.
    QPoint where;
    {
      TSizeDlgFrm d;
      Show(d);
      where = d.pos() + QPoint(37, 23);
      // The offset moves the dialog away from where it opened, so a second dialog that merely
      // takes the usual place does not pass by chance.
      d.move(where);
      // A window system may carry out a move later, so the position is polled. Closing before the
      // move has arrived could store the old place.
      QTRY_COMPARE(d.pos(), where);
      d.reject();
    }
    TSizeDlgFrm next;
    Show(next);
    QCOMPARE(next.pos(), where);
  }

  // The field dialog's bottom bar, as the table metadata dialog's: the
  // product's button at the left, OK at the right, no Cancel.
  void fieldDialogBottomBar() {
    TFieldPropDlgFrm d;
    Show(d);
    QVERIFY(d.ProductBtn->isVisible());
    QCOMPARE(d.ProductBtn->text(), QStringLiteral("Vyro on the Web..."));
    QVERIFY(!d.CancelBtn()->isVisible());
    // x() is relative to the direct parent, and the buttons may sit in nested panels. Mapping to
    // the dialog gives both positions in one coordinate system, which the comparison with half its
    // width needs.
    const auto left = [&](QWidget* w) { return w->mapTo(&d, QPoint(0, 0)).x(); };
    QVERIFY(left(d.ProductBtn) < d.width() / 2);
    QVERIFY(left(d.OKBtn()) > d.width() / 2);
  }

  void aboutBox() {
    TAboutFrm a;
    QCOMPARE(a.windowTitle(), QStringLiteral("About Box"));
    QCOMPARE(a.lbDescription->text(), QStringLiteral("Vyro QVD/QVX Files Editor"));
    // The expected text is built from the build's own version macro, so a new version number needs
    // no change here.
    QCOMPARE(a.lbVersion->text(), QStringLiteral("Version: ") + QStringLiteral(VYRO_VERSION));
    // Checked before the box is shown, so the size has to come from its construction and not from
    // a layout pass or a window manager.
    QCOMPARE(a.size(), QSize(438, 274));
    Show(a);
    a.btClose->click();
    QVERIFY(!a.isVisible());
  }

  // Error and question boxes: wide enough that a title bar shows the title
  // whole, in the bold face window managers use, beside the window's icon
  // and buttons, each at least as wide as a line of text is high.
  void messageBoxesAreAsWideAsTheirTitles_data() {
    QTest::addColumn<bool>("question");
    QTest::addColumn<QString>("text");
    QTest::newRow("error") << false << QStringLiteral("Read error");
    QTest::newRow("question") << true << QStringLiteral("Continue?");
    QTest::newRow("error, long text")
        << false << QStringLiteral("The file is damaged. ").repeated(8);
  }
  void messageBoxesAreAsWideAsTheirTitles() {
    QFETCH(bool, question);
    QFETCH(QString, text);
    const QString appName = QApplication::applicationDisplayName();
    // The question box takes this name as its title, so making it longer than the text puts the
    // title in charge of the width.
    QApplication::setApplicationDisplayName(
        QStringLiteral("Vyro QlikView Data File Editor (64bit) - a title longer than its text"));
    // With the handlers cleared, ShowError and AskQuestion open real message boxes, which this
    // test has to measure.
    SetErrorHandler(nullptr);
    SetQuestionHandler(nullptr);
    // The guard also runs when a check below returns early. Without it, later tests would keep the
    // long name, and a message in one of them would open a modal box that nobody closes.
    const auto restore = qScopeGuard([&] {
      QApplication::setApplicationDisplayName(appName);
      SetErrorHandler([](QWidget*, const QString& m) { gSettings.Errors << m; });
      SetQuestionHandler([](QWidget*, const QString& m, QMessageBox::StandardButtons) {
        gSettings.Errors << m;
        return QMessageBox::Cancel;
      });
    });
    QString title;
    int width = 0;
    // ShowError and AskQuestion block until their box is closed, so the box can be measured only
    // from a timer that fires in its event loop. The timer must be running before the call.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The timer may fire before the box is up; the next tick, 20 ms later, tries again.
      if (!box || !box->isVisible()) return;
      title = box->windowTitle();
      width = box->width();
      // Closing the box ends the blocking call. Title and width are copied first because the box
      // may be gone when the checks run.
      box->reject();
    });
    poll.start(20);
    if (question)
      AskQuestion(nullptr, text, QMessageBox::Yes | QMessageBox::No);
    else
      ShowError(nullptr, text);
    QCOMPARE(title, question ? QApplication::applicationDisplayName() : QStringLiteral("Error"));
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // With a title 500 px wide and a line height of 17 px, for example, the box has to be at least
    // 500 + 4 * 17 = 568 px wide.
    QVERIFY2(width >= fm.horizontalAdvance(title) + 4 * fm.height(),
             qPrintable(QStringLiteral("%1 px for \"%2\"").arg(width).arg(title)));
  }
  // The search dialogs store each control's property as "<control>_<property>".
  // A file written by an earlier version holds the same with a dot: the
  // dialog shows those values, and the file then holds only the new keys; a
  // new key already present wins over a stale dotted one.
  void searchSettingsWithDotsAreTakenOverOnce_data() {
    // The column "shown" packs the dialog's state into one string: search text, search history
    // joined by commas, then "case" or "-". A replace dialog adds its replace text and the first
    // entry of that list, as in "a*|a*|-|q|q".
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("search") << false
                            << QStringLiteral(
                                   "[TextSearchDialog]\ncbSearchCaseSensitive.Checked=TRUE\n"
                                   "cbSearchText.Items.Count=2\ncbSearchText.Items.Item0=ab\n"
                                   "cbSearchText.Items.Item1=cd\ncbSearchText.Text=ab\n")
                            << QStringLiteral("ab|ab,cd|case")
                            << QStringList{"cbSearchCaseSensitive_Checked=TRUE",
                                           "cbSearchText_Items_Count=2",
                                           "cbSearchText_Items_Item1=cd", "cbSearchText_Text=ab"};
    QTest::newRow("replace")
        << true
        << QStringLiteral(
               "[TextReplaceDialog]\ncbReplaceText.Text=q\ncbReplaceText.Items.Count=1\n"
               "cbReplaceText.Items.Item0=q\ncbReplaceText.ItemIndex=0\n"
               "cbSearchCaseSensitive.Checked=FALSE\ncbSearchText.ItemIndex=0\n"
               "cbSearchText.Items.Count=1\ncbSearchText.Items.Item0=a*\n"
               "cbSearchText.Text=a*\n")
        << QStringLiteral("a*|a*|-|q|q")
        << QStringList{"cbReplaceText_Text=q",      "cbReplaceText_Items_Item0=q",
                       "cbReplaceText_ItemIndex=0", "cbSearchCaseSensitive_Checked=FALSE",
                       "cbSearchText_ItemIndex=0",  "cbSearchText_Text=a*"};
    // Both spellings are present with different values, and in a different order for the two
    // controls, so the winner cannot depend on which line comes first. No items are stored, which
    // leaves the history part of "new||case" empty.
    QTest::newRow("new key wins")
        << false
        << QStringLiteral(
               "[TextSearchDialog]\ncbSearchText.Text=old\ncbSearchText_Text=new\n"
               "cbSearchCaseSensitive_Checked=TRUE\n"
               "cbSearchCaseSensitive.Checked=FALSE\n")
        << QStringLiteral("new||case")
        << QStringList{"cbSearchText_Text=new", "cbSearchCaseSensitive_Checked=TRUE"};
  }
  void searchSettingsWithDotsAreTakenOverOnce() {
    QFETCH(bool, replace);
    QFETCH(QString, ini);
    QFETCH(QString, shown);
    QFETCH(QStringList, written);
    gSettings.WriteIni(ini);
    std::unique_ptr<TqSearchDialog> d(replace ? new TqReplaceDialog : new TqSearchDialog);
    d->LoadSettings(*OpenSettings());
    QStringList history;
    for (int i = 0; i < d->cbSearchText->count(); ++i) history << d->cbSearchText->itemText(i);
    QStringList got{d->SearchText(), history.join(QLatin1Char(',')),
                    d->CaseSensitive() ? QStringLiteral("case") : QStringLiteral("-")};
    // Only the replace dialog has these two parts, so the cast decides whether the string gets
    // three parts or five.
    if (auto* r = dynamic_cast<TqReplaceDialog*>(d.get()))
      got << r->ReplaceText() << r->cbReplaceText->itemText(0);
    QCOMPARE(got.join(QLatin1Char('|')), shown);
    // Taken over at once, before any OK: a dialog cancelled leaves the file converted.
    const QString after = gSettings.IniText();
    for (const QString& key : written) QVERIFY2(after.contains(key), qPrintable(after));
    // In multiline mode the pattern is tried at the start of each line and finds a dot only inside
    // the key. A dot in a value is no match, since "=" is not a word character.
    static const QRegularExpression dotted(QStringLiteral("^cb\\w+\\.\\w"),
                                           QRegularExpression::MultilineOption);
    QVERIFY2(!after.contains(dotted), qPrintable(after));
    // Read once: the next dialog shows the same from the new keys alone.
    std::unique_ptr<TqSearchDialog> next(replace ? new TqReplaceDialog : new TqSearchDialog);
    next->LoadSettings(*OpenSettings());
    QCOMPARE(next->SearchText(), d->SearchText());
    QCOMPARE(next->CaseSensitive(), d->CaseSensitive());
    // The second load must leave the file exactly as the first did, so the takeover happens once
    // and loading converted settings changes nothing.
    QCOMPARE(gSettings.IniText(), after);
  }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs the slots. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TDialogsTest)
#include "tst_Dialogs.moc"
