/*
 * Turns a member's measurements into the result the member list shows, then orders the event's
 * members. CalcMemberResult either picks one valid measurement (best, last) or combines the last
 * good ones (average, summation), and writes sResultFinal, MaxResult, ExResult and cResultFinal.
 * ShowResults runs it for every member, then the ratings, then the sort. The result sorts read the
 * number back out of the sResultFinal text through MemberResultValue, so they depend on the word
 * layout the two result branches write.
 */
#include "competition/resultmodes.h"

#include "core/format.h"

#include <QCollator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace competition {

// A value outside the four modes falls through the switch and gets an empty string.
QString ResultModeText(TResultMode mode) {
  switch (mode) {
    case rmBest: return QStringLiteral("Show best result");
    case rmLast: return QStringLiteral("Show last result");
    case rmAverage: return QStringLiteral("Show average");
    case rmSummation: return QStringLiteral("Summation");
  }
  return QString();
}

// The array's order matches the enum values 0 to 3, so the index converts directly. The match is
// exact and case sensitive, and *out is left as it was when no name matches.
bool ResultModeFromName(const QString& name, TResultMode* out) {
  static const char* const names[] = {"best", "last", "average", "summation"};
  for (int i = 0; i < 4; ++i) {
    if (name == QLatin1String(names[i])) {
      *out = TResultMode(i);
      return true;
    }
  }
  return false;
}

namespace {

// Best/last: the line the member list shows for one measurement.
QString singleResultText(const TMeasure& m) {
  // Power 97.5 in measurement 3 gives "3. <b>97.50</b> dB". Once the marks are removed, the second
  // blank-separated word is the power, which MemberResultValue reads in best and last mode.
  QString s = QString::number(m.Number) + QStringLiteral(". <b>") + Format("%.2f", {m.ResultPower}) + QStringLiteral("</b> ") +
              m.Edizm;
  // The frequency's bold mark is opened only with a frequency to close it:
  // an open mark would run on into the exports' HTML.
  if (m.ResultFrequency != 0) s += QStringLiteral(" <b>") + Format("%.2f", {m.ResultFrequency}) + QStringLiteral("</b> Hz");
  FormatPwrResult(m.ResultPWRdata, s, true);
  FormatSqlResult(m.ResultSqlData, s, true);
  FormatWindResult(m.ResultSplData, s, true);
  return s;
}

// Any ResultFinal other than normal or breaking gets the out colour.
TColor singleResultColour(const TMeasure& m) {
  if (m.FManualError) return clResultOut;
  if (m.ResultFinal == rfNormal) return clResultGood;
  if (m.ResultFinal == rfBreaking) return clResultBreaking;
  return clResultOut;
}

// The colour stays as the measurement count left it (a manual error shows).
void noResult(TMember& member) {
  member.sResultFinal.clear();
  member.MaxResult = -1;
  member.ExResult.clear();
}

}  // namespace

// Best and last scan the valid measurements in list order. Average and summation instead combine
// the trailing `count` normal ones.
void CalcMemberResult(TMember& member, TResultMode mode, int count) {
  if (mode == rmBest || mode == rmLast) {
    const TMeasure* chosen = nullptr;
    // Only powers above -1 can win, so when every valid power is -1 or lower, best mode finds
    // nothing and the member gets no result.
    double best = -1;
    for (const auto& m : member.lstMeasures) {
      if (!m->IsValid()) continue;
      // Each valid measurement overwrites the choice, so the last valid one in the list wins.
      if (mode == rmLast) {
        chosen = m.get();
      } else if (m->ResultPower > -1 && m->ResultPower > best) {
        // Strictly larger: the first of equal results stays.
        best = m->ResultPower;
        chosen = m.get();
      }
    }
    if (!chosen) {
      noResult(member);
      return;
    }
    member.MaxResult = chosen->ResultPower;
    member.ExResult = chosen->GetExResultStr();
    member.sResultFinal = singleResultText(*chosen);
    member.cResultFinal = singleResultColour(*chosen);
    return;
  }

  // Unlike best and last, stopped-early measurements are left out here as well as invalid ones.
  std::vector<const TMeasure*> good;
  for (const auto& m : member.lstMeasures) {
    if (m->IsValid() && m->ResultFinal == rfNormal) good.push_back(m.get());
  }
  const int limit = std::clamp(count, 0, 10);
  // With count 3 and only 2 good measurements, the member gets no result and the missing colour.
  if (limit > 0 && int(good.size()) < limit) {
    noResult(member);
    member.cResultFinal = clResultMissing;
    return;
  }
  // This is reached only with count 0. The colour is left as it was, not set to the missing
  // colour.
  if (good.empty()) {
    noResult(member);
    return;
  }
  // With 5 good measurements and count 3, first is 2, so indices 2 to 4 are summed and used is 3.
  // Because good is non-empty and limit never exceeds its size, used is never 0.
  const size_t first = limit > 0 ? good.size() - size_t(limit) : 0;
  double sum = 0;
  for (size_t i = first; i < good.size(); ++i) sum += good[i]->ResultPower;
  const size_t used = good.size() - first;
  const double value = mode == rmAverage ? sum / double(used) : sum;
  // The unit comes from the last good measurement; an empty unit falls back to dB.
  const QString unit = good.back()->Edizm.isEmpty() ? QStringLiteral("dB") : good.back()->Edizm;
  member.MaxResult = value;
  member.ExResult.clear();
  // Here the value is the first word, for example "<b>97.50</b> dB", which matches the index
  // MemberResultValue uses outside best and last mode.
  member.sResultFinal = Format("<b>%.2f</b> %s", {value, unit});
  member.cResultFinal = clResultGood;
}

// Results are written first, because the sort reads the sResultFinal texts they leave behind.
void ShowResults(TEvent& event, TResultMode mode, int count, TSortMembers sort) {
  for (auto& m : event.MemberList) CalcMemberResult(*m, mode, count);
  event.ReCalcMembersRate();
  SortMembers(event, sort, mode);
}

namespace {
// A comma becomes a decimal point. A failed parse or a non-finite value yields 0.
double readNumber(QString text) {
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  double v = 0;
  return ParseFloatText(text, &v) && std::isfinite(v) ? v : 0.0;
}
}  // namespace

// "3. <b>97.50</b> dB" becomes the words "3.", "97.50" and "dB", and index 1 gives 97.5. An empty
// text gives no words, and value() then returns an empty string, which reads as 0.
double MemberResultValue(const TMember& member, TResultMode mode) {
  QString t = member.sResultFinal;
  t.remove(QStringLiteral("<b>"));
  t.remove(QStringLiteral("</b>"));
  const QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const int index = (mode == rmBest || mode == rmLast) ? 1 : 0;
  return readNumber(words.value(index));
}

void SortMemberList(std::vector<TMember*>& members, TSortMembers method, TResultMode mode) {
  // smNone is turned into name ascending before the comparator is built.
  if (method == smNone) method = smNameAsc;
  QCollator coll;
  coll.setCaseSensitivity(Qt::CaseInsensitive);
  auto text = [&](const QString& a, const QString& b) { return coll.compare(a, b); };
  auto num = [](double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); };
  auto cmp = [&](const TMember& a, const TMember& b) -> int {
    const int name = text(a.sMemCaption, b.sMemCaption);
    switch (method) {
      case smNone:
      case smNameAsc: return name;
      case smNameDesc: return -name;
      case smCarAsc: {
        const int c = text(a.sCarNumber, b.sCarNumber);
        return c != 0 ? c : name;
      }
      case smCarDesc: {
        const int c = text(a.sCarNumber, b.sCarNumber);
        return c != 0 ? -c : -name;
      }
      case smClassAsc: {
        const int c = text(a.mClassName, b.mClassName);
        if (c != 0) return c;
        // Within one class, b is compared with a, so higher results come first; equal results then
        // fall back to name.
        const int r = num(MemberResultValue(b, mode), MemberResultValue(a, mode));
        return r != 0 ? r : name;
      }
      case smClassDesc: {
        const int c = text(a.mClassName, b.mClassName);
        if (c != 0) return -c;
        // Descending reverses the class order and puts lower results first within a class.
        const int r = num(MemberResultValue(a, mode), MemberResultValue(b, mode));
        return r != 0 ? r : -name;
      }
      case smResAsc: {
        // Despite "Asc", higher results come first here.
        const int r = num(MemberResultValue(b, mode), MemberResultValue(a, mode));
        return r != 0 ? r : name;
      }
      case smResDesc: {
        const int r = num(MemberResultValue(a, mode), MemberResultValue(b, mode));
        return r != 0 ? r : -name;
      }
      case smCountAsc:
      case smCountDesc: {
        // Ties fall back to the name and then the sOrder text, and the whole key is reversed for
        // descending.
        int r = num(a.FMeasureCount, b.FMeasureCount);
        if (r == 0) r = name;
        if (r == 0) r = text(a.sOrder, b.sOrder);
        return method == smCountAsc ? r : -r;
      }
      case smMemberAsc:
      case smMemberDesc: {
        int r = num(readNumber(a.sOrder), readNumber(b.sOrder));
        if (r == 0) r = name;
        return method == smMemberAsc ? r : -r;
      }
      // The number and speaker sorts have no name tie-break, so stable_sort keeps the current
      // order among equal members.
      case smNumberAsc: return num(a.Number, b.Number);
      case smNumberDesc: return num(b.Number, a.Number);
      case smSpeakerAsc: return num(a.SpeakerRate(), b.SpeakerRate());
      case smSpeakerDesc: return num(b.SpeakerRate(), a.SpeakerRate());
    }
    return 0;
  };
  std::stable_sort(members.begin(), members.end(), [&](const TMember* a, const TMember* b) { return cmp(*a, *b) < 0; });
}

// The member pointers are sorted first, and then each owner is moved out of the old list in that
// order. Each pointer appears once, so each owner is moved once.
void SortMembers(TEvent& event, TSortMembers method, TResultMode mode) {
  std::vector<TMember*> order;
  order.reserve(event.MemberList.size());
  for (const auto& m : event.MemberList) order.push_back(m.get());
  SortMemberList(order, method, mode);
  // Move the owners into the new order.
  std::vector<std::unique_ptr<TMember>> sorted;
  sorted.reserve(order.size());
  for (TMember* m : order) {
    for (auto& owner : event.MemberList) {
      if (owner.get() == m) {
        sorted.push_back(std::move(owner));
        break;
      }
    }
  }
  event.MemberList = std::move(sorted);
}

}  // namespace competition
