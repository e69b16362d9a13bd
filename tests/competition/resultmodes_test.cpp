// Result modes of the member list, ratings and the name order.

#include "competition/resultmodes.h"
#include "eventfixture.h"

#include <gtest/gtest.h>

using namespace competition;
using namespace fixture;

TEST(ResultModes, BestAndLastPickOneValidMeasurement) {
  auto e = event();
  TMember* a = addMember(*e, "a");
  addMeasure(a, 120.0, 40.0);
  addMeasure(a, 125.5, 0.0);
  addMeasure(a, 125.5, 50.0);                            // equal best: the earlier one stays
  addMeasure(a, 130.0)->SetMError(true);                 // not valid
  addMeasure(a, 131.0)->SetAError(true);                 // not valid
  addMeasure(a, 140.0, 0, rfNormal, 1);                  // a bracket measurement
  addMeasure(a, 99.0, 0, rfOutOfClass);

  // rmBest picks the highest measurement that has no manual or arbitration error, passing over the
  // bracket one at 140. The leading number is its 1-based position among all of a's measurements,
  // so 125.5 shows as 2. Hz is left out because that measurement's frequency is 0.
  CalcMemberResult(*a, rmBest, 0);
  EXPECT_EQ(a->sResultFinal, QStringLiteral("2. <b>125.50</b> dB"));
  EXPECT_DOUBLE_EQ(a->MaxResult, 125.5);
  EXPECT_EQ(a->cResultFinal, clResultGood);
  EXPECT_DOUBLE_EQ(MemberResultValue(*a, rmBest), 125.5);

  // rmLast takes the seventh measurement even though it is out of class. That status sets the
  // clResultOut colour instead of the good one.
  CalcMemberResult(*a, rmLast, 0);
  EXPECT_EQ(a->sResultFinal, QStringLiteral("7. <b>99.00</b> dB"));
  EXPECT_EQ(a->cResultFinal, clResultOut);

  TMember* b = addMember(*e, "b");
  // A non-zero frequency adds the Hz part. SQL_LongAvg in the measurement's SQL data adds a third
  // value to the text and fills ExResult.
  addMeasure(b, 120.0, 41.5)->ResultSqlData = QJsonObject{{"SQL_LongAvg", 101.25}};
  CalcMemberResult(*b, rmLast, 0);
  EXPECT_EQ(b->sResultFinal, QStringLiteral("1. <b>120.00</b> dB <b>41.50</b> Hz <b>101.25</b> dB"));
  EXPECT_EQ(b->ExResult, QStringLiteral("SQL:  101.25 dB"));
}

TEST(ResultModes, OnlyAManualErrorGivesNoResultAndNoRating) {
  auto e = event();
  TMember* a = addMember(*e, "a");
  addMeasure(a, 120.0)->SetMError(true);
  TMember* b = addMember(*e, "b");
  addMeasure(b, 110.0);
  // ShowResults calculates and rates every member. a has no valid measurement, so it gets rating
  // -1. b, the only member with a result, is rated 1.
  ShowResults(*e, rmBest, 0);
  EXPECT_TRUE(a->sResultFinal.isEmpty());
  EXPECT_EQ(a->MaxResult, -1);
  EXPECT_EQ(a->Rating(), -1);
  EXPECT_EQ(b->Rating(), 1);
}

TEST(ResultModes, AverageAndSummationUseTheLastGoodMeasurements) {
  auto e = event();
  TMember* a = addMember(*e, "a");
  addMeasure(a, 100.0);
  addMeasure(a, 110.0);
  CalcMemberResult(*a, rmAverage, 3);  // two good of three wanted
  // Too few good measurements leave the text empty, MaxResult at -1 and the missing colour.
  EXPECT_TRUE(a->sResultFinal.isEmpty());
  EXPECT_EQ(a->MaxResult, -1);
  EXPECT_EQ(a->cResultFinal, clResultMissing);

  addMeasure(a, 150.0, 0, rfBreaking);  // stopped early: not good
  addMeasure(a, 120.0)->Edizm = QStringLiteral("dBA");
  // The early-stopped 150 is skipped, so the last three good ones are 100, 110 and 120, with mean
  // 110. With 2 wanted it is 115, from 110 and 120. The unit shown is the dBA set on the latest
  // measurement.
  CalcMemberResult(*a, rmAverage, 3);
  EXPECT_EQ(a->sResultFinal, QStringLiteral("<b>110.00</b> dBA"));
  EXPECT_EQ(a->cResultFinal, clResultGood);
  CalcMemberResult(*a, rmAverage, 2);
  EXPECT_EQ(a->sResultFinal, QStringLiteral("<b>115.00</b> dBA"));
  // With a count of 0, summation adds the three good ones: 100 + 110 + 120 = 330. The stopped 150
  // stays out.
  CalcMemberResult(*a, rmSummation, 0);
  EXPECT_EQ(a->sResultFinal, QStringLiteral("<b>330.00</b> dBA"));
  EXPECT_DOUBLE_EQ(MemberResultValue(*a, rmSummation), 330.0);
}

TEST(ResultModes, SortOrders) {
  auto e = event();
  addMember(*e, "bob")->sOrder = "10";
  addMember(*e, "Alice")->sOrder = "2";
  addMember(*e, "alan")->sOrder = "2";
  addMeasure(e->MemberList[0].get(), 101);
  addMeasure(e->MemberList[1].get(), 99);
  addMeasure(e->MemberList[2].get(), 101);
  // Name order ignores case, so alan comes before Alice.
  ShowResults(*e, rmBest, 0, smNameAsc);
  auto names = [&] {
    QStringList n;
    for (const auto& m : e->MemberList) n << m->sMemCaption;
    return n.join(',');
  };
  EXPECT_EQ(names(), "alan,Alice,bob");
  // smResAsc puts the higher best result first: both 101s come before Alice's 99, with alan still
  // ahead of bob.
  SortMembers(*e, smResAsc, rmBest);
  EXPECT_EQ(names(), "alan,bob,Alice");
  SortMembers(*e, smMemberAsc, rmBest);  // "2" before "10", ties by name
  EXPECT_EQ(names(), "alan,Alice,bob");
  // Descending reverses both the order numbers and the name tie-break.
  SortMembers(*e, smMemberDesc, rmBest);
  EXPECT_EQ(names(), "bob,Alice,alan");
}
