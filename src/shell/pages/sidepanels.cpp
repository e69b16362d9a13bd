/*
 * Three panels shown beside a measuring page's channel area. The tone counter has four editable
 * threshold boxes, stored in the value store under each box's object name, and one scroll box of
 * coloured tone labels per channel, filled through ShowLabels. The octave-corrections panel edits
 * twelve factors and writes each into the target TSqlOctaveCorrections and into the store. The RTA
 * points panel edits a table of rules whose kind is picked from a list, and loads and stores them
 * through the rtapoints functions. Each Load takes league class parameters (locked or read-only)
 * or null (value store, editable), and edits are ignored while loading or locked.
 */
#include "shell/pages/sidepanels.h"

#include "core/format.h"
#include "core/localisation.h"
#include "core/ui/msgbox.h"
#include "engine/rules/rtapoints.h"
#include "core/valuestore.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Inclusive at both ends; from > to gives an empty list.
QStringList Numbers(int from, int to) {
  QStringList l;
  for (int v = from; v <= to; ++v) l << QString::number(v);
  return l;
}

// Trimmed text as an int; anything toInt rejects, "1.5" included, gives the fallback.
int WholeOr(const QString& text, int fallback) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : fallback;
}

// The class parameter as text, whatever JSON type the league file gave it.
QString ParamText(const QJsonObject& o, const QString& key, const QString& def) {
  const QJsonValue v = o.value(key);
  if (v.isDouble()) return FloatToShortText(v.toDouble());
  if (v.isString()) return v.toString();
  return def;
}

// A value missing from the items still shows as edit text, so a stored or class value outside the
// list is kept.
void SelectText(QComboBox* b, const QString& text) {
  const int i = b->findText(text);
  if (i >= 0)
    b->setCurrentIndex(i);
  else
    b->setEditText(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tone counter

TPeakCounterPanel::TPeakCounterPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pnlPeakCounter"));
  setFixedWidth(190);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);
  auto* grid = new QGridLayout();
  grid->setSpacing(2);
  // Each row is an editable box plus a label named "lblPC" and the box name without its first two
  // letters, e.g. cbLevel gives lblPCLevel.
  auto make = [&](const char* name, const QString& caption, const QStringList& items, int row) {
    auto* b = new QComboBox(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setEditable(true);
    b->addItems(items);
    auto* l = new QLabel(caption, this);
    // Named so that the language files translate the caption ("lblPC" + box).
    l->setObjectName(QStringLiteral("lblPC") + QString::fromLatin1(name).mid(2));
    l->setBuddy(b);
    b->setAccessibleName(caption);
    // The box reports its label's caption in whatever language it shows
    // (the window's translator has relabelled it by the time this runs).
    connect(&LanguageService::instance(), &LanguageService::languageChanged, b, [b, l] { b->setAccessibleName(l->text()); });
    grid->addWidget(l, row, 0);
    grid->addWidget(b, row, 1);
    // Both committing typed text and picking an item go through onEdited.
    connect(b->lineEdit(), &QLineEdit::editingFinished, this, [this, b] { onEdited(b); });
    connect(b, &QComboBox::activated, this, [this, b] { onEdited(b); });
    return b;
  };
  cbLevel = make("cbLevel", QStringLiteral("Level, dB"), {QStringLiteral("100"), QStringLiteral("120"), QStringLiteral("130")}, 0);
  cbCount = make("cbCount", QStringLiteral("Count"), Numbers(1, 5), 1);
  cbDuration = make("cbDuration", QStringLiteral("Min. duration, s"), Numbers(1, 5), 2);
  cbMaxDuration = make("cbMaxDuration", QStringLiteral("Max. duration, s"), Numbers(1, 5), 3);
  v->addLayout(grid);
  // One tone box per channel; only the first shows until SetShownChannels says otherwise.
  for (int c = 0; c < 4; ++c) {
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("ToneBox%1").arg(c));
    area->setAccessibleName(QStringLiteral("Tones of channel %1").arg(c + 1));
    area->setWidgetResizable(true);
    auto* inner = new QWidget(area);
    auto* l = new QVBoxLayout(inner);
    l->setContentsMargins(1, 1, 1, 1);
    l->setSpacing(1);
    l->addStretch(1);
    area->setWidget(inner);
    boxes_[size_t(c)] = area;
    boxLayouts_[size_t(c)] = l;
    // Equal stretch: the shown boxes share the height equally.
    v->addWidget(area, 1);
    area->setVisible(c == 0);
  }
  // Starts from the value store, editable.
  Load(nullptr);
}

void TPeakCounterPanel::Load(const QJsonObject* classParams) {
  loading_ = true;
  // Class parameters lock all four boxes.
  locked_ = classParams != nullptr;
  struct Item {
    QComboBox* box;
    const char* classKey;
    const char* def;
  } items[] = {{cbLevel, "class-peak-counter-level", "100"},
               {cbCount, "class-peak-counter-count", "1"},
               {cbDuration, "class-peak-counter-mindur", "1"},
               {cbMaxDuration, "class-peak-counter-maxdur", "2"}};
  for (const Item& it : items) {
    // Class values use their own keys; stored values use the box's object name, e.g. "cbLevel",
    // with the same defaults.
    const QString text = classParams ? ParamText(*classParams, QString::fromLatin1(it.classKey), QString::fromLatin1(it.def))
                                     : soReadString(it.box->objectName(), QString::fromLatin1(it.def));
    SelectText(it.box, text);
    // Loaded text that is not a whole number, or is negative, falls back to the first item, e.g.
    // "abc" for level gives "100".
    if (WholeOr(it.box->currentText(), -1) < 0) it.box->setCurrentIndex(0);
    it.box->setEnabled(!locked_);
  }
  loading_ = false;
}

// The fallbacks match Load's defaults (100, 1, 1, 2) in case the text is not a number.
int TPeakCounterPanel::Level() const { return WholeOr(cbLevel->currentText(), 100); }
int TPeakCounterPanel::MinCount() const { return WholeOr(cbCount->currentText(), 1); }
int TPeakCounterPanel::MinDuration() const { return WholeOr(cbDuration->currentText(), 1); }
int TPeakCounterPanel::MaxDuration() const { return WholeOr(cbMaxDuration->currentText(), 2); }

void TPeakCounterPanel::onEdited(QComboBox* box) {
  // loading_ stays set for the body so that index changes made here are not handled as new edits.
  if (loading_ || locked_) return;
  loading_ = true;
  // A text that is not a number puts back the first item.
  if (WholeOr(box->currentText(), -1) < 0) box->setCurrentIndex(0);
  // A maximum below the minimum: both go back to the first two items.
  if (WholeOr(cbMaxDuration->currentText(), 0) < WholeOr(cbDuration->currentText(), 0)) {
    cbDuration->setCurrentIndex(0);
    cbMaxDuration->setCurrentIndex(1);
    store(cbDuration);
    store(cbMaxDuration);
  }
  store(box);
  loading_ = false;
}

void TPeakCounterPanel::store(QComboBox* box) {
  ValueStore::instance().putString(box->objectName(), box->currentText());
}

void TPeakCounterPanel::SetShownChannels(int n) {
  // n is clamped to 1..4, so 0 still shows the first box.
  for (int c = 0; c < 4; ++c) boxes_[size_t(c)]->setVisible(c < std::clamp(n, 1, 4));
}

void TPeakCounterPanel::ShowLabels(int channel, const std::vector<TToneLabel>& labels) {
  if (channel < 0 || channel > 3) return;
  std::vector<QLabel*>& shown = labels_[size_t(channel)];
  // Fewer labels than are shown deletes them all and rebuilds; otherwise the existing labels are
  // reused in order and extras appended. E.g. 3 shown and 5 new reuses 3 and creates 2; 5 shown
  // and 3 new deletes 5 and creates 3.
  if (labels.size() < shown.size()) {
    for (QLabel* l : shown) delete l;
    shown.clear();
  }
  QVBoxLayout* layout = boxLayouts_[size_t(channel)];
  for (size_t i = 0; i < labels.size(); ++i) {
    const TToneLabel& t = labels[i];
    // White on dark grey; a good tone lime, one too long red.
    const QString fg = t.colour == TToneColour::Good      ? QStringLiteral("#00ff00")
                       : t.colour == TToneColour::TooLong ? QStringLiteral("#ff0000")
                                                          : QStringLiteral("#ffffff");
    QLabel* l = i < shown.size() ? shown[i] : nullptr;
    if (!l) {
      l = new QLabel(boxes_[size_t(channel)]);
      l->setFixedHeight(40);
      // Inserted before the trailing stretch, so labels stack from the top.
      layout->insertWidget(layout->count() - 1, l);
      shown.push_back(l);
    }
    l->setText(t.text);
    l->setAccessibleName(t.text);
    l->setStyleSheet(QStringLiteral("QLabel { background: #404040; color: %1; padding-left: 4px; }").arg(fg));
  }
}

void TPeakCounterPanel::ClearLabels() {
  // All four channels are emptied; each layout keeps only its stretch.
  for (std::vector<QLabel*>& shown : labels_) {
    for (QLabel* l : shown) delete l;
    shown.clear();
  }
}

QStringList TPeakCounterPanel::LabelTexts(int channel) const {
  QStringList out;
  if (channel < 0 || channel > 3) return out;
  for (const QLabel* l : labels_[size_t(channel)]) out << l->text();
  return out;
}

// ---------------------------------------------------------------------------
// Sound-quality octave corrections

TOctaveCorrectionsPanel::TOctaveCorrectionsPanel(TSqlOctaveCorrections* target, QWidget* parent)
    : QWidget(parent), target_(target) {
  setObjectName(QStringLiteral("pnlOctaveCorrectionsSQL"));
  setFixedWidth(145);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  // Twelve fixed rows; the frequency cells carry only ItemIsEnabled, so they cannot be edited.
  grid_ = new QTableWidget(12, 2, this);
  grid_->setObjectName(QStringLiteral("sgFreq"));
  grid_->setAccessibleName(QStringLiteral("Octave corrections"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Freq"), QStringLiteral("Value")});
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  for (int r = 0; r < 12; ++r) {
    auto* f = new QTableWidgetItem(Format("%g", {TSqlOctaveCorrections::Freqs[size_t(r)]}));
    f->setFlags(Qt::ItemIsEnabled);
    grid_->setItem(r, 0, f);
    grid_->setItem(r, 1, new QTableWidgetItem(QStringLiteral("1")));
  }
  v->addWidget(grid_);
  // itemChanged also fires on Load's setText; sgFreqSetEditText ignores those through loading_.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    if (it && it->column() == 1) sgFreqSetEditText(it->row());
  });
  Load(nullptr);
}

void TOctaveCorrectionsPanel::Load(const QJsonObject* classParams) {
  loading_ = true;
  readOnly_ = classParams != nullptr;
  // Class values come from "sql-octave-corrections", stored values from "sql-octave-calibrations";
  // in both, keys "1".."12" are the rows.
  const QJsonObject o = classParams ? classParams->value(QStringLiteral("sql-octave-corrections")).toObject()
                                    : ValueStore::instance().object().value(QStringLiteral("sql-octave-calibrations")).toObject();
  for (int r = 0; r < 12; ++r) {
    const QString text = ParamText(o, QString::number(r + 1), QStringLiteral("1"));
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Text that is not a number gives a factor of 1.0 while the cell still shows the text, e.g.
    // "x" shows x and applies 1.
    if (target_) target_->factors[size_t(r)] = ok ? v : 1.0;
    QTableWidgetItem* it = grid_->item(r, 1);
    it->setText(text);
    // Read-only cells stay enabled but are neither selectable nor editable.
    it->setFlags(readOnly_ ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  }
  loading_ = false;
}

void TOctaveCorrectionsPanel::sgFreqSetEditText(int row) {
  if (loading_ || readOnly_ || row < 0 || row > 11) return;
  const QString text = grid_->item(row, 1)->text();
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (target_) target_->factors[size_t(row)] = ok ? v : 1.0;
  QJsonObject o;
  // The whole column is written back as text on each edit, not only the changed row.
  for (int r = 0; r < 12; ++r) o.insert(QString::number(r + 1), grid_->item(r, 1)->text());
  ValueStore::instance().putObject(QStringLiteral("sql-octave-calibrations"), o);
}

// ---------------------------------------------------------------------------
// RTA points rules

namespace {

// Grid columns: ejection, kind caption, substraction, and the hidden kind index that Rows reads.
constexpr int kColEjection = 0;
constexpr int kColKind = 1;
constexpr int kColSubstraction = 2;
constexpr int kColKindIndex = 3;  // hidden: the kind's index 0..8

QString KindCaption(int kind) { return CatalogueText(RtaRuleKindKey(kind)); }

// A missing, empty or non-numeric cell counts as 0, matching setRow, which shows 0 as an empty
// cell.
float CellNumber(const QTableWidgetItem* it) {
  if (!it) return 0;
  bool ok = false;
  const double v = it->text().trimmed().toDouble(&ok);
  return ok ? float(v) : 0.f;
}

// The "Type" cell is edited through a list of the rule kinds: choosing one
// writes its caption into the cell and its index into the hidden column.
class TKindDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* b = new QComboBox(parent);
    b->setObjectName(QStringLiteral("cbbGridValue"));
    b->setAccessibleName(CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_CHECK_TYPE")));
    for (int k = 0; k < kRtaRuleKinds; ++k) b->addItem(KindCaption(k));
    // Closing the list is choosing.
    connect(b, &QComboBox::activated, b, [this, b] {
      auto* self = const_cast<TKindDelegate*>(this);
      Q_EMIT self->commitData(b);
      Q_EMIT self->closeEditor(b);
    });
    return b;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* b = static_cast<QComboBox*>(editor);
    // The current kind comes from the hidden index column; text that is not a number gives 0, and
    // the result is clamped into range.
    const int kind = index.sibling(index.row(), kColKindIndex).data().toString().toInt();
    b->setCurrentIndex(std::clamp(kind, 0, kRtaRuleKinds - 1));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* b = static_cast<QComboBox*>(editor);
    const int kind = std::max(0, b->currentIndex());
    // The hidden index is written before the caption, both through the model, so the two columns
    // stay in step.
    model->setData(index.sibling(index.row(), kColKindIndex), QString::number(kind));
    model->setData(index, KindCaption(kind));
  }
};

}  // namespace

TEjectionsPanel::TEjectionsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pnlEjections"));
  setFixedWidth(265);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);
  grid_ = new QTableWidget(0, 4, this);
  grid_->setObjectName(QStringLiteral("sgEjections"));
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(18);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setColumnWidth(kColEjection, 50);
  grid_->setColumnWidth(kColKind, 100);
  grid_->setColumnWidth(kColSubstraction, 100);
  grid_->setColumnHidden(kColKindIndex, true);
  // The grid is the delegate's parent, so the grid owns it.
  grid_->setItemDelegateForColumn(kColKind, new TKindDelegate(grid_));
  v->addWidget(grid_, 1);

  // Add, Delete, Default in the first row; Save, Up, Down in the second.
  // Captions are the English designed texts; the language files translate
  // them by object name like every other page control.
  struct B {
    const char* name;
    const char* key;
    void (TEjectionsPanel::*slot)();
  };
  // Save has no slot pointer because btnSaveClick returns bool and cannot match the void() member
  // type; it is wired through a lambda instead.
  const B rows[2][3] = {{{"btnEjectionAdd", "CSTR_RANGE_BTN_ADD", &TEjectionsPanel::btnAddClick},
                         {"btnEjectionDelete", "CSTR_RANGE_BTN_DELETE", &TEjectionsPanel::btnDeleteClick},
                         {"btnEjectionDefault", "CSTR_RANGE_BTN_DEFAULT", &TEjectionsPanel::btnDefaultClick}},
                        {{"btnEjectionSave", "CSTR_RANGE_BTN_SAVE", nullptr},
                         {"btnEjectionUp", "CSTR_RANGE_BTN_UP", &TEjectionsPanel::btnUpClick},
                         {"btnEjectionDown", "CSTR_RANGE_BTN_DOWN", &TEjectionsPanel::btnDownClick}}};
  for (const auto& row : rows) {
    auto* h = new QHBoxLayout();
    h->setSpacing(2);
    for (const B& b : row) {
      auto* btn = new QPushButton(LanguageService::BuiltInText(QString::fromLatin1(b.key)), this);
      btn->setObjectName(QString::fromLatin1(b.name));
      btn->setFixedSize(60, 25);
      if (b.slot)
        connect(btn, &QPushButton::clicked, this, b.slot);
      else
        connect(btn, &QPushButton::clicked, this, [this] { btnSaveClick(); });
      editButtons_.push_back(btn);
      h->addWidget(btn);
    }
    h->addStretch(1);
    v->addLayout(h);
  }
  // On a language change the headers and every kind caption are rebuilt from the catalogue.
  connect(&LanguageService::instance(), &LanguageService::languageChanged, this, [this] { retranslate(); });
  retranslate();
  Load(nullptr);
}

void TEjectionsPanel::retranslate() {
  const QString type = CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_CHECK_TYPE"));
  grid_->setHorizontalHeaderLabels({CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_EJECTION")), type,
                                    CatalogueText(QStringLiteral("CSTR_POINTS_RANGE_SUBSTRACTION")), QString()});
  grid_->setAccessibleName(CatalogueText(QStringLiteral("CSTR_SHOW_EJECTIONS")));
  // The kind cells show the caption of their index in the current language.
  for (int r = 0; r < grid_->rowCount(); ++r) {
    QTableWidgetItem* k = grid_->item(r, kColKind);
    QTableWidgetItem* i = grid_->item(r, kColKindIndex);
    if (k && i) k->setText(KindCaption(i->text().toInt()));
  }
}

void TEjectionsPanel::setRow(int row, const TPointsRangeItem& r) {
  const Qt::ItemFlags flags =
      readOnly_ ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  auto cell = [&](int col, const QString& text) {
    auto* it = new QTableWidgetItem(text);
    it->setFlags(flags);
    grid_->setItem(row, col, it);
  };
  // A zero shows as an empty cell and CellNumber reads it back as 0, so zero values survive a
  // round trip.
  cell(kColEjection, r.priEjection == 0 ? QString() : FloatToShortText(r.priEjection));
  cell(kColKind, KindCaption(r.priModeIndex));
  cell(kColSubstraction, r.priSubstraction == 0 ? QString() : FloatToShortText(r.priSubstraction));
  cell(kColKindIndex, QString::number(r.priModeIndex));
}

void TEjectionsPanel::SetRows(const std::vector<TPointsRangeItem>& rows) {
  // Setting the count to 0 first drops every old item before the new rows are filled.
  grid_->setRowCount(0);
  grid_->setRowCount(int(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) setRow(int(i), rows[i]);
}

void TEjectionsPanel::Load(const QJsonObject* classParams) {
  readOnly_ = classParams != nullptr;
  std::vector<TPointsRangeItem> rules;
  QString error;
  // If the rules cannot be read, the defaults are shown instead.
  if (!LoadPageRtaRules(classParams, &rules, &error)) {
    // A damaged stored list must not stop the page: the defaults are shown
    // and the reason logged; saving writes a sound list over it.
    qWarning("RTA points rules not read: %s", qPrintable(error));
    rules = DefaultRtaRules();
  }
  SetRows(rules);
  // The buttons are disabled on read-only pages, and each handler also checks readOnly_.
  for (QWidget* b : editButtons_) b->setEnabled(!readOnly_);
}

std::vector<TPointsRangeItem> TEjectionsPanel::Rows() const {
  std::vector<TPointsRangeItem> out;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    TPointsRangeItem it;
    it.priEjection = CellNumber(grid_->item(r, kColEjection));
    it.priSubstraction = CellNumber(grid_->item(r, kColSubstraction));
    const QTableWidgetItem* k = grid_->item(r, kColKindIndex);
    const int kind = k ? k->text().toInt() : 0;  // an empty index counts as 0
    // Out-of-range indexes are clamped, e.g. 99 becomes kRtaRuleKinds - 1.
    it.priModeIndex = std::clamp(kind, 0, kRtaRuleKinds - 1);
    it.priModeName = KindCaption(it.priModeIndex);
    out.push_back(it);
  }
  return out;
}

void TEjectionsPanel::btnAddClick() {
  if (readOnly_) return;
  // The new row goes below the current row, or at the end when none is selected; it holds an empty
  // item and becomes current.
  const int at = grid_->currentRow() < 0 ? grid_->rowCount() : grid_->currentRow() + 1;
  grid_->insertRow(at);
  setRow(at, TPointsRangeItem{});
  grid_->setCurrentCell(at, kColEjection);
}

void TEjectionsPanel::btnDeleteClick() {
  const int r = grid_->currentRow();
  // At least one row always remains.
  if (readOnly_ || r < 0 || grid_->rowCount() <= 1) return;
  grid_->removeRow(r);
}

void TEjectionsPanel::btnDefaultClick() {
  if (readOnly_) return;
  SetRows(DefaultRtaRules());
}

bool TEjectionsPanel::btnSaveClick() {
  if (readOnly_) return false;
  QString error;
  int badRow = 0;
  // badRow is 1-based and 0 means no row; that row's first cell is selected before the warning
  // shows.
  if (!StorePageRtaRules(Rows(), &error, &badRow)) {
    if (badRow > 0) grid_->setCurrentCell(badRow - 1, kColEjection);
    MsgWarning(this, error);
    return false;
  }
  MsgInfo(this, CatalogueText(QStringLiteral("CSTR_EJECTIONS_SUCCESSFULLY_SAVED")));
  return true;
}

void TEjectionsPanel::swapRows(int a, int b) {
  for (int c = 0; c < grid_->columnCount(); ++c) {
    // takeItem detaches the items of both rows before they are set back, so none are deleted; the
    // hidden index column is swapped too, so each kind moves with its row.
    QTableWidgetItem* x = grid_->takeItem(a, c);
    QTableWidgetItem* y = grid_->takeItem(b, c);
    grid_->setItem(a, c, y);
    grid_->setItem(b, c, x);
  }
}

// Up and Down exchange the selected row with its neighbour; the selection
// stays where it was.
void TEjectionsPanel::btnUpClick() {
  const int r = grid_->currentRow();
  // The first row cannot move up.
  if (readOnly_ || r <= 0) return;
  swapRows(r, r - 1);
}

void TEjectionsPanel::btnDownClick() {
  const int r = grid_->currentRow();
  // The last row cannot move down.
  if (readOnly_ || r < 0 || r + 1 >= grid_->rowCount()) return;
  swapRows(r, r + 1);
}
