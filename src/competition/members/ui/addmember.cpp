/*
 * A dialog that collects one member's order, name, class, car number and six speaker counts, and
 * shows a cone area computed from those counts. Typing a name filters the global member list into
 * a list under the field, and picking an entry there copies its name, car number, class and GUID
 * into the form. "Add" runs checkInput and closes the dialog only when it returns an empty text.
 * setEvent and setClasses supply the event the checks look into and the classes the class box
 * offers. StoreAddMemberForm then writes the accepted form into the member being edited, or into a
 * new member appended to the event.
 */
#include "competition/members/ui/addmember.h"

#include "competition/bracket.h"
#include "competition/members/memberrules.h"
#include "competition/members/ui/formhelpers.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/ui/languagecontroller.h"
#include "core/ui/msgbox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace competition {

namespace {

// These are indexed in the same order as cbbSpeak and TMember::Speakers, and index i gives the
// caption, object name and accessible name of the i-th count box.
constexpr int kSpeakerSizes[6] = {6, 8, 10, 12, 15, 18};

// Takes an index from 0 to 5 and returns the inch caption; for example, index 2 gives 10 followed
// by an inch sign.
QString countCaption(int i) { return Format("%d\"", {kSpeakerSizes[i]}); }

}  // namespace

TFormAddMember::TFormAddMember(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFormAddMember"));
  setWindowTitle(QStringLiteral("Add Member"));
  auto* form = new QFormLayout;
  // Each label gets its field as buddy, and NameControlsAfterLabels later turns the label text
  // into that field's accessible name (drop-downs are the exception).
  auto label = [&](const char* obj, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QLatin1String(obj));
    l->setBuddy(buddy);
    return l;
  };

  eMemberOrder = new QLineEdit(this);
  eMemberOrder->setObjectName(QStringLiteral("eMemberOrder"));
  form->addRow(label("lblMemberOrder", "Member #", eMemberOrder), eMemberOrder);

  eFIO = new QLineEdit(this);
  eFIO->setObjectName(QStringLiteral("eFIO"));
  form->addRow(label("lblFIO", "Name", eFIO), eFIO);
  // This list has no label of its own, and its row numbers are mapped back to global list indexes
  // through directoryRows_.
  lbFilteredNames = new QListWidget(this);
  lbFilteredNames->setObjectName(QStringLiteral("lbFilteredNames"));
  lbFilteredNames->setAccessibleName(QStringLiteral("Members"));
  lbFilteredNames->setMaximumHeight(110);
  form->addRow(QString(), lbFilteredNames);

  cbbClass = new QComboBox(this);
  cbbClass->setObjectName(QStringLiteral("cbbClass"));
  cbbClass->setMinimumWidth(220);
  form->addRow(label("lblClass", "Class", cbbClass), cbbClass);

  eCarNumber = new QLineEdit(this);
  eCarNumber->setObjectName(QStringLiteral("eCarNumber"));
  form->addRow(label("lblCarNumber", "Car Number", eCarNumber), eCarNumber);

  auto* speakers = new QHBoxLayout;
  QStringList counts;
  // The box offers the counts 0 to 10, but it is editable so that other counts can be typed;
  // NoInsert keeps typed values from being added to the list.
  for (int i = 0; i <= 10; ++i) counts << QString::number(i);
  for (int i = 0; i < 6; ++i) {
    QComboBox* c = new QComboBox(this);
    c->setObjectName(Format("cbbSpeak%d", {kSpeakerSizes[i]}));
    c->setEditable(true);
    c->addItems(counts);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setAccessibleName(Format("Speakers %d inch", {kSpeakerSizes[i]}));
    c->lineEdit()->setAccessibleName(c->accessibleName());
    auto* cap = new QLabel(countCaption(i), this);
    cap->setObjectName(Format("lblSpeak%d", {kSpeakerSizes[i]}));
    speakers->addWidget(cap);
    speakers->addWidget(c);
    cbbSpeak[size_t(i)] = c;
    // Every text change, including a half-typed count, recomputes the cone area, and a count that
    // cannot be parsed counts as 0 there.
    connect(c, &QComboBox::currentTextChanged, this, [this] { recalcConeArea(); });
    // Leaving a count that is not a number of at least 0 puts "0" back.
    connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this, c] {
      if (!ParseCountText(c->currentText())) c->setEditText(QStringLiteral("0"));
    });
  }
  auto* lblSpeakers = new QLabel(QStringLiteral("Speakers:"), this);
  lblSpeakers->setObjectName(QStringLiteral("lblSpeakers"));
  form->addRow(lblSpeakers, speakers);

  seConeArea = new QLineEdit(this);
  seConeArea->setObjectName(QStringLiteral("seConeArea"));
  seConeArea->setReadOnly(true);
  seConeArea->setPlaceholderText(QStringLiteral("0"));
  seConeArea->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), seConeArea));
  cbbCaMesType = new QComboBox(this);
  cbbCaMesType->setObjectName(QStringLiteral("cbbCaMesType"));
  cbbCaMesType->addItems({QStringLiteral("Imperial"), QStringLiteral("Metric")});
  // Switching between imperial and metric recomputes the area in the other unit.
  connect(cbbCaMesType, &QComboBox::currentIndexChanged, this, [this] { recalcConeArea(); });
  auto* area = new QHBoxLayout;
  area->addWidget(seConeArea);
  area->addWidget(cbbCaMesType);
  auto* lblCone = label("lblConeArea", "Cone area:", seConeArea);
  form->addRow(lblCone, area);

  // The caption comes from the catalogue and can be replaced later through setButtonCaption.
  btnAdd = new QPushButton(CatalogueText(QStringLiteral("CSTR_RANGE_BTN_ADD")), this);
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  btnAdd->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnAdd, &QPushButton::clicked, this, [this] { onAdd(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnCancel);

  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addLayout(buttons);

  connect(eFIO, &QLineEdit::textChanged, this, [this] { refreshDirectory(); });
  // A single click and activation, by keyboard or double-click, both pick the entry under the row
  // that was hit.
  connect(lbFilteredNames, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* it) { pickDirectoryEntry(lbFilteredNames->row(it)); });
  connect(lbFilteredNames, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* it) { pickDirectoryEntry(lbFilteredNames->row(it)); });

  // NameControlsAfterLabels looks up the labels that exist at the moment it is called, so it has
  // to run after every label above has been created.
  Clear();
  LanguageController::attach(this, IgnoreMasksFor(objectName()));
  NameControlsAfterLabels(this);
}

// Only the pointer is kept, so the event has to stay alive for as long as checkInput can run.
void TFormAddMember::setEvent(const TEvent* event, const QString& editedGuid) {
  event_ = event;
  editedGuid_ = editedGuid;
}

void TFormAddMember::setClasses(const QStringList& classes) {
  cbbClass->clear();
  cbbClass->addItems(classes);
  // An index of -1 leaves no class chosen, so the placeholder is shown and checkInput refuses the
  // form until a class is picked.
  cbbClass->setCurrentIndex(-1);
  cbbClass->setPlaceholderText(CatalogueText(QStringLiteral("CSTR_ADDMEMBER_SELECT_CLASS")));
}

void TFormAddMember::setButtonCaption(const QString& caption) {
  btnAdd->setText(caption);
  btnAdd->setAccessibleName(caption);
}

// Signals are blocked so that resetting the counts does not trigger recalcConeArea and write "0"
// into the area field. The field is cleared instead, which makes its placeholder show. Name,
// class, car number and FGUID are left untouched.
void TFormAddMember::Clear() {
  for (QComboBox* c : cbbSpeak) {
    const QSignalBlocker block(c);
    c->setCurrentIndex(0);
    c->setEditText(QStringLiteral("0"));
  }
  {
    const QSignalBlocker block(cbbCaMesType);
    cbbCaMesType->setCurrentIndex(0);
  }
  seConeArea->clear();
}

// Setting FGUID here keeps showEvent from wiping these fields. A class that is not in the box
// gives findText -1, which leaves no class chosen.
void TFormAddMember::fillFrom(const TMember& m) {
  FGUID = m.GUID;
  eMemberOrder->setText(m.sOrder);
  eFIO->setText(m.sMemCaption);
  eCarNumber->setText(m.sCarNumber);
  cbbClass->setCurrentIndex(cbbClass->findText(m.sMemClass, Qt::MatchFixedString));
  for (size_t i = 0; i < 6; ++i) {
    // Signals are blocked so that the stored ConeArea shown below is not replaced by a
    // recalculation.
    const QSignalBlocker block(cbbSpeak[i]);
    cbbSpeak[i]->setEditText(QString::number(m.Speakers[i]));
  }
  {
    const QSignalBlocker block(cbbCaMesType);
    // Any stored value other than 1 is shown as Imperial.
    cbbCaMesType->setCurrentIndex(m.ConeAreaCalcType == 1 ? 1 : 0);
  }
  // A stored area wins over the speaker rate. For example, ConeArea 0 with SpeakerRate 120 shows
  // "120", and when both are 0 the field is left empty so the placeholder shows.
  const int area = m.ConeArea > 0 ? m.ConeArea : m.SpeakerRate();
  seConeArea->setText(area > 0 ? QString::number(area) : QString());
}

QString TFormAddMember::memberOrder() const { return eMemberOrder->text(); }
QString TFormAddMember::name() const { return eFIO->text(); }
QString TFormAddMember::className() const { return cbbClass->currentIndex() < 0 ? QString() : cbbClass->currentText(); }
QString TFormAddMember::carNumber() const { return eCarNumber->text(); }

std::array<double, 6> TFormAddMember::speakerCounts() const {
  std::array<double, 6> counts{};
  // A text that ParseCountText rejects is counted as 0, while decimals are kept; for example,
  // "2.5" gives 2.5.
  for (size_t i = 0; i < 6; ++i) counts[i] = ParseCountText(cbbSpeak[i]->currentText()).value_or(0);
  return counts;
}

double TFormAddMember::coneArea() const { return ParseCountText(seConeArea->text()).value_or(0); }
int TFormAddMember::measurementSystem() const { return cbbCaMesType->currentIndex() == 1 ? 1 : 0; }

QStringList TFormAddMember::directoryTexts() const {
  QStringList out;
  for (int i = 0; i < lbFilteredNames->count(); ++i) out << lbFilteredNames->item(i)->text();
  return out;
}

bool TFormAddMember::directoryVisible() const { return !lbFilteredNames->isHidden(); }

// directoryRows_ keeps the global list index of each shown row. The list is hidden when no entry
// matches the typed name.
void TFormAddMember::refreshDirectory() {
  const auto& list = GlobalMemberList();
  directoryRows_ = FilterDirectory(list, eFIO->text());
  lbFilteredNames->clear();
  for (int i : directoryRows_) lbFilteredNames->addItem(DirectoryEntryText(list[size_t(i)]));
  lbFilteredNames->setVisible(!directoryRows_.empty());
}

// The bounds checks drop a row number that is stale or that points past a global list which has
// since become shorter.
void TFormAddMember::pickDirectoryEntry(int row) {
  const auto& list = GlobalMemberList();
  if (row < 0 || size_t(row) >= directoryRows_.size() || size_t(directoryRows_[size_t(row)]) >= list.size()) return;
  const TGlobalMember g = list[size_t(directoryRows_[size_t(row)])];  // a copy: the refresh below rebuilds the rows
  {
    // Blocking eFIO keeps textChanged from rebuilding the rows while the picked entry is still
    // being read; the refresh at the end then filters by the new name.
    const QSignalBlocker block(eFIO);
    eFIO->setText(g.gmFIO);
  }
  eCarNumber->setText(g.gmCarNumber);
  // Setting FGUID here makes StoreAddMemberForm reuse the entry's GUID, and it lets checkInput
  // detect that the same person is already in the event.
  FGUID = g.gmGUID;
  cbbClass->setCurrentIndex(cbbClass->findText(g.gmClass, Qt::MatchFixedString));
  refreshDirectory();
}

void TFormAddMember::recalcConeArea() {
  // The result is always written, so a form whose counts are all 0 shows "0" rather than the
  // placeholder.
  seConeArea->setText(QString::number(ConeAreaOfCounts(speakerCounts(), measurementSystem() == 1)));
}

// The checks run in a fixed order: name and class, then each count, then a duplicate by name,
// class and car number, then a GUID clash. The first one that fails supplies the message.
QString TFormAddMember::checkInput() const {
  if (eFIO->text().trimmed().isEmpty() || cbbClass->currentIndex() < 0)
    return CatalogueText(QStringLiteral("CSTR_EMPTY_NAME_CLASS"));
  // A count that is not a number is refused rather than stored as 0.
  for (size_t i = 0; i < 6; ++i) {
    if (!ParseCountText(cbbSpeak[i]->currentText()))
      return Format("%s: %s %s", {CatalogueText(QStringLiteral("CSTR_RTA_WRONG_EJECTION_VALUES")),
                                  QStringLiteral("Speakers:"), countCaption(int(i))});
  }
  // When no event has been set, both duplicate checks are skipped.
  if (event_ && FindDoubleMember(*event_, editedGuid_, eFIO->text(), cbbClass->currentText(), eCarNumber->text()))
    return CatalogueText(QStringLiteral("CSTR_MEMBER_DOUBLE"));
  // A directory entry picked for a new member is a person with an identity:
  // when he is in this event already, adding him again would give two
  // members one GUID.
  if (event_ && editedGuid_.isEmpty() && !FGUID.isEmpty()) {
    for (const auto& m : event_->MemberList)
      if (m->GUID.compare(FGUID, Qt::CaseInsensitive) == 0) return CatalogueText(QStringLiteral("CSTR_MEMBER_DOUBLE"));
  }
  return QString();
}

void TFormAddMember::onAdd() {
  const QString problem = checkInput();
  if (!problem.isEmpty()) {
    MsgWarning(this, problem);
    return;
  }
  accept();
}

// Spontaneous shows, such as a window being restored, return early so that typed input survives.
// For a new member, meaning FGUID is empty, the fields are cleared and focus goes to the order
// field; an edited member keeps what fillFrom put there.
void TFormAddMember::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  if (FGUID.isEmpty()) {
    eFIO->clear();
    eCarNumber->clear();
    cbbClass->setCurrentIndex(-1);
    eMemberOrder->setFocus();
    eMemberOrder->selectAll();
  }
  refreshDirectory();
}

}  // namespace competition

namespace competition {

const TLeagueItem* LeagueOfEvent(const TEvent& event) {
  if (const TLeagueItem* l = FindLeague(event.LeagueName, event.LeagueMD5)) return l;
  return nullptr;
}

int ClassIndexInLeague(const TEvent& event, const QString& className) {
  const TLeagueItem* league = LeagueOfEvent(event);
  if (!league) return 0;
  for (size_t i = 0; i < league->liAllClassesList.size(); ++i)
    if (league->liAllClassesList[i]->Caption.compare(className, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

// The caller is expected to have accepted the form through checkInput. A decline at the bracket
// question returns before anything has been changed.
TMember* StoreAddMemberForm(QWidget* parent, const TFormAddMember& form, TEvent& event, TMember* edit) {
  const QString cls = form.className();
  TMember* m = edit;
  if (edit) {
    // Moving a member of the bracket to another class empties that class's
    // bracket: only with the referee's consent.
    if (edit->mClassName.compare(cls, Qt::CaseInsensitive) != 0 && !edit->SandList.empty()) {
      if (MsgQuestion(parent, CatalogueText(QStringLiteral("CSTR_STANDING_WILL_CLEAR"))) != mrYes) return nullptr;
      ClearStandingByClass(event, edit->mClassName);
    }
  } else {
    auto fresh = std::make_unique<TMember>();
    if (!form.FGUID.isEmpty()) {
      fresh->GUID = form.FGUID;  // picked from the member directory
    } else {
      // Without a picked entry, the person is registered in the global directory under the new
      // member's GUID field together with the trimmed form values.
      AddGlobalMember(fresh->GUID, form.name().trimmed(), cls, form.carNumber().trimmed(), DateTimeNow());
    }
    fresh->setRating(0);
    fresh->setMeasureCountProperty(0);
    fresh->cAction = 1;
    fresh->bVis = true;
    m = event.AddMember(std::move(fresh));
    // The number is the member count after appending; for example, with 5 members already present
    // the new member gets 6.
    m->Number = int(event.MemberList.size());
  }
  m->sOrder = form.memberOrder().trimmed();
  m->sMemCaption = form.name().trimmed();
  m->sMemClass = cls;
  m->mClassName = cls;
  m->sCarNumber = form.carNumber().trimmed();
  const auto counts = form.speakerCounts();
  // Counts are capped before conversion to int and then truncated; for example, 2.7 gives 2.
  for (size_t i = 0; i < 6; ++i) m->Speakers[i] = int(std::min(counts[i], 1e9));
  // The cap of 2e9 stays below the int maximum, and the area is truncated the same way as the
  // counts.
  m->ConeArea = int(std::min(form.coneArea(), 2e9));
  m->ConeAreaCalcType = form.measurementSystem();
  // The result is -1 when the class is not in the league, and 0 when the league is not loaded.
  m->classIndex = ClassIndexInLeague(event, cls);
  if (edit) {
    // The measurement system is the event's: every member follows the edit.
    for (auto& other : event.MemberList) {
      other->ConeAreaCalcType = m->ConeAreaCalcType;
      other->bMeasChecked = false;
      other->SetSpeakers();
    }
  } else {
    m->SetSpeakers();
  }
  return m;
}

}  // namespace competition
