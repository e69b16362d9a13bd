// The member windows driven through their controls on the offscreen
// platform: "Add Member" (cone area, checks, directory, storing), "Member
// details" with "Edit Result", and both statistics windows.

#include "competition/eventdb.h"
#include "competition/leagues.h"
#include "competition/members/memberentry.h"
#include "competition/members/ui/addmember.h"
#include "competition/members/ui/memberdetail.h"
#include "competition/members/ui/statistics.h"
#include "core/ui/msgbox.h"
#include "eventfixture.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace competition;

namespace {

// Looks up a named child widget of type T. A missing child is recorded as a non-fatal test failure
// and null is returned, so the caller's next dereference would crash rather than the test stopping
// cleanly.
template <class T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Wraps an Add Member form set up for one event, with the class list in a fixed order. It collects
// the text of every message box shown while it lives. The interceptor is process-wide: the most
// recently built wrapper receives the messages, and destroying any wrapper removes the
// interceptor.
struct AddMemberForm {
  TFormAddMember form;
  QStringList messages;
  AddMemberForm(const TEvent& e, const QString& editedGuid = QString()) {
    // Index 0 is "SPL Pro" and index 1 is "SPL Street"; chooseClass and the test tables rely on
    // this order.
    form.setClasses({QStringLiteral("SPL Pro"), QStringLiteral("SPL Street")});
    form.setEvent(&e, editedGuid);
    form.Clear();
    // Each box is answered with mrOk, so no message blocks the test.
    SetMessageInterceptor([this](MsgKind, const QString&, const QString& text) {
      messages << text;
      return mrOk;
    });
  }
  ~AddMemberForm() { SetMessageInterceptor(nullptr); }
  void type(const char* field, const QString& text) { child<QLineEdit>(&form, field)->setText(text); }
  // Imitates typing a speaker count and then leaving the field. editingFinished is what triggers
  // the cone-area recount and the reset of non-numeric text to 0; setEditText alone triggers
  // neither.
  void count(const char* box, const QString& text) {
    QComboBox* c = child<QComboBox>(&form, box);
    c->setEditText(text);
    Q_EMIT c->lineEdit()->editingFinished();
  }
  // An index of -1 leaves the combo box with no current item, which is the "no class" case.
  void chooseClass(int i) { child<QComboBox>(&form, "cbbClass")->setCurrentIndex(i); }
  QString area() { return child<QLineEdit>(&form, "seConeArea")->text(); }
  // Presses the Add button; true when the form closed with OK.
  bool add() {
    // Resets the result to 0 (QDialog::Rejected) so that an acceptance from an earlier press
    // cannot be read as this one's.
    form.setResult(0);
    child<QPushButton>(&form, "btnAdd")->click();
    return form.result() == QDialog::Accepted;
  }
};

TEST(AddMemberForm, ConeAreaFollowsCountsAndSystem) {
  testing_support::TempStation station;
  auto e = fixture::event();
  AddMemberForm f(*e);
  EXPECT_EQ(f.area(), QString());
  EXPECT_EQ(child<QLineEdit>(&f.form, "seConeArea")->placeholderText(), QStringLiteral("0"));
  // Two 12" speakers at 113.09724 each give 226.19, which is shown as 226.
  f.count("cbbSpeak12", QStringLiteral("2"));
  EXPECT_EQ(f.area(), QStringLiteral("226"));
  // Index 1 switches to metric: 226.19 x 6.4516 = 1459.3, shown as 1459. An empty area shows only
  // the placeholder "0".
  child<QComboBox>(&f.form, "cbbCaMesType")->setCurrentIndex(1);
  EXPECT_EQ(f.area(), QStringLiteral("1459"));
  f.count("cbbSpeak6", QStringLiteral("x"));  // leaving a non-number puts 0 back
  EXPECT_EQ(child<QComboBox>(&f.form, "cbbSpeak6")->currentText(), QStringLiteral("0"));
  // Clear resets the area to empty, the system to Imperial and every count to 0.
  f.form.Clear();
  EXPECT_EQ(f.area(), QString());
  EXPECT_EQ(child<QComboBox>(&f.form, "cbbCaMesType")->currentText(), QStringLiteral("Imperial"));
  EXPECT_EQ(child<QComboBox>(&f.form, "cbbSpeak12")->currentText(), QStringLiteral("0"));
}

TEST(AddMemberForm, ChecksKeepTheFormOpen) {
  testing_support::TempStation station;
  auto e = fixture::event();
  TMember* ivan = fixture::addMember(*e, QStringLiteral("Ivan"), QStringLiteral("SPL Pro"), QStringLiteral("A1"));
  struct Case {
    const char* name;
    int cls;
    const char* car;
    const char* count12;  // typed but not yet left
    const char* message;  // empty: accepted
  };
  // The table expects names and car numbers to be trimmed and compared case-insensitively. A
  // matching name is a double only within the same class: " ivan" in SPL Pro is refused, while
  // "Ivan" in SPL Street is accepted. A matching car is refused across classes, as "a1 " in class
  // 1 shows.
  const Case cases[] = {
      {"  ", 0, "", "0", "Empty class or name"},
      {"Olga", -1, "", "0", "Empty class or name"},
      {" ivan", 0, "", "0", "Double member or car"},
      {"Olga", 1, "a1 ", "0", "Double member or car"},
      {"Olga", 0, "", "two", "Wrong values: Speakers: 12\""},
      {"Ivan", 1, "B2", "1", ""},
  };
  for (const Case& c : cases) {
    AddMemberForm f(*e);
    f.type("eFIO", QString::fromUtf8(c.name));
    f.chooseClass(c.cls);
    f.type("eCarNumber", QString::fromUtf8(c.car));
    // The count is set without emitting editingFinished, so Add itself must reject the raw text
    // "two".
    child<QComboBox>(&f.form, "cbbSpeak12")->setEditText(QString::fromUtf8(c.count12));
    const bool ok = f.add();
    // An empty expected message means the form should accept and close.
    EXPECT_EQ(ok, *c.message == 0) << c.name;
    EXPECT_EQ(f.messages, *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList()) << c.name;
  }
  // Editing Ivan without a change is no duplicate of himself.
  AddMemberForm edit(*e, ivan->GUID);
  edit.form.fillFrom(*ivan);
  EXPECT_TRUE(edit.add());
  EXPECT_TRUE(edit.messages.isEmpty());
}

TEST(AddMemberForm, DirectoryListFiltersAndPicks) {
  testing_support::TempStation station;
  // The directory is global state, so it is emptied here and again at the end so that other tests
  // see none of these entries.
  GlobalMemberList().clear();
  // The class is stored in lower case; picking this entry later selects "SPL Street", so the class
  // match ignores case.
  AddGlobalMember(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000001}"), QStringLiteral("Ivan Petrov"),
                  QStringLiteral("spl street"), QStringLiteral("A123"), 1);
  AddGlobalMember(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000002}"), QStringLiteral("Olga"),
                  QStringLiteral("Unknown class"), QStringLiteral("B7"), 1);
  auto e = fixture::event();
  AddMemberForm f(*e);
  // The form is shown because a child widget counts as visible only while its window is shown.
  f.form.show();
  EXPECT_TRUE(f.form.directoryVisible());
  EXPECT_EQ(f.form.directoryTexts(), (QStringList{QStringLiteral("Ivan Petrov (A123)"), QStringLiteral("Olga (B7)")}));
  // The filter matches car numbers too, ignoring case: "b7" keeps only Olga (B7).
  f.type("eFIO", QStringLiteral("b7"));
  EXPECT_EQ(f.form.directoryTexts(), QStringList{QStringLiteral("Olga (B7)")});
  f.type("eFIO", QStringLiteral("nobody"));
  EXPECT_FALSE(f.form.directoryVisible());
  f.type("eFIO", QStringLiteral("PETR"));
  // The index refers to the filtered list; after "PETR" only Ivan Petrov remains, so index 0 is
  // Ivan.
  f.form.pickDirectoryEntry(0);
  EXPECT_EQ(f.form.name(), QStringLiteral("Ivan Petrov"));
  EXPECT_EQ(f.form.carNumber(), QStringLiteral("A123"));
  EXPECT_EQ(f.form.className(), QStringLiteral("SPL Street"));
  EXPECT_EQ(f.form.FGUID, QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000001}"));
  // Clearing the name brings back the full list, so index 1 is Olga again.
  f.type("eFIO", QString());
  f.form.pickDirectoryEntry(1);
  EXPECT_EQ(f.form.className(), QString());  // a class the list does not have: none
  f.form.hide();

  // Olga is in the event already (renamed since): picking her again is a
  // double, not a second member with her identity.
  TMember* olga = fixture::addMember(*e, QStringLiteral("Olga Smirnova"), QStringLiteral("SPL Pro"), QStringLiteral("C9"));
  // Giving the event member Olga's directory GUID makes her the same identity as the directory
  // entry, although her name, car and class differ.
  olga->GUID = QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000002}");
  f.form.pickDirectoryEntry(1);
  f.chooseClass(1);
  // The add is refused only because of the shared GUID; name, car and class all differ from Olga's
  // entry.
  EXPECT_FALSE(f.add());
  EXPECT_EQ(f.messages, QStringList{QStringLiteral("Double member or car")});
  GlobalMemberList().clear();
}

TEST(AddMemberForm, StoringAddsOrEditsTheMember) {
  testing_support::TempStation station;
  GlobalMemberList().clear();
  auto e = fixture::event();
  // "First" takes number 1, so the stored member is expected to get number 2.
  fixture::addMember(*e, QStringLiteral("First"));
  AddMemberForm f(*e);
  // The surrounding spaces here and in the name and car fields are stripped when storing.
  f.type("eMemberOrder", QStringLiteral(" 17 "));
  f.type("eFIO", QStringLiteral(" Olga "));
  f.chooseClass(1);
  f.type("eCarNumber", QStringLiteral(" B7 "));
  f.count("cbbSpeak12", QStringLiteral("2"));
  // A comma decimal is accepted. The area uses 1.5, giving 2 x 113.09724 + 1.5 x 176.7144 = 491.3,
  // while the count array keeps the whole number 1.
  f.count("cbbSpeak15", QStringLiteral("1,5"));
  ASSERT_TRUE(f.add());
  // With no existing member passed, the store creates a member, appends it to the event and
  // returns it.
  TMember* m = StoreAddMemberForm(nullptr, f.form, *e, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(e->MemberList.back().get(), m);
  EXPECT_EQ(m->Number, 2);
  EXPECT_EQ(m->sOrder, QStringLiteral("17"));
  EXPECT_EQ(m->sMemCaption, QStringLiteral("Olga"));
  EXPECT_EQ(m->mClassName, QStringLiteral("SPL Street"));
  EXPECT_EQ(m->sMemClass, QStringLiteral("SPL Street"));
  EXPECT_EQ(m->sCarNumber, QStringLiteral("B7"));
  // The 12" count sits at index 3 and the 15" count at index 4.
  EXPECT_EQ(m->Speakers, (std::array<int, 6>{0, 0, 0, 2, 1, 0}));
  EXPECT_EQ(m->ConeArea, 491);  // 2 x 113.09724 + 1.5 x 176.7144
  EXPECT_EQ(m->cAction, 1);
  EXPECT_EQ(m->sCount, QStringLiteral("0"));
  EXPECT_EQ(m->sSpeakers, QStringLiteral("Area(Imp)=491.00"));
  ASSERT_EQ(GlobalMemberList().size(), 1u);  // a new identity enters the directory
  EXPECT_EQ(GlobalMemberList()[0].gmGUID, m->GUID);

  // Editing switches the whole event to metric.
  AddMemberForm g(*e, m->GUID);
  // fillFrom loads the stored member, including its area of 491.
  g.form.fillFrom(*m);
  EXPECT_EQ(child<QLineEdit>(&g.form, "seConeArea")->text(), QStringLiteral("491"));
  child<QComboBox>(&g.form, "cbbCaMesType")->setCurrentIndex(1);
  ASSERT_TRUE(g.add());
  // When editing, the same member pointer is returned and no member is added.
  ASSERT_EQ(StoreAddMemberForm(nullptr, g.form, *e, m), m);
  EXPECT_EQ(e->MemberList.size(), 2u);
  // The metric recount uses the stored whole counts: (2 x 113.09724 + 1 x 176.7144) x 6.4516 =
  // 2599.4, stored as 2599.
  EXPECT_EQ(m->ConeArea, 2599);  // (2 x 12" + 1 x 15") x 6.4516: the stored whole counts
  // The system choice applies to every member of the event, "First" included.
  for (const auto& x : e->MemberList) EXPECT_EQ(x->ConeAreaCalcType, 1);
  GlobalMemberList().clear();
}

TEST(AddMemberForm, MovingABracketMemberAsksBeforeClearingTheBracket) {
  testing_support::TempStation station;
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("A"), QStringLiteral("SPL Pro"));
  TMember* b = fixture::addMember(*e, QStringLiteral("B"), QStringLiteral("SPL Pro"));
  fixture::addSlot(a, 1, true);
  fixture::addSlot(b, 2);
  fixture::addMeasure(b, 140, 40, rfNormal, 1);
  // Each pass refills the form from A, since the "No" pass must leave A unchanged for the "Yes"
  // pass.
  for (int answer : {mrNo, mrYes}) {
    AddMemberForm f(*e, a->GUID);
    f.form.fillFrom(*a);
    f.chooseClass(1);
    ASSERT_TRUE(f.add());
    // The answer is installed after add() so that only the confirmation asked during the store
    // receives it. The wrapper's destructor removes it at the end of each pass.
    SetMessageInterceptor([answer](MsgKind, const QString&, const QString&) { return answer; });
    TMember* r = StoreAddMemberForm(nullptr, f.form, *e, a);
    // Declining leaves everything untouched: no member is returned, A keeps its class, and B keeps
    // its bracket entry.
    if (answer == mrNo) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(a->mClassName, QStringLiteral("SPL Pro"));
      EXPECT_EQ(b->SandList.size(), 1u);
    } else {
      EXPECT_EQ(r, a);
      EXPECT_EQ(a->mClassName, QStringLiteral("SPL Street"));
      EXPECT_TRUE(b->SandList.empty());
      EXPECT_EQ(b->lstMeasures[0]->StandingLevel, 0);
    }
  }
}

// ---------------------------------------------------------------- member details

QString cellText(TfrmDetail* row, const char* name) { return child<QLabel>(row, name)->text(); }
// isHidden reflects an explicit hide even while the window itself is not shown, so the controls
// can be checked without showing the window.
bool offered(QWidget* row, const char* name) { return !child<QWidget>(row, name)->isHidden(); }

// Fills "Edit Result" with the given texts per field and presses Save; an
// empty list cancels.
struct EditResultScript {
  // One inner list per dialog opened, used in order; an empty inner list cancels that dialog.
  std::vector<std::vector<std::pair<const char*, QString>>> entries;  // per dialog opened
  QStringList titles;
  QStringList messages;
  size_t next = 0;
  // Fills an Edit Result dialog from the next script entry and reports whether it was accepted.
  // The title is recorded even for a cancel. The counter moves on only for a filled entry, and a
  // non-empty readFields message counts as not accepted.
  bool run(TfmEditResult& dlg) {
    titles << dlg.windowTitle();
    if (next >= entries.size() || entries[next].empty()) return false;
    for (const auto& [field, text] : entries[next]) child<QLineEdit>(&dlg, field)->setText(text);
    ++next;
    messages << dlg.readFields();
    return messages.last().isEmpty();
  }
};

TEST(MemberDetail, RowsTextsAndControlsOfOneMember) {
  testing_support::TempStation station;
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("Ivan"), QStringLiteral("SPL Pro"));
  TMeasure* normal = fixture::addMeasure(a, 140.4, 41.6);
  normal->Edizm = QStringLiteral("dB");
  normal->DatetimeOfMeasure = fixture::kMarch5;
  normal->ResultMeasureTime = 30;
  normal->RefereComment = QStringLiteral("clean run");
  fixture::addMeasure(a, 150, 0, rfOutOfClass);
  fixture::addMeasure(a, 120, 30, rfBreaking);
  fixture::addMeasure(a, 155, 40, rfNormal, 1);  // a bracket measurement: not listed
  TfmMemberDetail w(*e, nullptr);
  w.AddMember(a, false);
  ASSERT_EQ(w.rows().size(), 4u);  // heading + three qualifying rows
  EXPECT_EQ(child<QLabel>(&w, "lblMemberName")->text(), QStringLiteral("Ivan, SPL Pro"));
  // The heading row carries fdNumber -1 and a fixed height of 30.
  EXPECT_EQ(w.rows()[0]->fdNumber, -1);
  EXPECT_EQ(w.rows()[0]->height(), 30);
  EXPECT_EQ(cellText(w.rows()[0], "lblPower"), QStringLiteral("Power"));
  TfrmDetail* r1 = w.rows()[1];
  EXPECT_EQ(cellText(r1, "lblNumber"), QStringLiteral("1"));
  // The stored 140.4 dB is shown as "140 dB" and 41.6 Hz as "42 Hz".
  EXPECT_EQ(r1->PowerValue(), QStringLiteral("140 dB"));
  EXPECT_EQ(r1->FreqValue(), QStringLiteral("42 Hz"));
  // A measurement time of 30 is shown as 00:30.
  EXPECT_EQ(cellText(r1, "lblMeasureTime"), QStringLiteral("00:30"));
  EXPECT_EQ(cellText(r1, "lblStart"), QStringLiteral("14:06:30"));
  EXPECT_EQ(cellText(r1, "lblDate"), QStringLiteral("05-Mar-2024"));
  EXPECT_EQ(child<QLineEdit>(r1, "edtComment")->text(), QStringLiteral("clean run"));
  EXPECT_GE(r1->height(), 65);
  // For each listed row: the normal measurement offers both marks, the out-of-class one offers
  // only Ignore, and the breaking one offers neither. Delete and Enter Data are offered for none
  // of these, but Comment is offered for all.
  struct Case {
    int row;
    bool ignore, arbitr, remove, enter;
  };
  for (const Case& c : {Case{1, true, true, false, false}, Case{2, true, false, false, false},
                        Case{3, false, false, false, false}}) {
    TfrmDetail* r = w.rows()[size_t(c.row)];
    EXPECT_EQ(offered(r, "chkIgnore"), c.ignore) << c.row;
    EXPECT_EQ(offered(r, "chkArbitr"), c.arbitr) << c.row;
    EXPECT_EQ(offered(r, "btnDelete"), c.remove) << c.row;
    EXPECT_EQ(offered(r, "btnEnterData"), c.enter) << c.row;
    EXPECT_TRUE(offered(r, "btnComment"));
  }
  EXPECT_TRUE(offered(&w, "btnAddSuccess"));

  TfmMemberDetail locked(*e, nullptr);
  // Opening with true hides the Add Success button and every control on the measurement rows.
  locked.AddMember(a, true);
  EXPECT_FALSE(offered(&locked, "btnAddSuccess"));
  for (size_t i = 1; i < locked.rows().size(); ++i)
    for (const char* c : {"chkIgnore", "chkArbitr", "btnDelete", "btnComment", "btnEnterData"})
      EXPECT_FALSE(offered(locked.rows()[i], c)) << i << c;
}

TEST(MemberDetail, FlagsCommentsAndTheirInvalidation) {
  testing_support::TempStation station;
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("A"));
  TMember* b = fixture::addMember(*e, QStringLiteral("B"));
  TMeasure* ma = fixture::addMeasure(a, 140, 40, rfNormal, 1);
  TMeasure* mb = fixture::addMeasure(b, 138, 41, rfNormal, 1);
  int invalidations = 0;
  TfmMemberDetail w(*e, [&] { ++invalidations; });
  // The pair's attempts at standing level 1 share one row, numbered "1(1)".
  w.AddTwoMembers(a, b, 1, false);
  ASSERT_EQ(w.rows().size(), 2u);
  TfrmDetail* r = w.rows()[1];
  EXPECT_EQ(cellText(r, "lblNumber"), QStringLiteral("1(1)"));
  EXPECT_EQ(child<QLabel>(&w, "lblMemberName")->text(), QStringLiteral("A, SPL - B"));
  auto* ignore = child<QCheckBox>(r, "chkIgnore");
  auto* arbitr = child<QCheckBox>(r, "chkArbitr");
  // The arbiter mark is applied to both measurements of the pair.
  arbitr->click();
  EXPECT_TRUE(ma->ArbitrError());
  EXPECT_TRUE(mb->ArbitrError());  // the pair's other attempt too
  ignore->click();                 // one mark clears the other
  EXPECT_TRUE(ma->ManualError());
  EXPECT_TRUE(mb->ManualError());
  EXPECT_FALSE(arbitr->isChecked());
  EXPECT_FALSE(ma->ArbitrError());
  // A manual error colours the row's cells FF7F7F.
  EXPECT_EQ(child<QWidget>(r, "pnlCells")->palette().color(QPalette::Window), QColor(0xFF, 0x7F, 0x7F));
  // Each click calls the invalidation callback, so two clicks give at least two calls.
  EXPECT_GE(invalidations, 2);

  auto* comment = child<QLineEdit>(r, "edtComment");
  comment->setText(QStringLiteral("  false start  "));
  // Return commits the trimmed comment to the measurement, writes it back into the field and marks
  // the window as changed.
  Q_EMIT comment->returnPressed();
  EXPECT_EQ(ma->RefereComment, QStringLiteral("false start"));
  EXPECT_EQ(comment->text(), QStringLiteral("false start"));
  EXPECT_TRUE(w.anythingChanged());
}

TEST(MemberDetail, SuccessMeasureEnteredByHand) {
  testing_support::TempStation station;
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("Ivan"));
  fixture::addMeasure(a, 130, 40);
  // With a count of 1, adding a success measure raises it to 2 and numbers the new measurement 2.
  a->setMeasureCountProperty(1);
  TfmMemberDetail w(*e, nullptr);
  EditResultScript script;
  w.setEditResultRunner([&](TfmEditResult& d) { return script.run(d); });
  w.AddMember(a, false);
  // The new placeholder row offers Enter Data and Delete but not Ignore, and has a grey C0C0C0
  // background.
  w.addSuccessMeasure();
  ASSERT_EQ(a->lstMeasures.size(), 2u);
  EXPECT_EQ(a->MeasureCountProperty(), 2);
  TMeasure* m = a->lstMeasures.back().get();
  EXPECT_EQ(m->Number, 2);
  ASSERT_EQ(w.rows().size(), 3u);
  TfrmDetail* row = w.rows()[2];
  EXPECT_TRUE(offered(row, "btnEnterData"));
  EXPECT_TRUE(offered(row, "btnDelete"));
  EXPECT_FALSE(offered(row, "chkIgnore"));
  EXPECT_EQ(child<QWidget>(row, "pnlCells")->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));

  // A field that is not a number keeps the dialog open; 140,5 without a
  // frequency stays a placeholder; with 45 Hz it is a result.
  script.entries = {{{"edtResult", QStringLiteral("abc")}},
                    {{"edtResult", QStringLiteral("140,5")}, {"edtFrequency", QStringLiteral("0")}},
                    {{"edtResult", QStringLiteral("140.5")}, {"edtFrequency", QStringLiteral("45")}}};
  // Running the first entry, "abc" is not a number, so readFields returns "Wrong values: SPL" and
  // nothing is stored.
  w.enterData(row);
  EXPECT_EQ(script.messages, QStringList{QStringLiteral("Wrong values: SPL")});
  EXPECT_EQ(m->ResultPower, 0);
  EXPECT_EQ(script.titles.first(), QStringLiteral("Edit Result for Ivan"));
  // Points the script at the second entry: 140,5 with 0 Hz.
  script.next = 1;
  w.enterData(w.rows()[2]);
  // The comma decimal is stored as 140.5, but with no frequency the measurement stays fictive.
  EXPECT_EQ(m->ResultPower, 140.5);
  EXPECT_TRUE(m->Fictive);
  w.enterData(w.rows()[2]);
  // A real frequency turns the placeholder into a result: it is no longer fictive, Enter Data
  // disappears, and the power is shown as "140 dB".
  EXPECT_EQ(m->ResultFrequency, 45);
  EXPECT_FALSE(m->Fictive);
  EXPECT_FALSE(offered(w.rows()[2], "btnEnterData"));
  EXPECT_EQ(w.rows()[2]->PowerValue(), QStringLiteral("140 dB"));
  QApplication::processEvents();  // hidden rows are released
  QApplication::processEvents();
}

TEST(MemberDetail, PairMeasuresAreAddedEnteredAndDeletedTogether) {
  testing_support::TempStation station;
  auto e = fixture::event();
  TMember* a = fixture::addMember(*e, QStringLiteral("A"));
  TMember* b = fixture::addMember(*e, QStringLiteral("B"));
  // Both members have an attempt at standing level 2; B also has an unbracketed measurement, so
  // B's new attempt becomes number 3 and the row reads "2(3)".
  fixture::addMeasure(a, 140, 40, rfNormal, 2);
  fixture::addMeasure(b, 139, 40, rfNormal, 2);
  fixture::addMeasure(b, 120, 40, rfNormal, 0);
  TfmMemberDetail w(*e, nullptr);
  EditResultScript script;
  w.setEditResultRunner([&](TfmEditResult& d) { return script.run(d); });
  w.AddTwoMembers(a, b, 2, false);
  w.addSuccessMeasure();
  ASSERT_EQ(w.rows().size(), 3u);
  TMeasure* ma = a->lstMeasures.back().get();
  TMeasure* mb = b->lstMeasures.back().get();
  EXPECT_EQ(mb->Number, 3);
  EXPECT_EQ(mb->StandingLevel, 2);
  EXPECT_EQ(cellText(w.rows()[2], "lblNumber"), QStringLiteral("2(3)"));
  EXPECT_EQ(a->MeasureCountProperty(), 0);  // bracket attempts are not counted

  // Cancel on the first member ends the entry; then both get their values.
  script.entries = {{}};
  w.enterData(w.rows()[2]);
  EXPECT_EQ(script.titles, QStringList{QStringLiteral("Edit Result for A")});
  // A fresh script clears the recorded titles and the entry counter.
  script = EditResultScript();
  script.entries = {{{"edtResult", QStringLiteral("141")}, {"edtFrequency", QStringLiteral("40")}},
                    {{"edtResult", QStringLiteral("142")}, {"edtFrequency", QStringLiteral("41")}}};
  w.enterData(w.rows()[2]);
  EXPECT_EQ(script.titles, (QStringList{QStringLiteral("Edit Result for A"), QStringLiteral("Edit Result for B")}));
  EXPECT_EQ(ma->ResultPower, 141);
  EXPECT_EQ(mb->ResultPower, 142);
  // A pair row shows both powers side by side.
  EXPECT_EQ(w.rows()[2]->PowerValue(), QStringLiteral("141(dB)  142(dB)"));

  // Deleting takes both attempts and the row; clicking twice does no harm.
  QPointer<TfrmDetail> row = w.rows()[2].data();
  // Clicking Delete and then calling deleteMeasure on the same row checks that a second delete
  // does nothing more.
  child<QPushButton>(row, "btnDelete")->click();
  w.deleteMeasure(row);
  // A keeps only its bracket attempt; B keeps its bracket attempt and its standing-0 measurement.
  EXPECT_EQ(a->lstMeasures.size(), 1u);
  EXPECT_EQ(b->lstMeasures.size(), 2u);
  EXPECT_EQ(w.rows().size(), 2u);
  QApplication::processEvents();
  QApplication::processEvents(QEventLoop::AllEvents);
  // Deferred deletions are flushed so the removed row is really destroyed before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(row.isNull());
  // A flag change after the row is gone reaches no row.
  a->lstMeasures[0]->setManualError(true);
}

TEST(MemberDetail, CorrectionsAreSavedWhenTheWindowCloses) {
  testing_support::TempStation station;
  {
    // The database lives only in this block; reloading after it closes imitates a restart.
    EventDatabase db;
    ASSERT_TRUE(LoadEventDatabase(db)) << db.problem.toStdString();
    TEvent* e = db.AddEvent(fixture::event());
    TMember* a = fixture::addMember(*e, QStringLiteral("Ivan"));
    fixture::addMeasure(a, 140, 40);
    ASSERT_TRUE(SaveDb(db));
    int changed = 0;
    // ShowMemberDetail blocks in a modal loop, so the edits are queued to run once that loop is
    // processing events, and they reach the window through activeModalWidget.
    QTimer::singleShot(0, [] {
      auto* w = qobject_cast<TfmMemberDetail*>(QApplication::activeModalWidget());
      // A failed assertion here returns only from the lambda, not from the test.
      ASSERT_NE(w, nullptr);
      TfrmDetail* r = w->rows()[1];
      child<QCheckBox>(r, "chkIgnore")->click();
      child<QLineEdit>(r, "edtComment")->setText(QStringLiteral("wrong mic"));
      child<QPushButton>(r, "btnComment")->click();
      w->addSuccessMeasure();
      w->accept();
    });
    // Returns after the queued code accepts the window; the callback counts the changes reported.
    ShowMemberDetail(nullptr, db, *e, a, nullptr, [&] { ++changed; });
    EXPECT_GT(changed, 0);
    EXPECT_EQ(a->MeasureCountProperty(), 1);  // recounted: the ignored one no longer counts
  }
  EventDatabase again;  // as after a restart
  ASSERT_TRUE(LoadEventDatabase(again));
  ASSERT_EQ(again.events.size(), 1u);
  const TMember* a = again.events[0]->MemberList[0].get();
  // The original measurement and the hand-added placeholder both survive the reload. The
  // placeholder keeps its fictive and deletable flags.
  ASSERT_EQ(a->lstMeasures.size(), 2u);
  EXPECT_TRUE(a->lstMeasures[0]->ManualError());
  EXPECT_EQ(a->lstMeasures[0]->RefereComment, QStringLiteral("wrong mic"));
  EXPECT_TRUE(a->lstMeasures[1]->Fictive);
  EXPECT_TRUE(a->lstMeasures[1]->CanDeleted);
}

TEST(MemberDetail, EditResultClassFromTheLeagueClass) {
  struct Case {
    TPageMode mode;
    THybridMode hybrid;
    QJsonObject params;
    bool acdc;
    int type;
    int acMode;
  };
  // Only pmACDC classes are AC/DC. The measure type follows the params: 0 for DC alone, 2 for AC
  // type 1, 1 for other AC, and 3 when two channels are allowed. power-ac-mode is read for the
  // hybrid class.
  const Case cases[] = {
      {pmSPL, hmNONE, {}, false, 0, 0},
      {pmACDC, hmNONE, {{"allow-two-channels", 0}, {"pwr-mode-1", 1}}, true, 0, 0},  // DC power
      {pmACDC, hmNONE, {{"allow-two-channels", 0}, {"pwr-type-1", 1}}, true, 2, 0},  // AC with type 1
      {pmACDC, hmNONE, {{"allow-two-channels", 0}}, true, 1, 0},                     // other AC
      {pmACDC, hmNONE, {{"allow-two-channels", 1}, {"pwr-mode-1", 1}}, true, 3, 0},  // DC and AC: efficiency
      {pmSPL, hmSPL_PWR, {{"power-ac-mode", 1}}, false, 0, 1},
  };
  for (const Case& c : cases) {
    TCustomClass cls;
    cls.Mode = c.mode;
    cls.HybridMode = c.hybrid;
    cls.soClassParams = c.params;
    const EditResultClass r = EditResultClassOf(&cls);
    EXPECT_EQ(r.acdc, c.acdc) << int(c.mode);
    EXPECT_EQ(r.measureType, c.type) << int(c.mode);
    EXPECT_EQ(r.hybrid, c.hybrid);
    EXPECT_EQ(r.powerAcMode, c.acMode) << int(c.hybrid);
  }
  // A null class gives a result that is not AC/DC.
  EXPECT_FALSE(EditResultClassOf(nullptr).acdc);
}

// ---------------------------------------------------------------- statistics

TEST(StatisticsWindows, MeasurementCountsListByText) {
  testing_support::TempStation station;
  TfmStatistics w;
  // Three members with 1, 2 and 10 measurements each make up one-third of the 3, shown as 33
  // percent.
  for (int v : {1, 2, 10}) w.AddValue(v);
  w.setTotalCount(3);
  QTableWidget* t = w.table();
  ASSERT_EQ(t->rowCount(), 4);
  EXPECT_EQ(t->horizontalHeaderItem(0)->text(), QStringLiteral("Measure count"));
  EXPECT_EQ(t->horizontalHeaderItem(1)->text(), QStringLiteral("Member count"));
  // Rows after the total are ordered by text, so "10" comes before "2".
  const char* expect[4][3] = {{"Total members count", "3", "100"}, {"1", "1", "33"}, {"10", "1", "33"}, {"2", "1", "33"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t->item(r, c)->text(), QString::fromLatin1(expect[r][c])) << r << c;
  // Checks that the window height stays within 800.
  EXPECT_LE(w.height(), 800);
}

TEST(StatisticsWindows, StandingsPrintThroughATemporaryEvent) {
  testing_support::TempStation station;
  auto e = fixture::event(QStringLiteral("Pro League"), QStringLiteral("Cup"));
  e->Referee = QStringLiteral("Referee R");
  TMember* loser = fixture::addMember(*e, QStringLiteral("Loser"));
  TMember* winner = fixture::addMember(*e, QStringLiteral("Winner"));
  TMember* third = fixture::addMember(*e, QStringLiteral("Third"));
  fixture::addSlot(loser, 1);
  fixture::addSlot(loser, 2);
  fixture::addSlot(winner, 2, true);
  fixture::addSlot(winner, 1, true);
  fixture::addSlot(third, 3);
  std::vector<TMember*> lst = {third, loser, winner};
  TfmStandingStat w;
  w.AddMembers(lst, QStringLiteral("SPL"), e.get());
  // The expected standing order is winner, loser, third, whatever order the list is passed in.
  EXPECT_EQ(w.standMems(), (std::vector<TMember*>{winner, loser, third}));
  EXPECT_EQ(child<QLabel>(&w, "lblPlace1")->text(), QStringLiteral("1"));
  EXPECT_EQ(child<QLabel>(&w, "lblName1")->text(), QStringLiteral("Winner"));

  QStringList messages;
  SetMessageInterceptor([&](MsgKind, const QString& title, const QString& text) {
    messages << title + QStringLiteral(": ") + text;
    return mrOk;
  });
  int calls = 0;
  // The hook checks the temporary event: it copies the league name, caption and referee, holds the
  // three members with the winner first, and receives the last member ticked.
  auto hook = [&](QWidget*, TEvent& temp, const std::vector<TMember*>& members, TMember* last) {
    ++calls;
    EXPECT_EQ(temp.LeagueName, QStringLiteral("Pro League"));
    EXPECT_EQ(temp.Caption, QStringLiteral("Cup"));
    EXPECT_EQ(temp.Referee, QStringLiteral("Referee R"));
    ASSERT_EQ(temp.MemberList.size(), 3u);
    EXPECT_EQ(temp.MemberList[0].get(), winner);
    EXPECT_EQ(members.size(), 3u);
    EXPECT_EQ(last, loser);
  };
  // With nobody ticked, a message is shown and the hook is not called.
  w.printAward(hook);
  EXPECT_EQ(messages, QStringList{QStringLiteral("QUELMAR v2.9.5: Not selected members to print")});
  EXPECT_EQ(calls, 0);
  // Select All ticks all three members.
  child<QCheckBox>(&w, "chkSelectAll")->click();
  EXPECT_TRUE(winner->bMeasChecked && loser->bMeasChecked && third->bMeasChecked);
  // Unticking third, then unticking and reticking loser, makes loser the last member ticked.
  child<QCheckBox>(&w, "chkPrint3")->click();
  child<QCheckBox>(&w, "chkPrint2")->click();
  child<QCheckBox>(&w, "chkPrint2")->click();  // the loser is ticked last
  EXPECT_FALSE(third->bMeasChecked);
  w.printAward(hook);
  EXPECT_EQ(calls, 1);
  // After the temporary event is dropped, the original event still has its three members with
  // their data intact.
  EXPECT_EQ(e->MemberList.size(), 3u);  // the members survive the temporary event
  EXPECT_EQ(winner->sMemCaption, QStringLiteral("Winner"));
  SetMessageInterceptor(nullptr);
}

}  // namespace
