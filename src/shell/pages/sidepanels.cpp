#include "shell/pages/sidepanels.h"

#include "core/format.h"
#include "core/valuestore.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QStringList Numbers(int from, int to) {
  QStringList l;
  for (int v = from; v <= to; ++v) l << QString::number(v);
  return l;
}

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
  auto make = [&](const char* name, const QString& caption, const QStringList& items, int row) {
    auto* b = new QComboBox(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setEditable(true);
    b->addItems(items);
    auto* l = new QLabel(caption, this);
    l->setBuddy(b);
    b->setAccessibleName(caption);
    grid->addWidget(l, row, 0);
    grid->addWidget(b, row, 1);
    connect(b->lineEdit(), &QLineEdit::editingFinished, this, [this, b] { onEdited(b); });
    connect(b, &QComboBox::activated, this, [this, b] { onEdited(b); });
    return b;
  };
  cbLevel = make("cbLevel", QStringLiteral("Level, dB"), {QStringLiteral("100"), QStringLiteral("120"), QStringLiteral("130")}, 0);
  cbCount = make("cbCount", QStringLiteral("Count"), Numbers(1, 5), 1);
  cbDuration = make("cbDuration", QStringLiteral("Min. duration, s"), Numbers(1, 5), 2);
  cbMaxDuration = make("cbMaxDuration", QStringLiteral("Max. duration, s"), Numbers(1, 5), 3);
  v->addLayout(grid);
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
  Load(nullptr);
}

void TPeakCounterPanel::Load(const QJsonObject* classParams) {
  loading_ = true;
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
    const QString text = classParams ? ParamText(*classParams, QString::fromLatin1(it.classKey), QString::fromLatin1(it.def))
                                     : soReadString(it.box->objectName(), QString::fromLatin1(it.def));
    SelectText(it.box, text);
    if (WholeOr(it.box->currentText(), -1) < 0) it.box->setCurrentIndex(0);
    it.box->setEnabled(!locked_);
  }
  loading_ = false;
}

int TPeakCounterPanel::Level() const { return WholeOr(cbLevel->currentText(), 100); }
int TPeakCounterPanel::MinCount() const { return WholeOr(cbCount->currentText(), 1); }
int TPeakCounterPanel::MinDuration() const { return WholeOr(cbDuration->currentText(), 1); }
int TPeakCounterPanel::MaxDuration() const { return WholeOr(cbMaxDuration->currentText(), 2); }

void TPeakCounterPanel::onEdited(QComboBox* box) {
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
  for (int c = 0; c < 4; ++c) boxes_[size_t(c)]->setVisible(c < std::clamp(n, 1, 4));
}

void TPeakCounterPanel::ShowLabels(int channel, const std::vector<TToneLabel>& labels) {
  if (channel < 0 || channel > 3) return;
  std::vector<QLabel*>& shown = labels_[size_t(channel)];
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
      layout->insertWidget(layout->count() - 1, l);
      shown.push_back(l);
    }
    l->setText(t.text);
    l->setAccessibleName(t.text);
    l->setStyleSheet(QStringLiteral("QLabel { background: #404040; color: %1; padding-left: 4px; }").arg(fg));
  }
}

void TPeakCounterPanel::ClearLabels() {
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
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    if (it && it->column() == 1) sgFreqSetEditText(it->row());
  });
  Load(nullptr);
}

void TOctaveCorrectionsPanel::Load(const QJsonObject* classParams) {
  loading_ = true;
  readOnly_ = classParams != nullptr;
  const QJsonObject o = classParams ? classParams->value(QStringLiteral("sql-octave-corrections")).toObject()
                                    : ValueStore::instance().object().value(QStringLiteral("sql-octave-calibrations")).toObject();
  for (int r = 0; r < 12; ++r) {
    const QString text = ParamText(o, QString::number(r + 1), QStringLiteral("1"));
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (target_) target_->factors[size_t(r)] = ok ? v : 1.0;
    QTableWidgetItem* it = grid_->item(r, 1);
    it->setText(text);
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
  for (int r = 0; r < 12; ++r) o.insert(QString::number(r + 1), grid_->item(r, 1)->text());
  ValueStore::instance().putObject(QStringLiteral("sql-octave-calibrations"), o);
}
