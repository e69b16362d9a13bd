/*
 * Builds the two statistics dialogs and keeps the print manager used by "Print Award".
 * TfmStatistics gathers one count per member through AddValue and fills its table only when
 * setTotalCount later receives a positive total, so values must go in first. TfmStandingStat lists
 * the members in sorted standing order, each with a print tick bound to that member's bMeasChecked
 * flag. printAward passes the ticked selection, wrapped in a temporary event that only borrows the
 * members, to the hook. The hook lives in a single function-local static that SetAwardPrintHook
 * replaces.
 */
#include "competition/members/ui/statistics.h"

#include "core/localisation.h"
#include "core/log.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace competition {

namespace {

AwardPrintHook& hookStore() {
  // The one stored hook: created empty on first use and replaced whole by SetAwardPrintHook.
  static AwardPrintHook hook;
  return hook;
}

}  // namespace

void SetAwardPrintHook(AwardPrintHook hook) { hookStore() = std::move(hook); }
const AwardPrintHook& AwardPrintHookFunction() { return hookStore(); }

// ---------------------------------------------------------------- Statistics

TfmStatistics::TfmStatistics(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmStatistics"));
  setWindowTitle(QStringLiteral("Statistics"));
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("sgStatistics"));
  grid_->setAccessibleName(QStringLiteral("Statistics"));
  // Three columns: measure count, member count and percentage, matching the labels set in
  // setTotalCount.
  grid_->setColumnCount(3);
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // The first column fits its text; the other two share the remaining width.
  grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  buttons_ = new QWidget(this);
  auto* b = new QHBoxLayout(buttons_);
  auto* close = new QPushButton(QStringLiteral("Close"), buttons_);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  b->addStretch();
  b->addWidget(close);
  auto* top = new QVBoxLayout(this);
  top->addWidget(grid_, 1);
  top->addWidget(buttons_);
  resize(460, 200);
  LanguageController::attach(this, IgnoreMasksFor(objectName()));
}

void TfmStatistics::setTotalCount(int total) {
  total_ = total;
  // A total of zero or less is only recorded and leaves the table untouched.
  if (total <= 0) return;
  // Each row from the counter holds three texts, one per column, and the total is passed to it.
  const auto rows = counter_.Rows(total);
  grid_->setHorizontalHeaderLabels({CatalogueText(QStringLiteral("CSTR_MEASURE_COUNT")),
                                    CatalogueText(QStringLiteral("CSTR_MEMBER_COUNT")), QStringLiteral("%")});
  grid_->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(rows[size_t(r)][size_t(c)]);
      // Only the first cell of the first row is left-aligned; every other cell is centred.
      item->setTextAlignment(c == 0 && r == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
      grid_->setItem(r, c, item);
    }
  }
  // Client height: every row plus the button panel and a margin, at most 800.
  const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
  // Example: rows 30 px high, 4 rows, a 40 px button panel and a 1 px frame give 30*5+40+10+2 =
  // 202, plus the layout's top and bottom margins, capped at 800.
  const int height = rowHeight * (int(rows.size()) + 1) + buttons_->sizeHint().height() + 10 + 2 * grid_->frameWidth();
  // The width stays as it is; only the height follows the row count.
  resize(width(), std::min(800, height + layout()->contentsMargins().top() + layout()->contentsMargins().bottom()));
}

// ---------------------------------------------------------------- Statistic

TfmStandingStat::TfmStandingStat(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmStandingStat"));
  setWindowTitle(QStringLiteral("Statistic"));
  lblClass_ = new QLabel(this);
  lblClass_->setObjectName(QStringLiteral("lblClassName"));
  QFont f = lblClass_->font();
  f.setBold(true);
  lblClass_->setFont(f);
  // The host has no parent until the scroll area takes it in setWidget.
  rowsHost_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(rowsHost_);
  // This stretch stays last: AddMembers inserts row i at index i, above it, so the rows stack from
  // the top.
  rowsLayout_->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(rowsHost_);
  chkSelectAll_ = new QCheckBox(QStringLiteral("Select All"), this);
  chkSelectAll_->setObjectName(QStringLiteral("chkSelectAll"));
  // toggled, not clicked: a screen reader's toggle action sends no click.
  connect(chkSelectAll_, &QCheckBox::toggled, this, [this](bool on) {
    // Setting each tick fires its own toggled handler, which writes the member's bMeasChecked and
    // may update lastTicked_.
    for (QCheckBox* t : ticks_) t->setChecked(on);
  });
  auto* print = new QPushButton(QStringLiteral("Print Award"), this);
  print->setObjectName(QStringLiteral("btnPrintAward"));
  // Called without a hook, so the one set by SetAwardPrintHook is used.
  connect(print, &QPushButton::clicked, this, [this] { printAward(); });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkSelectAll_);
  bottom->addStretch();
  bottom->addWidget(print);
  bottom->addWidget(close);
  auto* top = new QVBoxLayout(this);
  top->addWidget(lblClass_);
  top->addWidget(scroll, 1);
  top->addLayout(bottom);
  resize(460, 420);
  LanguageController::attach(this, {QStringLiteral("lblClassName*"), QStringLiteral("lblPlace*"),
                                    QStringLiteral("lblName*")});
}

void TfmStandingStat::AddMembers(const std::vector<TMember*>& lst, const QString& className, TEvent* se) {
  selEvent = se;
  lblClass_->setText(className);
  standMems_ = lst;
  // Only the copy is sorted; the caller's list keeps its order.
  SortStandingMembers(standMems_);
  ticks_.clear();
  for (size_t i = 0; i < standMems_.size(); ++i) {
    TMember* m = standMems_[i];
    auto* row = new QWidget(rowsHost_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(2, 0, 2, 0);
    // The place is the 1-based position after sorting, and the object names use the same number,
    // e.g. lblPlace1, chkPrint1 and lblName1 for the top row.
    auto* place = new QLabel(QString::number(i + 1), row);
    place->setObjectName(QStringLiteral("lblPlace%1").arg(i + 1));
    place->setFixedWidth(40);
    auto* tick = new QCheckBox(QStringLiteral("Print"), row);
    tick->setObjectName(QStringLiteral("chkPrint%1").arg(i + 1));
    // The initial state is set before the connect below, so it neither writes back nor sets
    // lastTicked_.
    tick->setChecked(m->bMeasChecked);
    auto* name = new QLabel(m->sMemCaption, row);
    name->setObjectName(QStringLiteral("lblName%1").arg(i + 1));
    // The tick reads out whose it is: "Print" alone would not tell the rows apart.
    tick->setAccessibleName(QStringLiteral("Print %1").arg(m->sMemCaption));
    connect(tick, &QCheckBox::toggled, this, [this, m](bool on) {
      m->bMeasChecked = on;
      // Unticking does not clear lastTicked_; printAward checks the member's flag again before
      // using it.
      if (on) lastTicked_ = m;
    });
    h->addWidget(place);
    h->addWidget(tick);
    h->addWidget(name, 1);
    rowsLayout_->insertWidget(int(i), row);
    ticks_.push_back(tick);
  }
}

void TfmStandingStat::printAward(const AwardPrintHook& given) {
  // The ticked members are read from their flags in standing order, not from the checkboxes.
  std::vector<TMember*> ticked;
  for (TMember* m : standMems_)
    if (m->bMeasChecked) ticked.push_back(m);
  // With nothing ticked, a warning is shown and the hook is never called.
  if (ticked.empty()) {
    MsgWarning(this, CatalogueText(QStringLiteral("CSTR_AWARD_PRINT_PREVIEW_NO_MEMBERS")));
    return;
  }
  const AwardPrintHook& hook = given ? given : AwardPrintHookFunction();
  // With no hook set, the user is told and the attempt is logged.
  if (!hook) {
    LogLine(QStringLiteral("TfmStandingStat: award printing is not available in this build"));
    MsgInfo(this, QStringLiteral("Award printing is not available."), true);
    return;
  }
  // Example: tick A, then C, then untick C. lastTicked_ is still C, but its flag is off, so `last`
  // becomes ticked.back(), the lowest-placed ticked member.
  TMember* last = lastTicked_ && lastTicked_->bMeasChecked ? lastTicked_ : ticked.back();
  // A temporary event over the listed members: it lends them, never owns
  // them, so they are taken back before it is released, whatever happens.
  TEvent temp;
  if (selEvent) {
    temp.LeagueName = selEvent->LeagueName;
    temp.Caption = selEvent->Caption;
    temp.Referee = selEvent->Referee;
  }
  // The list is filled with every standing member, ticked or not, each wrapped without
  // transferring real ownership.
  for (TMember* m : standMems_) temp.MemberList.emplace_back(m);
  struct GiveBack {
    TEvent& e;
    ~GiveBack() {
      for (auto& p : e.MemberList) (void)p.release();
      e.MemberList.clear();
    }
  } giveBack{temp};
  // The hook gets the dialog as parent, the borrowed event, the full sorted list and the member
  // chosen above.
  hook(this, temp, standMems_, last);
}

}  // namespace competition
