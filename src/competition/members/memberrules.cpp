/*
 * Holds the widget-free rules behind the member forms: number parsing and the cone-area sum for
 * the add-member form, the duplicate and directory searches, the pairing, texts and controls of
 * member-detail rows, hand-entered results written into a measurement's JSON fields, and the
 * measurement-count and bracket statistics. Helpers in the anonymous namespace read and write
 * single numbers of those JSON fields and format times in the C locale. Functions that change
 * anything change only the measurement, counter or vector passed to them.
 */
#include "competition/members/memberrules.h"

#include "core/format.h"
#include "core/localisation.h"
#include "core/valuestore.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace competition {

namespace {

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Halves round to even: 2.5 shows "2" and 3.5 shows "4".
QString WholeText(double v) { return QString::number(RoundHalfEven(v)); }

// A date-time shown by the station: month names in English whatever the
// user's locale, like the event list.
QString DateTimeText(TDateTime t, const char* pattern) {
  const QDateTime dt = FromDateTime(t);
  // An invalid date-time gives empty text.
  if (!dt.isValid()) return QString();
  return QLocale::c().toString(dt, QString::fromLatin1(pattern));
}

double ReadNumber(const JsonField& field, const QString& key) {
  QJsonObject holder;
  return soReadFloat(JsonObjectOf(field, &holder), key);
}

// Puts one number into a result object, making the object when missing.
void WriteNumber(JsonField& field, const QString& key, double v) {
  // A field that is not an object, such as null or an array, is replaced by a new object holding
  // only this key, and its old content is lost.
  QJsonObject o = field.isObject() ? field.toObject() : QJsonObject();
  o.insert(key, v);
  field = o;
}

}  // namespace

// ---------------------------------------------------------------- add-member form

std::optional<double> ParseCountText(const QString& text) {
  double v = 0;
  // A failed parse, NaN, infinity and negative values are refused; 0 is accepted.
  if (!ParseFloatText(text, &v) || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

long long ConeAreaOfCounts(const std::array<double, 6>& counts, bool metric) {
  double sum = 0;
  // Counts of 0 or below add nothing.
  for (size_t i = 0; i < counts.size(); ++i)
    if (counts[i] > 0) sum += counts[i] * kSpeakerRatingArea[i];
  if (metric) sum *= 6.4516;
  // Rounding happens after the metric factor, so metric and imperial figures are each rounded
  // once.
  return RoundHalfEven(sum);
}

const TMember* FindDoubleMember(const TEvent& event, const QString& editedGuid, const QString& name,
                                const QString& className, const QString& carNumber) {
  const QString n = name.trimmed();
  const QString c = className.trimmed();
  const QString car = carNumber.trimmed();
  for (const auto& m : event.MemberList) {
    // The member being edited is skipped, so it never matches itself.
    if (!editedGuid.isEmpty() && SameText(m->GUID, editedGuid)) continue;
    if (SameText(m->sMemCaption.trimmed(), n) && SameText(m->mClassName.trimmed(), c)) return m.get();
    const QString mcar = m->sCarNumber.trimmed();
    // An empty car number never matches, so a member without one is found only by name and class.
    if (!mcar.isEmpty() && SameText(mcar, car)) return m.get();
  }
  return nullptr;
}

std::vector<int> FilterDirectory(const std::vector<TGlobalMember>& list, const QString& filter) {
  const QString f = filter.trimmed();
  std::vector<int> out;
  for (size_t i = 0; i < list.size(); ++i) {
    // The filter is trimmed once, so a blank filter keeps every index.
    if (f.isEmpty() || list[i].gmFIO.contains(f, Qt::CaseInsensitive) ||
        list[i].gmCarNumber.contains(f, Qt::CaseInsensitive))
      out.push_back(int(i));
  }
  return out;
}

QString DirectoryEntryText(const TGlobalMember& g) { return Format("%s (%s)", {g.gmFIO, g.gmCarNumber}); }

// ---------------------------------------------------------------- member details

std::vector<MeasurePair> DetailMeasures(const TMember* first, const TMember* second, int level) {
  std::vector<MeasurePair> out;
  if (!first) return out;
  if (!second) {
    for (const auto& m : first->lstMeasures)
      if (m->StandingLevel <= 0) out.emplace_back(m.get(), nullptr);
    return out;
  }
  // next only moves forward, so each of the second member's measurements pairs at most once.
  // Example at level 2: A1, A2, A3 against B1 (2), B2 (1), B3 (2) give (A1, B1) and (A2, B3), then
  // A3 finds nothing and filling stops.
  size_t next = 0;  // where the search in the second member's list goes on
  for (const auto& m : first->lstMeasures) {
    if (m->StandingLevel != level) continue;
    TMeasure* partner = nullptr;
    while (next < second->lstMeasures.size()) {
      TMeasure* c = second->lstMeasures[next++].get();
      if (c->StandingLevel == level) {
        partner = c;
        break;
      }
    }
    if (!partner) break;
    out.emplace_back(m.get(), partner);
  }
  return out;
}

QString DetailHeading(const TMember* first, const TMember* second) {
  if (!first) return QString();
  if (!second) return Format("%s, %s", {first->sMemCaption, first->sMemClass});
  return Format("%s, %s - %s", {first->sMemCaption, first->sMemClass, second->sMemCaption});
}

DetailControls DetailControlsOf(const TMeasure& m, bool lockedEvent) {
  DetailControls c;
  // A locked event offers no control at all.
  if (lockedEvent) return c;
  c.comment = true;
  c.enterData = m.Fictive;
  // A deletable measurement gets Delete plus Comment and Enter Data, but never Ignore or Arbitr.
  if (m.CanDeleted) {
    c.remove = true;
    return c;
  }
  // A broken measurement offers only Comment and Enter Data.
  if (m.ResultFinal == rfBreaking) return c;
  c.ignore = true;
  c.arbitr = m.ResultFinal != rfOutOfClass && m.ResultFinal != rfOutOfFreq;
  return c;
}

DetailRowTexts DetailRowOf(const TMeasure& m, const TMeasure* paired) {
  DetailRowTexts r;
  if (paired) {
    r.number = Format("%d(%d)", {m.Number, paired->Number});
    // A pair always shows "(dB)" and "(Hz)", while a single row uses the measurement's own unit.
    r.power = WholeText(m.ResultPower) + QStringLiteral("(dB)  ") + WholeText(paired->ResultPower) + QStringLiteral("(dB)");
    r.frequency = WholeText(m.ResultFrequency) + QStringLiteral("(Hz)  ") + WholeText(paired->ResultFrequency) +
                  QStringLiteral("(Hz)");
  } else {
    r.number = QString::number(m.Number);
    r.power = WholeText(m.ResultPower) + QLatin1Char(' ') + m.Edizm;
    // A frequency of exactly 0 shows as "---".
    r.frequency = m.ResultFrequency == 0 ? QStringLiteral("---") : WholeText(m.ResultFrequency) + QStringLiteral(" Hz");
  }
  if (m.CommonAttr.isArray()) {
    for (const QJsonValue& v : m.CommonAttr.toArray()) r.bottom << v.toVariant().toString();
  }
  QString ex = m.GetExResultStr();
  if (paired) ex += QStringLiteral("   ") + paired->GetExResultStr();
  if (m.ResultAdditData.isObject()) FormatAcdcResult(m.ResultAdditData, ex);
  // The secondary line is added only when it holds more than spaces.
  if (!ex.trimmed().isEmpty()) r.bottom << ex;
  const int t = std::max(0, m.ResultMeasureTime);
  // A negative time counts as 0; 125 seconds shows "02:05".
  r.measureTime = Format("%.2d:%.2d", {t / 60, t % 60});
  r.finish = DateTimeText(m.DatetimeOfMeasure, "hh:mm:ss");
  const QDateTime end = FromDateTime(m.DatetimeOfMeasure);
  // The start is the finish minus the measured time: a finish at 10:02:05 with 125 seconds gives
  // 10:00:00. An invalid date leaves start empty.
  if (end.isValid()) r.start = QLocale::c().toString(end.addSecs(-m.ResultMeasureTime), QStringLiteral("hh:mm:ss"));
  r.date = DateTimeText(m.DatetimeOfMeasure, "dd-MMM-yyyy");
  r.color = m.GetActualColor();
  r.comment = m.RefereComment;
  return r;
}

QString AcdcUnitOfType(int type) {
  if (type == 0 || type == 2) return QStringLiteral("W");
  if (type == 1) return QStringLiteral("VA");
  return QStringLiteral("%");
}

std::unique_ptr<TMeasure> MakeSuccessMeasure(const TMember& member, int level, const QString& unit, TDateTime now) {
  auto m = std::make_unique<TMeasure>();
  int largest = 0;
  // The new number is one above the largest, or 1 for a member without measurements; gaps left by
  // deletions are not reused.
  for (const auto& x : member.lstMeasures) largest = std::max(largest, x->Number);
  m->Number = largest + 1;
  m->ResultPower = 0;
  m->ResultFrequency = 0;
  m->ResultFinal = rfNormal;
  m->ResultMeasureTime = 0;
  m->Fictive = true;
  m->CanDeleted = true;
  m->StandingLevel = level;
  m->DatetimeOfMeasure = now;
  // An empty unit keeps the measurement's default Edizm.
  if (!unit.isEmpty()) m->Edizm = unit;
  m->Log << Format("[%s] STOP", {DateTimeText(now, "dd-MM-yy hh:mm")});
  return m;
}

EditResultLayout EditResultLayoutOf(const EditResultClass& c) {
  EditResultLayout l;
  l.resultCaption = c.acdc ? QStringLiteral("PWR") : QStringLiteral("SPL");
  // The frequency field is hidden only for AC/DC classes of measurement type 0 or 3.
  l.frequency = !(c.acdc && (c.measureType == 0 || c.measureType == 3));
  l.power = c.hybrid == hmSPL_PWR || c.hybrid == hmRTA_PWR || c.hybrid == hmSQL_PWR;
  // Any non-zero power-ac-mode selects PWR_Power, and reading and writing both use this key.
  l.powerKey = c.powerAcMode != 0 ? QStringLiteral("PWR_Power") : QStringLiteral("PWR_VA");
  l.sql = c.hybrid == hmSPL_SQL;
  l.wind = c.hybrid == hmWIND_SPL;
  return l;
}

EditResultValues EditResultValuesOf(const TMeasure& m, const EditResultLayout& layout) {
  EditResultValues v;
  v.result = m.ResultPower;
  v.frequency = m.ResultFrequency;
  v.volts = ReadNumber(m.ResultPWRdata, QStringLiteral("PWR_Volt"));
  v.ampers = ReadNumber(m.ResultPWRdata, QStringLiteral("PWR_Amper"));
  v.power = ReadNumber(m.ResultPWRdata, layout.powerKey);
  v.sql = ReadNumber(m.ResultSqlData, QStringLiteral("SQL_LongAvg"));
  v.wind = ReadNumber(m.ResultSplData, QStringLiteral("SPL_Wind"));
  return v;
}

void ApplyEditResult(TMeasure& m, const EditResultLayout& layout, const EditResultValues& v) {
  m.ResultPower = v.result;
  // A hidden frequency is not the user's to change: keep what is stored.
  if (layout.frequency) m.ResultFrequency = v.frequency;
  // The fictive flag is only ever cleared here, never set. Result 95 with frequency 0 stays
  // fictive while the frequency is shown, and stops being fictive when it is hidden.
  if (m.Fictive && v.result != 0 && (!layout.frequency || v.frequency != 0)) m.Fictive = false;
  if (layout.power) {
    WriteNumber(m.ResultPWRdata, QStringLiteral("PWR_Volt"), v.volts);
    WriteNumber(m.ResultPWRdata, QStringLiteral("PWR_Amper"), v.ampers);
    WriteNumber(m.ResultPWRdata, layout.powerKey, v.power);
  }
  if (layout.sql) WriteNumber(m.ResultSqlData, QStringLiteral("SQL_LongAvg"), v.sql);
  // The wind SPL comes from its own field: a value the dialog did not show
  // must never overwrite what was measured.
  if (layout.wind) WriteNumber(m.ResultSplData, QStringLiteral("SPL_Wind"), v.wind);
}

// ---------------------------------------------------------------- statistics

void StatisticsCounter::AddValue(int v) {
  // A linear search, so values stay in first-seen order until Rows sorts them.
  for (auto& c : aCounters_) {
    if (c.first == v) {
      ++c.second;
      return;
    }
  }
  aCounters_.emplace_back(v, 1);
}

std::vector<std::array<QString, 3>> StatisticsCounter::Rows(int total) const {
  std::vector<std::array<QString, 3>> rows;
  if (total <= 0) return rows;
  rows.push_back({CatalogueText(QStringLiteral("CSTR_TOTAL_MEMBERS_COUNT")), QString::number(total), QStringLiteral("100")});
  std::vector<std::array<QString, 3>> values;
  for (const auto& c : aCounters_)
    values.push_back({QString::number(c.first), QString::number(c.second), QString::number(qint64(c.second) * 100 / total)});
  // The sort is by text, so "10" comes before "9".
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  rows.insert(rows.end(), values.begin(), values.end());
  return rows;
}

int StandingDepth(const TMember& m) {
  int depth = int(m.SandList.size());
  // A loser-bracket entry at levPos 104 counts as depth 4, which beats three bracket slots.
  for (const auto& e : m.ElimList) depth = std::max(depth, e->levPos - 100);
  return depth;
}

void SortStandingMembers(std::vector<TMember*>& members) {
  auto lastWinner = [](const TMember* m) { return !m->SandList.empty() && m->SandList.back()->isWinner; };
  std::stable_sort(members.begin(), members.end(), [&](const TMember* a, const TMember* b) {
    const int da = StandingDepth(*a);
    const int db = StandingDepth(*b);
    if (da != db) return da > db;
    // Members equal on both counts keep their input order, because the sort is stable.
    return lastWinner(a) && !lastWinner(b);
  });
}

}  // namespace competition
