// Tab visits the fields of every dialog of the editor in the order the eye
// reads them: top to bottom, and left to right along a line. A field that Tab
// skips is filled by nobody (in "Replace text" the replacement stayed empty
// and every match became NULL).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPrinter>
#include <QtTest>

#include <functional>
#include <memory>

#include "About.h"
#include "DMToolsUn.h"
#include "FieldPropDlgUn.h"
#include "GridFindDlg.h"
#include "GridFrameUn.h"
#include "KeyboardShortcutsDlg.h"
#include "LoadStatementFrmUn.h"
#include "MetadataUn.h"
#include "PreviewFrm.h"
#include "SearchDlgUn.h"
#include "ShellTestSupport.h"
#include "SizeDlgUn.h"
#include "TextSearchDlg.h"
#include "VyroPropDlgUn.h"

using namespace vyro;

static vyro::test::TIsolatedSettings gSettings;

namespace {

using TMakeDialog = std::function<std::unique_ptr<QDialog>()>;

// What Tab can land on, as Qt's own walk decides it.
bool TakesTab(QWidget* W, QWidget* Top) {
  return W->window() == Top && W != Top && (W->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
         !W->focusProxy() && W->isVisibleTo(Top) && W->isEnabled();
}

QString Describe(QWidget* W) {
  QString s = W->objectName().isEmpty() ? QString::fromLatin1(W->metaObject()->className())
                                        : W->objectName();
  if (auto* b = qobject_cast<QAbstractButton*>(W)) s += QStringLiteral(" \"%1\"").arg(b->text());
  if (!W->objectName().isEmpty() || !W->parentWidget()) return s;
  // A nameless part (a combo box's line edit) is told by its parent.
  return s + QStringLiteral(" in ") + Describe(W->parentWidget());
}

// Reading order: a widget whose vertical middle lies above the other's top
// edge comes first; on one line (each one's middle within the other's
// height) the left one comes first.
bool ReadsBefore(const QRect& A, const QRect& B) {
  const bool sameLine = (A.center().y() >= B.top() && A.center().y() <= B.bottom()) ||
                        (B.center().y() >= A.top() && B.center().y() <= A.bottom());
  if (!sameLine) return A.center().y() < B.center().y();
  return A.left() < B.left();
}

QRect RectIn(QWidget* W, QWidget* Top) { return QRect(W->mapTo(Top, QPoint(0, 0)), W->size()); }

}  // namespace

Q_DECLARE_METATYPE(TMakeDialog)

class TTabOrderTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { new TdmTools(this); }

  void tabFollowsTheVisualOrder_data() {
    QTest::addColumn<TMakeDialog>("make");
    QTest::newRow("Search Text") << TMakeDialog([] {
      auto d = std::make_unique<TqSearchDialog>();
      d->SetFields({QStringLiteral("All"), QStringLiteral("A")}, 0);
      return std::unique_ptr<QDialog>(std::move(d));
    });
    QTest::newRow("Replace text") << TMakeDialog([] {
      auto d = std::make_unique<TqReplaceDialog>();
      d->SetFields({QStringLiteral("All"), QStringLiteral("A")}, 0);
      return std::unique_ptr<QDialog>(std::move(d));
    });
    QTest::newRow("Confirm replace") << TMakeDialog([] {
      // The one confirmation window lives to the end of the run.
      return std::unique_ptr<QDialog>();
    });
    QTest::newRow("Change Size") << TMakeDialog(
        [] { return std::unique_ptr<QDialog>(new TSizeDlgFrm); });
    QTest::newRow("Options") << TMakeDialog(
        [] { return std::unique_ptr<QDialog>(new TVyroPropDlgFrm); });
    QTest::newRow("About") << TMakeDialog([] { return std::unique_ptr<QDialog>(new TAboutFrm); });
    QTest::newRow("Field metadata")
        << TMakeDialog([] { return std::unique_ptr<QDialog>(new TFieldPropDlgFrm); });
    QTest::newRow("Keyboard shortcuts") << TMakeDialog([] {
      std::vector<TShortcutEntry> entries{
          {QStringLiteral("Search"),
           QStringLiteral("Search..."),
           {QKeySequence(Qt::CTRL | Qt::Key_F)}},
          {QStringLiteral("Exit"), QStringLiteral("Exit"), {QKeySequence(Qt::CTRL | Qt::Key_X)}}};
      return std::unique_ptr<QDialog>(new TKeyboardShortcutsDlg(entries, {}));
    });
    QTest::newRow("Table metadata")
        << TMakeDialog([] { return std::unique_ptr<QDialog>(new TMetadataDlgFrm); });
    QTest::newRow("LOAD statement")
        << TMakeDialog([] { return std::unique_ptr<QDialog>(new TLoadStatementFrm); });
    QTest::newRow("text search") << TMakeDialog(
        [] { return std::unique_ptr<QDialog>(new TTextSearchDlg(false, QStringLiteral("a"))); });
    QTest::newRow("text replace") << TMakeDialog(
        [] { return std::unique_ptr<QDialog>(new TTextSearchDlg(true, QStringLiteral("a"))); });
    QTest::newRow("grid find") << TMakeDialog([] {
      // The frame owns nothing of the dialog; it is left to the application.
      auto* frame = new TGridFrame;
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, frame, &QObject::deleteLater);
      return std::unique_ptr<QDialog>(new TGridFindDlg(frame));
    });
    QTest::newRow("print preview") << TMakeDialog([] {
      return std::unique_ptr<QDialog>(new TPreviewFrm(
          std::make_unique<QPrinter>(), QStringLiteral("T"), TPreviewFrm::TKind::Text));
    });
  }

  void tabFollowsTheVisualOrder() {
    QFETCH(TMakeDialog, make);
    std::unique_ptr<QDialog> owned = make();
    QDialog* d = owned ? owned.get() : ConfirmReplaceDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));

    QList<QWidget*> visual;
    for (QWidget* w : d->findChildren<QWidget*>())
      if (TakesTab(w, d)) visual << w;
    QVERIFY2(visual.size() >= 1, "the dialog has nothing to tab to");
    std::stable_sort(visual.begin(), visual.end(), [d](QWidget* a, QWidget* b) {
      return ReadsBefore(RectIn(a, d), RectIn(b, d));
    });

    // One round of the focus chain from the first field, as Tab walks it.
    QList<QWidget*> chain;
    QWidget* w = visual.first();
    do {
      if (TakesTab(w, d)) chain << w;
      w = w->nextInFocusChain();
    } while (w != visual.first() && chain.size() <= visual.size());

    QStringList want, got;
    for (QWidget* v : visual) want << Describe(v);
    for (QWidget* c : chain) got << Describe(c);
    QVERIFY2(got == want,
             qPrintable(QStringLiteral("\nTab visits: %1\nshown as:   %2")
                            .arg(got.join(QStringLiteral(", ")), want.join(QStringLiteral(", ")))));
    d->hide();
  }

  // The keyboard user's own path through "Replace text": the replacement
  // box comes right after the search text.
  void tabFromSearchForReachesReplaceWith() {
    TqReplaceDialog d;
    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.cbSearchText->setFocus();
    QTRY_VERIFY(d.cbSearchText->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY2(d.cbReplaceText->hasFocus(), qPrintable(Describe(QApplication::focusWidget())));
  }
};

QTEST_MAIN(TTabOrderTest)
#include "tst_TabOrder.moc"
