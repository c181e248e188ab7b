#include "QvFrameUn.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "About.h"
#include "MessageBoxes.h"
#include "QvGrid.h"
#include "QvTableModel.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The progress bar counts in int; large counts are scaled down together.
void SetBar(QProgressBar* bar, std::int64_t max, std::int64_t pos) {
  while (max > std::numeric_limits<int>::max()) {
    max /= 2;
    pos /= 2;
  }
  bar->setRange(0, static_cast<int>(std::max<std::int64_t>(max, 0)));
  bar->setValue(static_cast<int>(std::clamp<std::int64_t>(pos, 0, std::max<std::int64_t>(max, 0))));
}

}  // namespace

const QStringList& SaveFilters() {
  static const QStringList filters = {QStringLiteral("QlikView QVD File (*.qvd)"),
                                      QStringLiteral("QlikView QVX File (*.qvx)"),
                                      QStringLiteral("Text File (*.txt)"),
                                      QStringLiteral("Excel File (xls) (*.xls)"),
                                      QStringLiteral("Excel File (xlsx) (*.xlsx)"),
                                      QStringLiteral("SQL Insert (*.sql)"),
                                      QStringLiteral("XML File (*.xml)")};
  return filters;
}

QString ForceExtension(const QString& Name, int FilterIndex) {
  static const char* const exts[] = {".qvd", ".qvx", ".txt", ".xls", ".xlsx", ".sql", ".xml"};
  const char* ext = FilterIndex >= 1 && FilterIndex <= 7 ? exts[FilterIndex - 1] : exts[0];
  const QFileInfo fi(Name);
  const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  const QString folder = Name.left(Name.size() - fi.fileName().size());
  return folder + base + QString::fromLatin1(ext);
}

TQvFrame::TQvFrame(QWidget* Parent) : QWidget(Parent), FDoc(this) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildRibbon();
  FGrid = new TQvGrid(this);
  FGrid->setObjectName(QStringLiteral("DataGrid"));
  FModel = new TQvTableModel(FDoc, this);
  FModel->ErrorParent = this;
  FGrid->SetModel(FModel);
  layout->addWidget(FGrid, 1);
  BuildStatusBar();
  layout->addWidget(FStatus);
  connect(FModel, &TQvTableModel::Edited, this, [this] { FEdited = true; });
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { CurrentCellChanged(); });
}

TQvFrame::~TQvFrame() = default;

QTableView* TQvFrame::Grid() const { return FGrid; }

void TQvFrame::BuildRibbon() {
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("Ribbon"));
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(2, 2, 2, 0);
  stripLayout->setSpacing(6);
  auto group = [&](const QString& caption) {
    auto* box = new QWidget(strip);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QToolBar(box);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    v->addWidget(bar);
    auto* label = new QLabel(caption, box);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    v->addWidget(label);
    stripLayout->addWidget(box);
    return bar;
  };
  auto button = [](QToolBar* bar, const QString& text, const QString& hint, const char* name) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setToolTip(hint);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  QToolBar* file = group(tr("File"));
  tbOpen = button(file, tr("Open"), tr("Open"), "tbOpen");
  tbSave = button(file, tr("Save"), tr("Save"), "tbSave");
  tbSaveAs = button(file, tr("Save As"), tr("Save As"), "tbSaveAs");
  tbAddTab = button(file, tr("New"), tr("New Tab"), "tbAddTab");
  QToolBar* load = group(tr("Load"));
  tbPartial = button(load, tr("Partial"), tr("Load 1000 Records Only"), "tbPartial");
  tbPartial->setCheckable(true);
  tbReload = button(load, tr("Reload"), tr("Reload Data"), "tbReload");
  QToolBar* help = group(tr("Help"));
  tbAbout = button(help, tr("About"), tr("About"), "tbAbout");
  tbHelp = button(help, tr("Help"), tr("Help"), "tbHelp");
  tbDonate = button(help, tr("Donate"), tr("Donate"), "tbDonate");
  stripLayout->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addWidget(strip);

  connect(tbOpen, &QToolButton::clicked, this, &TQvFrame::OpenActn);
  connect(tbSave, &QToolButton::clicked, this, [this] { SaveActn(); });
  connect(tbSaveAs, &QToolButton::clicked, this, [this] { SaveAsActn(); });
  auto* ctrlS = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  ctrlS->setContext(Qt::WidgetWithChildrenShortcut);
  connect(ctrlS, &QShortcut::activated, this, [this] { SaveActn(); });
  connect(tbReload, &QToolButton::clicked, this, &TQvFrame::ReloadActn);
  connect(tbPartial, &QToolButton::clicked, this, &TQvFrame::PartialActn);
  connect(tbAbout, &QToolButton::clicked, this, [this] {
    TAboutFrm about(this);
    about.exec();
  });
  connect(tbHelp, &QToolButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl))); });
  connect(tbDonate, &QToolButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDonateUrl))); });
}

void TQvFrame::BuildStatusBar() {
  FStatus = new QStatusBar(this);
  FStatus->setSizeGripEnabled(false);
  const char* texts[8] = {"Run", "00:00:00", "0", "0", "", "", "Not Loaded", ""};
  const char* hints[8] = {"", "Time Taken", "Records Per Second", "Records Loaded", "", "", "", ""};
  const int widths[8] = {160, 70, 90, 90, 40, 40, 90, 0};
  for (size_t i = 0; i < FPanels.size(); ++i) {
    auto* l = new QLabel(QString::fromLatin1(texts[i]), FStatus);
    l->setObjectName(QStringLiteral("Panel%1").arg(i));
    l->setToolTip(QString::fromLatin1(hints[i]));
    if (widths[i]) l->setMinimumWidth(widths[i]);
    FStatus->addWidget(l, i == 7 ? 1 : 0);
    FPanels[i] = l;
  }
  FProgress = new QProgressBar(FStatus);
  FProgress->setObjectName(QStringLiteral("Panel8"));
  FProgress->setMaximumWidth(200);
  FProgress->setTextVisible(false);
  FProgress->setRange(0, 1);
  FProgress->setValue(0);
  FStatus->addWidget(FProgress);
}

QString TQvFrame::Filename() const { return Q(FDoc.Filename()); }

void TQvFrame::SetFilename(const QString& Value) { FDoc.SetFilename(Value.toStdString()); }

void TQvFrame::ChangeFile(const std::string& FileName) { emit FileChanged(Q(FileName)); }

void TQvFrame::LoadData(const QString& Filename) {
  if (Filename.isEmpty() || FDoc.LoadingData()) return;
  bool ok = true;
  FModel->Reset();
  try {
    FDoc.LoadData(Filename.toStdString());
  } catch (const std::exception& e) {
    ok = false;
    FModel->Reset();
    vyro::ShowError(this, QString::fromUtf8(e.what()));
  }
  FModel->Reset();
  if (!ok) return;
  emit FileLoaded(QFileInfo(Filename).absoluteFilePath());
  FEdited = false;
  FPanels[6]->setText(Q(FDoc.LoadModeText()));
  if (FOptions.AutoFormatGrid) FGrid->resizeColumnsToContents();
  FGrid->setFocus();
}

void TQvFrame::OpenActn() {
  if (FDoc.LoadingData()) return;
  QFileDialog dlg(this, tr("Open"));
  dlg.setNameFilter(tr("QlikView Files (*.qvd *.qvx)"));
  dlg.setDefaultSuffix(QStringLiteral("qvd"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (!FDoc.Filename().empty()) dlg.setDirectory(QFileInfo(Filename()).absolutePath());
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString name = dlg.selectedFiles().constFirst();
  SetFilename(name);
  LoadData(name);
}

void TQvFrame::ReloadActn() {
  if (FDoc.LoadingData()) return;
  LoadData(Filename());
}

void TQvFrame::PartialActn() {
  if (FDoc.LoadingData()) {
    // The button toggled itself; a running load keeps its mode.
    tbPartial->setChecked(FDoc.PartialLoad());
    return;
  }
  FDoc.SetPartialLoad(tbPartial->isChecked());
  LoadData(Filename());
}

void TQvFrame::SetPartial(bool Down) {
  tbPartial->setChecked(Down);
  FDoc.SetPartialLoad(Down);
}

bool TQvFrame::Partial() const { return tbPartial->isChecked(); }

bool TQvFrame::ConfirmClose() {
  if (!FEdited) return true;
  const QString name = FDoc.Filename().empty() ? tr("Unknown") : Filename();
  switch (AskQuestion(this, tr("Save changes to %1?").arg(name),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return SaveActn();
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

bool TQvFrame::Write(const QString& Name) {
  FDoc.MakeBackup = FOptions.Backup;
  try {
    return FDoc.SaveToFile(Name.toStdString());
  } catch (const std::exception& e) {
    vyro::ShowError(this, QString::fromUtf8(e.what()));
    return false;
  }
}

bool TQvFrame::SaveActn() {
  if (FDoc.LoadingData()) return false;
  if (Partial() && AskQuestion(this, tr("The file was only partually loaded, continue?"),
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  if (FDoc.Filename().empty()) return SaveAsActn();
  if (!Write(Filename())) return false;
  FEdited = false;
  return true;
}

bool TQvFrame::SaveAsActn() {
  if (FDoc.LoadingData() || !FDoc.CheckFieldNames()) return false;
  QFileDialog dlg(this, tr("Save As"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilters(SaveFilters());
  dlg.setDefaultSuffix(QStringLiteral("qvd"));
  if (!FDoc.Filename().empty()) dlg.selectFile(Filename());
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  return SaveAsTo(dlg.selectedFiles().constFirst(),
                  static_cast<int>(SaveFilters().indexOf(dlg.selectedNameFilter())) + 1);
}

bool TQvFrame::SaveAsTo(const QString& Name, int FilterIndex) {
  if (FDoc.LoadingData() || !FDoc.CheckFieldNames()) return false;
  const QString name = ForceExtension(Name, FilterIndex);
  if (!Write(name)) return false;
  const QString ext = QFileInfo(name).suffix().toLower();
  if (ext == u"qvd" || ext == u"qvx") {
    // The document now is the new file, read back in full.
    SetFilename(name);
    SetPartial(false);
    LoadData(name);
  }
  return true;
}

void TQvFrame::ShowError(const std::string& Text) { vyro::ShowError(this, Q(Text)); }

void TQvFrame::SetCurrentColumn(std::int32_t Col) {
  if (Col < 0 || Col >= FModel->columnCount()) return;
  FGrid->setCurrentIndex(FModel->index(std::max(FGrid->currentIndex().row(), 0), Col));
}

void TQvFrame::CurrentCellChanged() {
  if (FDoc.LoadingData()) return;
  const QModelIndex i = FGrid->currentIndex();
  if (!i.isValid()) return;
  FPanels[7]->setText(FModel->data(i, Qt::StatusTipRole).toString());
}

void TQvFrame::ShowStep(const std::string& Text) { FPanels[0]->setText(Q(Text)); }

void TQvFrame::ShowCounters(const TStatusInfo& Info) {
  FPanels[1]->setText(Q(Info.Time));
  FPanels[2]->setText(Q(Info.RecSec));
  FPanels[3]->setText(Q(Info.Records));
  SetBar(FProgress, Info.Max, Info.Position);
}

void TQvFrame::ShowBar(std::int64_t Max, std::int64_t Position) {
  SetBar(FProgress, Max, Position);
}

void TQvFrame::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace vyro
