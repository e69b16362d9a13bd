// The member windows driven through their controls on the offscreen
// platform: "Add Member" (cone area, checks, directory, storing).

#include "competition/members/ui/addmember.h"
#include "core/ui/msgbox.h"
#include "eventfixture.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace competition;

namespace {

template <class T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

struct AddMemberForm {
  TFormAddMember form;
  QStringList messages;
  AddMemberForm(const TEvent& e, const QString& editedGuid = QString()) {
    form.setClasses({QStringLiteral("SPL Pro"), QStringLiteral("SPL Street")});
    form.setEvent(&e, editedGuid);
    form.Clear();
    SetMessageInterceptor([this](MsgKind, const QString&, const QString& text) {
      messages << text;
      return mrOk;
    });
  }
  ~AddMemberForm() { SetMessageInterceptor(nullptr); }
  void type(const char* field, const QString& text) { child<QLineEdit>(&form, field)->setText(text); }
  void count(const char* box, const QString& text) {
    QComboBox* c = child<QComboBox>(&form, box);
    c->setEditText(text);
    Q_EMIT c->lineEdit()->editingFinished();
  }
  void chooseClass(int i) { child<QComboBox>(&form, "cbbClass")->setCurrentIndex(i); }
  QString area() { return child<QLineEdit>(&form, "seConeArea")->text(); }
  // Presses the Add button; true when the form closed with OK.
  bool add() {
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
  f.count("cbbSpeak12", QStringLiteral("2"));
  EXPECT_EQ(f.area(), QStringLiteral("226"));
  child<QComboBox>(&f.form, "cbbCaMesType")->setCurrentIndex(1);
  EXPECT_EQ(f.area(), QStringLiteral("1459"));
  f.count("cbbSpeak6", QStringLiteral("x"));  // leaving a non-number puts 0 back
  EXPECT_EQ(child<QComboBox>(&f.form, "cbbSpeak6")->currentText(), QStringLiteral("0"));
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
    child<QComboBox>(&f.form, "cbbSpeak12")->setEditText(QString::fromUtf8(c.count12));
    const bool ok = f.add();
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
  GlobalMemberList().clear();
  AddGlobalMember(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000001}"), QStringLiteral("Ivan Petrov"),
                  QStringLiteral("spl street"), QStringLiteral("A123"), 1);
  AddGlobalMember(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000002}"), QStringLiteral("Olga"),
                  QStringLiteral("Unknown class"), QStringLiteral("B7"), 1);
  auto e = fixture::event();
  AddMemberForm f(*e);
  f.form.show();
  EXPECT_TRUE(f.form.directoryVisible());
  EXPECT_EQ(f.form.directoryTexts(), (QStringList{QStringLiteral("Ivan Petrov (A123)"), QStringLiteral("Olga (B7)")}));
  f.type("eFIO", QStringLiteral("b7"));
  EXPECT_EQ(f.form.directoryTexts(), QStringList{QStringLiteral("Olga (B7)")});
  f.type("eFIO", QStringLiteral("nobody"));
  EXPECT_FALSE(f.form.directoryVisible());
  f.type("eFIO", QStringLiteral("PETR"));
  f.form.pickDirectoryEntry(0);
  EXPECT_EQ(f.form.name(), QStringLiteral("Ivan Petrov"));
  EXPECT_EQ(f.form.carNumber(), QStringLiteral("A123"));
  EXPECT_EQ(f.form.className(), QStringLiteral("SPL Street"));
  EXPECT_EQ(f.form.FGUID, QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000001}"));
  f.type("eFIO", QString());
  f.form.pickDirectoryEntry(1);
  EXPECT_EQ(f.form.className(), QString());  // a class the list does not have: none
  f.form.hide();
  GlobalMemberList().clear();
}

TEST(AddMemberForm, StoringAddsOrEditsTheMember) {
  testing_support::TempStation station;
  GlobalMemberList().clear();
  auto e = fixture::event();
  fixture::addMember(*e, QStringLiteral("First"));
  AddMemberForm f(*e);
  f.type("eMemberOrder", QStringLiteral(" 17 "));
  f.type("eFIO", QStringLiteral(" Olga "));
  f.chooseClass(1);
  f.type("eCarNumber", QStringLiteral(" B7 "));
  f.count("cbbSpeak12", QStringLiteral("2"));
  f.count("cbbSpeak15", QStringLiteral("1,5"));
  ASSERT_TRUE(f.add());
  TMember* m = StoreAddMemberForm(nullptr, f.form, *e, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(e->MemberList.back().get(), m);
  EXPECT_EQ(m->Number, 2);
  EXPECT_EQ(m->sOrder, QStringLiteral("17"));
  EXPECT_EQ(m->sMemCaption, QStringLiteral("Olga"));
  EXPECT_EQ(m->mClassName, QStringLiteral("SPL Street"));
  EXPECT_EQ(m->sMemClass, QStringLiteral("SPL Street"));
  EXPECT_EQ(m->sCarNumber, QStringLiteral("B7"));
  EXPECT_EQ(m->Speakers, (std::array<int, 6>{0, 0, 0, 2, 1, 0}));
  EXPECT_EQ(m->ConeArea, 491);  // 2 x 113.09724 + 1.5 x 176.7144
  EXPECT_EQ(m->cAction, 1);
  EXPECT_EQ(m->sCount, QStringLiteral("0"));
  EXPECT_EQ(m->sSpeakers, QStringLiteral("Area(Imp)=491.00"));
  ASSERT_EQ(GlobalMemberList().size(), 1u);  // a new identity enters the directory
  EXPECT_EQ(GlobalMemberList()[0].gmGUID, m->GUID);

  // Editing switches the whole event to metric.
  AddMemberForm g(*e, m->GUID);
  g.form.fillFrom(*m);
  EXPECT_EQ(child<QLineEdit>(&g.form, "seConeArea")->text(), QStringLiteral("491"));
  child<QComboBox>(&g.form, "cbbCaMesType")->setCurrentIndex(1);
  ASSERT_TRUE(g.add());
  ASSERT_EQ(StoreAddMemberForm(nullptr, g.form, *e, m), m);
  EXPECT_EQ(e->MemberList.size(), 2u);
  EXPECT_EQ(m->ConeArea, 2599);  // (2 x 12" + 1 x 15") x 6.4516: the stored whole counts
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
  for (int answer : {mrNo, mrYes}) {
    AddMemberForm f(*e, a->GUID);
    f.form.fillFrom(*a);
    f.chooseClass(1);
    ASSERT_TRUE(f.add());
    SetMessageInterceptor([answer](MsgKind, const QString&, const QString&) { return answer; });
    TMember* r = StoreAddMemberForm(nullptr, f.form, *e, a);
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

}  // namespace
