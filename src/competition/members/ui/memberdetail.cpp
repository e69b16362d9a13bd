/*
 * A window that lists the measurements of one member, or of two members paired at a stand level,
 * as rows under a heading row. Each row can flag its measurement as ignored or as a refereeing
 * failure, take a referee comment, delete the measurement, or open TfmEditResult to enter its
 * values. Changes go through the owning window's invalidate, which marks it changed and calls the
 * supplied callback. Deleting a measurement removes its row, while adding or entering data
 * rebuilds all the rows. Rows that are replaced are detached from their measurements, hidden and
 * only deleted from a zero-delay timer.
 */
#include "competition/members/ui/memberdetail.h"

#include "competition/classparams.h"
#include "competition/leagues.h"
#include "competition/members/ui/addmember.h"
#include "competition/members/ui/formhelpers.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"
#include "engine/power/powerclass.h"

#include <QCheckBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace competition {

namespace {

// Widths of the cells "Number" ... "Measure Date".
constexpr int kCellWidths[7] = {70, 150, 130, 90, 80, 80, 100};
// This is the height of the heading row, and kTopLine is the height of the cell strip;
// ReCalcHeight uses kTopLine as a floor.
constexpr int kHeadingHeight = 30;
constexpr int kTopLine = 30;

// Without auto-fill the widget would not paint the Window colour set in its palette.
void paintBackground(QWidget* w, const QColor& c) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
}

QLabel* cell(QWidget* parent, const char* obj, const QString& text, int width) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(obj));
  l->setFixedWidth(width);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

}  // namespace

// A null class gives the defaults. intParam accepts a JSON number or a numeric string and
// otherwise returns the fallback; for example, " 3 " gives 3 and "x" gives the fallback.
EditResultClass EditResultClassOf(const TCustomClass* cls) {
  EditResultClass c;
  if (!cls) return c;
  c.acdc = cls->Mode == pmACDC;
  c.hybrid = cls->HybridMode;
  auto intParam = [cls](const QString& key, int fallback) {
    const QJsonValue v = ClassParamValue(cls->soClassParams, key, cls->Mode, cls->HybridMode);
    if (v.isDouble()) return v.toInt(fallback);
    if (v.isString()) {
      bool ok = false;
      const int n = v.toString().trimmed().toInt(&ok);
      return ok ? n : fallback;
    }
    return fallback;
  };
  // A measure type is derived only for AC/DC classes, and it is read through GetPwrClassParam with
  // intParam.
  if (c.acdc) c.measureType = GetTypeOfMeasre(GetPwrClassParam(intParam));
  c.powerAcMode = intParam(QStringLiteral("power-ac-mode"), 0);
  return c;
}

// ---------------------------------------------------------------- Edit Result

TfmEditResult::TfmEditResult(const EditResultLayout& layout, const EditResultValues& values, const QString& memberName,
                             QWidget* parent)
    : QDialog(parent), layout_(layout), values_(values) {
  setObjectName(QStringLiteral("TfmEditResult"));
  setWindowTitle(QStringLiteral("Edit Result"));
  form_ = new QFormLayout;
  // Only the result field is always created; the others are added according to the layout, and
  // readFields skips any field pointer that is null.
  edtResult = addField("edtResult", layout.resultCaption, values.result);
  if (layout.frequency) edtFrequency = addField("edtFrequency", QStringLiteral("Frequency"), values.frequency);
  if (layout.power) {
    edtVolts = addField("edtVolts", QStringLiteral("Volts"), values.volts);
    edtAmpers = addField("edtAmpers", QStringLiteral("Ampers"), values.ampers);
    edtPower = addField("edtPower", QStringLiteral("Power"), values.power);
  }
  if (layout.sql) edtSql = addField("edtSql", QStringLiteral("SQL"), values.sql);
  if (layout.wind) edtWind = addField("edtWind", QStringLiteral("Wind SPL"), values.wind);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  save->setObjectName(QStringLiteral("btnSave"));
  save->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // When a field does not parse, a warning is shown and the dialog stays open with that field
  // selected.
  connect(save, &QPushButton::clicked, this, [this] {
    const QString problem = readFields();
    if (!problem.isEmpty()) {
      MsgWarning(this, problem);
      return;
    }
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form_);
  top->addLayout(buttons);
  LanguageController::attach(this, {QStringLiteral("edt*")});
  NameControlsAfterLabels(this);
  // The title carries the member: "<caption> for <name>".
  setWindowTitle(Format("%s %s %s", {windowTitle(), CatalogueText(QStringLiteral("CSTR_FOR")), memberName}));
}

// The label's object name swaps the three-letter prefix of obj; for example, "edtVolts" gives
// "lblVolts". This means obj has to be at least three characters long.
QLineEdit* TfmEditResult::addField(const char* obj, const QString& caption, double value) {
  auto* e = new QLineEdit(FloatToShortText(value), this);
  e->setObjectName(QLatin1String(obj));
  auto* l = new QLabel(caption, this);
  l->setObjectName(QStringLiteral("lbl") + QLatin1String(obj + 3));
  l->setBuddy(e);
  form_->addRow(l, e);
  return e;
}

// The parsing works on a copy, so values_ changes only when every present field has parsed. The
// message names the first bad field by its accessible name, which NameControlsAfterLabels took
// from the label (for example, "Volts").
QString TfmEditResult::readFields() {
  EditResultValues v = values_;
  const struct {
    QLineEdit* edit;
    double* target;
  } fields[] = {{edtResult, &v.result}, {edtFrequency, &v.frequency}, {edtVolts, &v.volts},
                {edtAmpers, &v.ampers}, {edtPower, &v.power},         {edtSql, &v.sql},
                {edtWind, &v.wind}};
  for (const auto& f : fields) {
    if (!f.edit) continue;
    // A field that is not a number is refused: storing 0 in its place would
    // silently lose the entry.
    if (!ReadNumberField(f.edit->text(), f.target)) {
      f.edit->setFocus();
      f.edit->selectAll();
      return Format("%s: %s", {CatalogueText(QStringLiteral("CSTR_RTA_WRONG_EJECTION_VALUES")),
                               f.edit->accessibleName()});
    }
  }
  values_ = v;
  return QString();
}

// ---------------------------------------------------------------- one row

TfrmDetail::TfrmDetail(QWidget* parent) : QFrame(parent) {
  // This is the heading form: the cells show their captions, the background is grey, the height is
  // fixed, and there are no controls.
  setObjectName(QStringLiteral("TfrmDetail"));  // translated as every row
  build(true);
  paintBackground(this, QColor(0xC0, 0xC0, 0xC0));
  setFixedHeight(kHeadingHeight);
  LanguageController::attach(this, IgnoreMasksFor(QStringLiteral("TfrmDetail")));
}

TfrmDetail::TfrmDetail(TfmMemberDetail* owner, TMeasure* m, TMeasure* paired, bool locked, QWidget* parent)
    : QFrame(parent), owner_(owner), measure_(m), paired_(paired) {
  setObjectName(QStringLiteral("TfrmDetail"));
  setFrameShape(QFrame::StyledPanel);
  fdNumber = m->Number;
  // The value -1 marks a row that has no paired measurement.
  fdNumber1 = paired ? paired->Number : -1;
  build(false);
  LanguageController::attach(this, IgnoreMasksFor(QStringLiteral("TfrmDetail")));

  // DetailControlsOf decides which controls show for this measurement, depending on whether the
  // event is locked.
  const DetailControls k = DetailControlsOf(*m, locked);
  chkIgnore->setVisible(k.ignore);
  chkArbitr->setVisible(k.arbitr);
  btnDelete->setVisible(k.remove);
  btnComment->setVisible(k.comment);
  btnEnterData->setVisible(k.enterData);
  edtComment->setReadOnly(!k.comment);
  {
    // Blocking both boxes keeps their toggled handlers from writing the loaded flags back and
    // marking the window changed.
    const QSignalBlocker b1(chkIgnore);
    const QSignalBlocker b2(chkArbitr);
    chkIgnore->setChecked(m->ManualError());
    chkArbitr->setChecked(m->ArbitrError());
  }
  SetCommonData(DetailRowOf(*m, paired));

  // Toggling a box writes the flag to both measurements of a pair before the window is marked
  // changed.
  connect(chkIgnore, &QCheckBox::toggled, this, [this](bool on) {
    if (!measure_) return;
    measure_->setManualError(on);
    if (paired_) paired_->setManualError(on);
    owner_->invalidate();
  });
  connect(chkArbitr, &QCheckBox::toggled, this, [this](bool on) {
    if (!measure_) return;
    measure_->setArbitrError(on);
    if (paired_) paired_->setArbitrError(on);
    owner_->invalidate();
  });
  // The notifier reports flag changes for any measurement; onFlagChanged ignores the ones that are
  // not this row's.
  connect(&MeasureNotifier::instance(), &MeasureNotifier::errorFlagChanged, this, &TfrmDetail::onFlagChanged);
  // The comment text stays red until it is stored, at which point SetComment restores the default
  // palette.
  connect(edtComment, &QLineEdit::textEdited, this, [this] {
    QPalette p = edtComment->palette();
    p.setColor(QPalette::Text, Qt::red);
    edtComment->setPalette(p);
  });
  connect(edtComment, &QLineEdit::returnPressed, this, [this] { storeComment(); });
  connect(btnComment, &QPushButton::clicked, this, [this] { storeComment(); });
  // Deleting and entering data go through the owner, because both of them replace rows.
  connect(btnDelete, &QPushButton::clicked, this, [this] { owner_->deleteMeasure(this); });
  connect(btnEnterData, &QPushButton::clicked, this, [this] { owner_->enterData(this); });
}

// The heading builds only the cell strip; data rows add the bottom text, the flag and button line,
// and the comment line in the second column.
void TfrmDetail::build(bool heading) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 0, 2, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(0);
  pnlCells = new QWidget(this);
  pnlCells->setObjectName(QStringLiteral("pnlCells"));
  auto* cells = new QHBoxLayout(pnlCells);
  cells->setContentsMargins(0, 0, 0, 0);
  // Data rows start with empty cells, and SetCommonData fills them.
  auto text = [heading](const char* caption) { return heading ? QString::fromUtf8(caption) : QString(); };
  lblNumber = cell(pnlCells, "lblNumber", text("Number"), kCellWidths[0]);
  lblPower = cell(pnlCells, "lblPower", text("Power"), kCellWidths[1]);
  lblFrequency = cell(pnlCells, "lblFrequency", text("Frequency"), kCellWidths[2]);
  lblMeasureTime = cell(pnlCells, "lblMeasureTime", text("Measure time"), kCellWidths[3]);
  lblStart = cell(pnlCells, "lblStart", text("Start"), kCellWidths[4]);
  lblFinish = cell(pnlCells, "lblFinish", text("Finish"), kCellWidths[5]);
  lblDate = cell(pnlCells, "lblDate", text("Measure Date"), kCellWidths[6]);
  for (QLabel* l : {lblNumber, lblPower, lblFrequency, lblMeasureTime, lblStart, lblFinish, lblDate}) cells->addWidget(l);
  pnlCells->setFixedHeight(kTopLine);
  grid->addWidget(pnlCells, 0, 0);
  if (heading) {
    grid->setColumnStretch(1, 1);
    return;
  }
  lblBottom = new QLabel(this);
  lblBottom->setObjectName(QStringLiteral("lblBottom"));
  lblBottom->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text keeps measurement text from being read as rich text.
  lblBottom->setTextFormat(Qt::PlainText);
  lblBottom->setContentsMargins(4, 2, 4, 2);
  grid->addWidget(lblBottom, 1, 0);

  auto* controls = new QHBoxLayout;
  chkIgnore = new QCheckBox(QStringLiteral("Ignore measure"), this);
  chkIgnore->setObjectName(QStringLiteral("chkIgnore"));
  chkArbitr = new QCheckBox(QStringLiteral("Failure of refereeing"), this);
  chkArbitr->setObjectName(QStringLiteral("chkArbitr"));
  btnDelete = new QPushButton(QStringLiteral("Delete Measure"), this);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  btnEnterData = new QPushButton(QStringLiteral("Enter Data"), this);
  btnEnterData->setObjectName(QStringLiteral("btnEnterData"));
  for (QWidget* w : std::initializer_list<QWidget*>{chkIgnore, chkArbitr, btnDelete, btnEnterData}) controls->addWidget(w);
  controls->addStretch();
  grid->addLayout(controls, 0, 1);

  auto* commentLine = new QHBoxLayout;
  edtComment = new QLineEdit(this);
  edtComment->setObjectName(QStringLiteral("edtComment"));
  edtComment->setPlaceholderText(QStringLiteral("Write comment and press Enter"));
  edtComment->setAccessibleName(QStringLiteral("Comment text"));
  edtComment->setAccessibleDescription(edtComment->placeholderText());
  btnComment = new QPushButton(QStringLiteral("Comment"), this);
  btnComment->setObjectName(QStringLiteral("btnComment"));
  commentLine->addWidget(edtComment, 1);
  commentLine->addWidget(btnComment);
  grid->addLayout(commentLine, 1, 1, Qt::AlignTop);
  grid->setColumnStretch(1, 1);
}

void TfrmDetail::SetCommonData(const DetailRowTexts& t) {
  lblNumber->setText(t.number);
  lblPower->setText(t.power);
  lblFrequency->setText(t.frequency);
  lblMeasureTime->setText(t.measureTime);
  lblStart->setText(t.start);
  lblFinish->setText(t.finish);
  lblDate->setText(t.date);
  SetBottomData(t.bottom);
  SetComment(t.comment);
  setColor(t.color);
}

// The heading row has no bottom label, so the early return makes the call do nothing there.
void TfrmDetail::SetBottomData(const QStringList& lines) {
  if (!lblBottom) return;
  lblBottom->setText(lines.join(QLatin1Char('\n')));
  lblBottom->setAccessibleName(lblBottom->text());
  ReCalcHeight();
}

void TfrmDetail::SetComment(const QString& text) {
  if (!edtComment) return;
  edtComment->setText(text);
  edtComment->setPalette(QPalette());
}

// The line count is the number of newlines plus one; for example, "a\nb\nc" gives 3 lines, 3 ×
// lineSpacing + 4 pixels of text, and a row at least tall enough for the cell strip plus the
// comment line.
void TfrmDetail::ReCalcHeight() {
  if (!lblBottom) return;
  const int lines = lblBottom->text().isEmpty() ? 0 : int(lblBottom->text().count(QLatin1Char('\n'))) + 1;
  const int bottom = lines * lblBottom->fontMetrics().lineSpacing() + 4;
  setFixedHeight(std::max(DetailRowHeight(bottom), kTopLine + edtComment->sizeHint().height() + 6));
}

QString TfrmDetail::PowerValue() const { return lblPower->text(); }
QString TfrmDetail::FreqValue() const { return lblFrequency->text(); }

// The cell strip and the bottom text share the measurement's colour.
void TfrmDetail::setColor(TColor c) {
  paintBackground(pnlCells, QColorOf(c));
  if (lblBottom) paintBackground(lblBottom, QColorOf(c));
}

// With both pointers cleared, every handler above returns early, so a hidden row can no longer
// reach measurements that have been removed.
void TfrmDetail::detach() {
  measure_ = nullptr;
  paired_ = nullptr;
  disconnect(&MeasureNotifier::instance(), nullptr, this, nullptr);
}

// For example, setting the manual error unchecks "Failure of refereeing", and that box's toggled
// handler then clears the arbitration flag on the measurement and its pair.
void TfrmDetail::onFlagChanged(TMeasure* m, int flag, bool value) {
  if (!measure_ || m != measure_) return;
  // Marking an attempt wrong one way clears the other mark.
  if (value) {
    QCheckBox* other = flag == MeasureNotifier::ManualErrorFlag ? chkArbitr : chkIgnore;
    if (other && other->isChecked()) other->setChecked(false);
  }
  setColor(measure_->GetActualColor());
}

// Read-only rows store nothing. The window is marked changed only when the trimmed text differs,
// but the red colour is reset either way.
void TfrmDetail::storeComment() {
  if (!measure_ || edtComment->isReadOnly()) return;
  const QString text = edtComment->text().trimmed();
  if (measure_->RefereComment != text) {
    measure_->RefereComment = text;
    owner_->invalidate();
  }
  SetComment(text);
  ReCalcHeight();
}

// ---------------------------------------------------------------- the window

TfmMemberDetail::TfmMemberDetail(TEvent& event, std::function<void()> changed, QWidget* parent)
    : QDialog(parent), event_(event), onChanged_(std::move(changed)) {
  setObjectName(QStringLiteral("TfmMemberDetail"));
  setWindowTitle(QStringLiteral("Member details"));
  lblMemberName = new QLabel(this);
  lblMemberName->setObjectName(QStringLiteral("lblMemberName"));
  QFont f = lblMemberName->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  lblMemberName->setFont(f);

  // The host is created without a parent and is owned by the scroll area once it is set as that
  // area's widget.
  rowsHost_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(rowsHost_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(2);
  // Rows are inserted before this stretch, which keeps them at the top of the area.
  rowsLayout_->addStretch();
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(rowsHost_);

  btnAddSuccess = new QPushButton(QStringLiteral("Add success measure"), this);
  btnAddSuccess->setObjectName(QStringLiteral("btnAddSuccess"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(btnAddSuccess, &QPushButton::clicked, this, [this] { addSuccessMeasure(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnAddSuccess);
  bottom->addStretch();
  bottom->addWidget(close);

  auto* top = new QVBoxLayout(this);
  top->addWidget(lblMemberName);
  top->addWidget(scroll_, 1);
  top->addLayout(bottom);
  resize(1180, 520);
  LanguageController::attach(this, IgnoreMasksFor(objectName()));
}

// An exception while building rows is logged instead of leaving the call.
void TfmMemberDetail::AddMember(TMember* member, bool lockedEvent) {
  FMember = member;
  FMember2 = nullptr;
  StandLevel = 0;
  FLockedEvent = lockedEvent;
  try {
    rebuildRows();
  } catch (const std::exception& e) {
    LogFormat("TfmMemberDetail.AddMember except: %s", {QString::fromLocal8Bit(e.what())});
  }
}

void TfmMemberDetail::AddTwoMembers(TMember* mem1, TMember* mem2, int level, bool lockedEvent) {
  FMember = mem1;
  FMember2 = mem2;
  StandLevel = level;
  FLockedEvent = lockedEvent;
  try {
    rebuildRows();
  } catch (const std::exception& e) {
    LogFormat("TfmMemberDetail.AddTwoMembers except: %s", {QString::fromLocal8Bit(e.what())});
  }
}

// A rebuild can run inside a click on one of the old rows, so those rows are only hidden and
// detached here. Deleting them has to wait until that event has returned.
void TfmMemberDetail::rebuildRows() {
  for (auto& r : rows_) {
    if (!r) continue;
    r->hide();
    r->detach();
    hidden_.push_back(r);
  }
  rows_.clear();
  // Rows are released once the events that may still be running on them
  // (a click on their own button) have returned.
  QTimer::singleShot(0, this, [this] { releaseHiddenRows(); });

  lblMemberName->setText(DetailHeading(FMember, FMember2));
  btnAddSuccess->setVisible(!FLockedEvent);
  int at = 0;
  // The heading always takes the first place, and the measurement rows follow it in the order
  // DetailMeasures returns them.
  auto* heading = new TfrmDetail(rowsHost_);
  rowsLayout_->insertWidget(at++, heading);
  rows_.emplace_back(heading);
  for (const MeasurePair& p : DetailMeasures(FMember, FMember2, StandLevel)) {
    auto* row = new TfrmDetail(this, p.first, p.second, FLockedEvent, rowsHost_);
    rowsLayout_->insertWidget(at++, row);
    rows_.emplace_back(row);
  }
}

// rows_ and hidden_ hold guarded pointers, so a row that has already been deleted shows up as null
// here.
void TfmMemberDetail::releaseHiddenRows() {
  for (auto& r : hidden_)
    if (r) r->deleteLater();  // a row already gone is skipped, never touched
  hidden_.clear();
}

void TfmMemberDetail::invalidate() {
  changed_ = true;
  if (onChanged_) onChanged_();
}

// The class is found by a case-insensitive caption match, and the result is null when the league
// is not loaded or no member is set.
const TCustomClass* TfmMemberDetail::memberClass() const {
  const TLeagueItem* league = LeagueOfEvent(event_);
  if (!league || !FMember) return nullptr;
  for (const auto& c : league->liAllClassesList)
    if (c->Caption.compare(FMember->mClassName, Qt::CaseInsensitive) == 0) return c.get();
  return nullptr;
}

void TfmMemberDetail::addSuccessMeasure() {
  if (!FMember || FLockedEvent) return;
  const EditResultClass cls = EditResultClassOf(memberClass());
  const QString unit = cls.acdc ? AcdcUnitOfType(cls.measureType) : QString();
  const TDateTime now = DateTimeNow();
  // Both sides get the same timestamp and unit. The measure count property is raised only when a
  // single member is shown.
  FMember->lstMeasures.push_back(MakeSuccessMeasure(*FMember, StandLevel, unit, now));
  if (FMember2) {
    FMember2->lstMeasures.push_back(MakeSuccessMeasure(*FMember2, StandLevel, unit, now));
  } else {
    FMember->setMeasureCountProperty(FMember->MeasureCountProperty() + 1);
  }
  rebuildRows();
  invalidate();
}

namespace {

// The measurement is found by address, and the call returns false when it is not in that member's
// list.
bool removeMeasure(TMember* member, const TMeasure* m) {
  if (!member || !m) return false;
  auto& list = member->lstMeasures;
  const auto it = std::find_if(list.begin(), list.end(), [m](const auto& p) { return p.get() == m; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// The row leaves rows_ and is detached before its measurement is erased, so none of its handlers
// can reach the erased measurement. The count drops only for a single member whose measurement was
// actually removed, and never goes below 0.
void TfmMemberDetail::deleteMeasure(TfrmDetail* row) {
  if (!row || FLockedEvent || !row->measure() || !row->measure()->CanDeleted) return;
  TMeasure* m = row->measure();
  TMeasure* paired = row->paired();
  // The row goes first: it must not outlive the measurement it shows.
  const auto it = std::find(rows_.begin(), rows_.end(), QPointer<TfrmDetail>(row));
  if (it != rows_.end()) rows_.erase(it);
  row->hide();
  row->detach();
  hidden_.emplace_back(row);
  QTimer::singleShot(0, this, [this] { releaseHiddenRows(); });
  if (removeMeasure(FMember, m) && !FMember2) FMember->setMeasureCountProperty(std::max(0, FMember->MeasureCountProperty() - 1));
  if (FMember2) removeMeasure(FMember2, paired);
  invalidate();
}

// Each side gets a dialog of its own, the member first and then the partner. Cancelling any dialog
// stops the sequence, but a side that was saved earlier stays applied.
void TfmMemberDetail::enterData(TfrmDetail* row) {
  if (!row || FLockedEvent || !row->measure()) return;
  const EditResultLayout layout = EditResultLayoutOf(EditResultClassOf(memberClass()));
  const struct {
    TMember* member;
    TMeasure* measure;
  } sides[] = {{FMember, row->measure()}, {FMember2, row->paired()}};
  bool any = false;
  for (const auto& s : sides) {
    if (!s.member || !s.measure) continue;
    TfmEditResult dlg(layout, EditResultValuesOf(*s.measure, layout), s.member->sMemCaption, this);
    bool saved = false;
    if (runner_) {
      // When runner_ is set, it shows the dialog in place of exec and reports whether the values
      // were saved.
      saved = runner_(dlg);
    } else {
      dlg.adjustSize();
      QPoint at = QCursor::pos();
      if (const QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // The dialog is kept inside the screen's available area, and std::max keeps the upper
        // bound of the clamp no lower than the lower one when the dialog is larger than that area.
        // For example, with a right edge at 1919, a width of 400 and a cursor at x 1800, x becomes
        // 1519.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - dlg.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - dlg.height())));
      }
      dlg.move(at);
      saved = dlg.exec() == QDialog::Accepted;
    }
    if (!saved) break;  // "Cancel" ends the entry
    ApplyEditResult(*s.measure, layout, dlg.values());
    any = true;
  }
  // When nothing was saved, the rows and the changed state are left as they were.
  if (!any) return;
  rebuildRows();
  invalidate();
}

}  // namespace competition
