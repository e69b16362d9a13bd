/*
 * Builds an event in memory and hangs members, measurements and bracket slots on it, each numbered
 * by its 1-based place in its owner's list. event() makes the root with a fixed league, caption
 * and creation date. addMember() goes through TEvent::AddMember, while addMeasure() and addSlot()
 * append to a member's own lists directly. A member therefore has to come from addMember() on the
 * same event before measures or slots are added to it. The returned raw pointers stay owned by the
 * event or the member.
 */
#pragma once
// Small events built by hand for the result, export, import and bracket
// tests: every field set here, nothing computed by the code under test.

#include "competition/model.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace fixture {

inline competition::TMeasure* addMeasure(competition::TMember* m, double power, double freq = 0,
                                         TResultFinal final = rfNormal, int level = 0) {
  auto ms = std::make_unique<competition::TMeasure>();
  ms->ResultPower = power;
  ms->ResultFrequency = freq;
  ms->ResultFinal = final;
  ms->StandingLevel = level;
  m->lstMeasures.push_back(std::move(ms));
  // Numbered after push_back, so the count includes the new measure: the first gets 1, the third
  // gets 3.
  m->lstMeasures.back()->Number = int(m->lstMeasures.size());
  return m->lstMeasures.back().get();
}

inline competition::TMember* addMember(competition::TEvent& e, const QString& name, const QString& cls = QStringLiteral("SPL"),
                                       const QString& car = QString()) {
  auto m = std::make_unique<competition::TMember>();
  m->sMemCaption = name;
  m->mClassName = cls;
  m->sMemClass = cls;
  m->sCarNumber = car;
  m->cAction = 1;
  competition::TMember* p = e.AddMember(std::move(m));
  // Number reads MemberList's size after AddMember, so the fourth member added gets 4.
  p->Number = int(e.MemberList.size());
  return p;
}

inline void addSlot(competition::TMember* m, int pos, bool winner = false) {
  m->SandList.push_back(std::make_unique<competition::TSand>(pos));
  m->SandList.back()->isWinner = winner;
}

// 5 March 2024, 14:07 local time (days since 30 December 1899).
constexpr double kMarch5 = 45356.0 + (14 * 60 + 7) / 1440.0;

inline std::unique_ptr<competition::TEvent> event(const QString& league = QStringLiteral("Pro League"),
                                                  const QString& caption = QStringLiteral("Cup")) {
  auto e = std::make_unique<competition::TEvent>();
  e->LeagueName = league;
  e->Caption = caption;
  e->CreateDate = kMarch5;
  return e;
}

}  // namespace fixture
