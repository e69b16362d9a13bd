/*
 * Implements the competition data model. Dates are stored as day counts from 1899-12-30,
 * measurements carry error flags and result texts, members carry speaker area, rating and measure
 * count, events provide class lookup, bracket placing and ranking, and a process-wide member
 * directory is kept. Flag setters notify the single MeasureNotifier so that open views follow a
 * change. Members and measures are owned by unique_ptr in their lists, and lookups hand out raw
 * pointers. The result-text helpers append formatted parts to an existing string, reading each
 * JSON key with 0.0 as the default.
 */
#include "competition/model.h"

#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/valuestore.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace competition {

// ---------------------------------------------------------------- helpers

namespace {
const QDateTime& epoch() {
  // Day zero, in local time; every stored date counts days from this date.
  static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
  return e;
}
constexpr double kMsPerDay = 86400000.0;

QString openTag(bool bold) { return bold ? QStringLiteral("<b>") : QString(); }
QString closeTag(bool bold) { return bold ? QStringLiteral("</b>") : QString(); }

double readFloat(const QJsonObject& o, const QString& key) { return soReadFloat(&o, key, 0.0); }
}  // namespace

TDateTime DateTimeNow() { return ToDateTime(QDateTime::currentDateTime()); }

TDateTime ToDateTime(const QDateTime& dt) {
  // Whole days by the calendar, the time of day from the wall clock, so that
  // a daylight-saving change does not shift stored dates.
  const qint64 days = epoch().date().daysTo(dt.date());
  // Example: 2 Jan 1900 at 06:00 is 3 days after the epoch plus 21600000/86400000 = 0.25, giving
  // 3.25.
  const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
  return double(days) + frac;
}

QDateTime FromDateTime(TDateTime t) {
  // Values that are not finite, or more than 3e6 days away, give an invalid QDateTime.
  if (!std::isfinite(t) || std::fabs(t) > 3.0e6) return QDateTime();
  double days = std::floor(t);
  double frac = t - days;
  // Delphi stores times before the epoch as negative days with a positive fraction.
  if (t < 0) {
    // Example: t = -1.25 gives days = -1 and frac = 0.25, which is 29 Dec 1899 at 06:00.
    days = std::ceil(t);
    frac = days - t;
  }
  qint64 ms = qint64(std::llround(frac * kMsPerDay));
  // Rounding can reach a whole day, e.g. a fraction of 0.9999999999. The time then wraps to
  // midnight and the day moves one further away from the epoch.
  if (ms >= qint64(kMsPerDay)) {
    ms -= qint64(kMsPerDay);
    days += t < 0 ? -1 : 1;
  }
  const QDate d = epoch().date().addDays(qint64(days));
  return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::LocalTime);
}

// Upper-case, with braces, so GUIDs made here compare equal as text.
QString NewGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

const QJsonObject* JsonObjectOf(const JsonField& v, QJsonObject* holder) {
  // A value that is not an object returns null, and every caller then appends nothing.
  if (!v.isObject()) return nullptr;
  // An empty object is still an object: "{}" power data reads as 0 V 0 A.
  *holder = v.toObject();
  return holder;
}

// The rating table and the display table differ only in the last decimals. SpeakerRate uses the
// first and SetSpeakers the second, indexed by speaker slot.
const std::array<double, 6> kSpeakerRatingArea = {28.2743, 50.26544, 78.53975, 113.09724, 176.7144, 254.4688};
const std::array<double, 6> kSpeakerDisplayArea = {28.2743, 50.2654, 78.5397, 113.0972, 176.7144, 254.4688};

// ---------------------------------------------------------------- TMeasure

TMeasure::TMeasure() : GUID(NewGuid()) {}

void TMeasure::setManualError(bool b) {
  FManualError = b;
  // The signal is emitted after the field is set, so a slot reads the new value. It is emitted
  // even when the value did not change.
  Q_EMIT MeasureNotifier::instance().errorFlagChanged(this, MeasureNotifier::ManualErrorFlag, b);
}

void TMeasure::setArbitrError(bool b) {
  FArbitrError = b;
  Q_EMIT MeasureNotifier::instance().errorFlagChanged(this, MeasureNotifier::ArbitrErrorFlag, b);
}

TColor TMeasure::GetActualColor() const {
  // Precedence: a fictive measure is grey first; a manual error wins over an arbiter error. For
  // example, a measure with both flags gets clMeasureManual.
  if (Fictive) return clMeasureGrey;
  if (FManualError) return clMeasureManual;
  if (FArbitrError) return clMeasureGrey;
  if (ResultFinal == rfNormal) return clMeasureNormal;
  if (ResultFinal == rfBreaking) return clMeasureBreaking;
  return clMeasureOther;
}

QString TMeasure::GetResultStrForStanding() const {
  // Example: Number 3, power 145.678 and frequency 41.2 give "3. <b>145.68</b> dB <b>41.20</b>
  // Hz", followed by the extra results in bold.
  QString s = QString::number(Number) + QStringLiteral(". <b>") + Format("%.2f", {ResultPower}) +
              QStringLiteral("</b> dB ") + QStringLiteral("<b>") + Format("%.2f", {ResultFrequency}) +
              QStringLiteral("</b> Hz");
  AppendExResults(s, true);
  return s;
}

void TMeasure::AppendExResults(QString& text, bool bold) const {
  QJsonObject holder;
  // VA is preferred over W, and neither is appended when both are absent. SQL and wind follow
  // whenever their data is an object.
  if (const QJsonObject* pwr = JsonObjectOf(ResultPWRdata, &holder)) {
    if (pwr->contains(QStringLiteral("PWR_VA"))) {
      text = Format("%s %s%.2f%s VA", {text, openTag(bold), readFloat(*pwr, QStringLiteral("PWR_VA")), closeTag(bold)});
    } else if (pwr->contains(QStringLiteral("PWR_Power"))) {
      text = Format("%s %s%.2f%s W", {text, openTag(bold), readFloat(*pwr, QStringLiteral("PWR_Power")), closeTag(bold)});
    }
  }
  FormatSqlResult(ResultSqlData, text, bold);
  FormatWindResult(ResultSplData, text, bold);
}

QString TMeasure::GetExResultStr() const {
  // Only the first non-empty group is returned, in the order PWR, then SQL, then SPL.
  QString s;
  FormatPwrResult(ResultPWRdata, s, false);
  if (!s.isEmpty()) return QStringLiteral("PWR: ") + s;
  FormatSqlResult(ResultSqlData, s, false);
  if (!s.isEmpty()) return QStringLiteral("SQL: ") + s;
  FormatWindResult(ResultSplData, s, false);
  if (!s.isEmpty()) return QStringLiteral("SPL: ") + s;
  return QString();
}

// ---------------------------------------------------------------- result texts

void FormatPwrResult(const JsonField& obj, QString& text, bool bold) {
  QJsonObject holder;
  const QJsonObject* o = JsonObjectOf(obj, &holder);
  if (!o) return;
  // Volts and amps are always written for an object, even without their keys, so "{}" gives " 0.00
  // V 0.00 A".
  text = Format("%s %s%.2f%s V", {text, openTag(bold), readFloat(*o, QStringLiteral("PWR_Volt")), closeTag(bold)});
  text = Format("%s %s%.2f%s A", {text, openTag(bold), readFloat(*o, QStringLiteral("PWR_Amper")), closeTag(bold)});
  if (o->contains(QStringLiteral("PWR_VA"))) {
    text = Format("%s %s%.2f%s VA", {text, openTag(bold), readFloat(*o, QStringLiteral("PWR_VA")), closeTag(bold)});
  } else if (o->contains(QStringLiteral("PWR_Power"))) {
    text = Format("%s %s%.2f%s W", {text, openTag(bold), readFloat(*o, QStringLiteral("PWR_Power")), closeTag(bold)});
  }
}

void FormatSqlResult(const JsonField& obj, QString& text, bool bold) {
  QJsonObject holder;
  const QJsonObject* o = JsonObjectOf(obj, &holder);
  if (!o) return;
  text = Format("%s %s%.2f%s dB", {text, openTag(bold), readFloat(*o, QStringLiteral("SQL_LongAvg")), closeTag(bold)});
}

void FormatWindResult(const JsonField& obj, QString& text, bool bold) {
  QJsonObject holder;
  const QJsonObject* o = JsonObjectOf(obj, &holder);
  if (!o) return;
  text = Format("%s %s%.2f%s dB", {text, openTag(bold), readFloat(*o, QStringLiteral("SPL_Wind")), closeTag(bold)});
}

void FormatAcdcChannel(const JsonField& obj, QString& text, int mode, const QString& suffix) {
  QJsonObject holder;
  const QJsonObject* o = JsonObjectOf(obj, &holder);
  if (!o) return;
  // The suffix selects the channel, e.g. suffix "1" reads "dc-w1".
  auto v = [&](const char* base) { return readFloat(*o, QString::fromLatin1(base) + suffix); };
  // Mode 2 prints the DC values; any other mode prints the AC set.
  if (mode == 2) {
    text = Format("%s PWR(DC): %.0fW , %.1fV , %.1fA   ", {text, v("dc-w"), v("dc-v"), v("dc-a")});
  } else {
    text = Format("%s PWR(AC): %.0fW , %.0fVA , %.2f , %.2fV , %.2fA , %.2fOhm , %.1fHz , %.1f%%   ",
                  {text, v("ac-w"), v("ac-va"), v("ac-powk"), v("ac-v"), v("ac-a"), v("ac-ohm"), v("ac-hz"), v("ac-thd")});
  }
}

void FormatAcdcResult(const JsonField& obj, QString& text) {
  QJsonObject holder;
  const QJsonObject* o = JsonObjectOf(obj, &holder);
  if (!o) return;
  const long long channels = soReadInt(o, QStringLiteral("Channels"), 0);
  const long long mode1 = soReadInt(o, QStringLiteral("Mode1"), 0);
  const long long mode2 = soReadInt(o, QStringLiteral("Mode2"), 0);
  // Channel 1 is printed when Channels and Mode1 are both non-zero; channel 2 only when Channels
  // is exactly 2 and Mode2 is non-zero.
  if (channels != 0 && mode1 != 0) FormatAcdcChannel(obj, text, int(mode1), QStringLiteral("1"));
  if (channels == 2 && mode2 != 0) FormatAcdcChannel(obj, text, int(mode2), QStringLiteral("2"));
}

// ---------------------------------------------------------------- TMember

TMember::TMember() {
  try {
    GUID = NewGuid();
  } catch (const std::exception& e) {
    // If GUID creation throws, the exception is logged and the member keeps its default GUID.
    LogFormat("TMember.Create except: %s", {QString::fromLocal8Bit(e.what())});
  }
}

void TMember::SetSpeakers() {
  // Calc type 1 labels the area "Area(M)", any other type "Area(Imp)".
  const QString prefix = ConeAreaCalcType == 1 ? QStringLiteral("Area(M)=") : QStringLiteral("Area(Imp)=");
  double value = 0;
  // A positive ConeArea is shown as it is, without the 6.4516 factor.
  if (ConeArea > 0) {
    value = ConeArea;
  } else {
    bool any = false;
    for (size_t i = 0; i < Speakers.size(); ++i) {
      if (Speakers[i] > 0) {
        any = true;
        // Example: two speakers in slot 1 give 2*50.2654 = 100.5308, shown as "Area(Imp)=100.53".
        // With calc type 1 it becomes 100.5308*6.4516, shown as "Area(M)=648.58".
        value += Speakers[i] * kSpeakerDisplayArea[i];
      }
    }
    // With no speakers and no cone area, the text is emptied.
    if (!any) {
      sSpeakers.clear();
      return;
    }
    if (ConeAreaCalcType == 1) value *= 6.4516;
  }
  sSpeakers = Format("%s%.2f", {prefix, value});
}

int TMember::SpeakerRate() const {
  // A positive ConeArea is returned directly and skips the table.
  if (ConeArea > 0) return ConeArea;
  double sum = 0;
  for (size_t i = 0; i < Speakers.size(); ++i) {
    if (Speakers[i] > 0) sum += Speakers[i] * kSpeakerRatingArea[i];
  }
  if (ConeAreaCalcType == 1) sum *= 6.4516;
  // Rounded half to even, then clamped to the int range before narrowing.
  const long long r = RoundHalfEven(sum);
  return int(std::clamp<long long>(r, INT32_MIN, INT32_MAX));
}

TMeasure* TMember::GetMesByStand(int pos) const {
  for (const auto& m : lstMeasures) {
    // The first measure at that standing level wins; nullptr means there is none.
    if (m->StandingLevel == pos) return m.get();
  }
  return nullptr;
}

void TMember::setRating(int r) {
  FRating = r;
  // A rating of zero or less shows as empty text.
  sRate = r > 0 ? QString::number(r) : QString();
}

void TMember::setMeasureCountProperty(int n) {
  FMeasureCount = n;
  sCount = QString::number(n);
}

TMeasure* TMember::AddMeasure(std::unique_ptr<TMeasure> m) {
  lstMeasures.push_back(std::move(m));
  // Number is the 1-based position in the list at the time of adding.
  lstMeasures.back()->Number = int(lstMeasures.size());
  return lstMeasures.back().get();
}

// ---------------------------------------------------------------- TEvent

TEvent::TEvent() : GUID(NewGuid()), CreateDate(DateTimeNow()), Caption(CatalogueText(QStringLiteral("CSTR_EVENT_CAPTION"))) {}

TMember* TEvent::AddMember(std::unique_ptr<TMember> m) {
  MemberList.push_back(std::move(m));
  return MemberList.back().get();
}

std::vector<TMember*> TEvent::GetMembersByClass(const QString& className) const {
  std::vector<TMember*> out;
  for (const auto& m : MemberList) {
    // Foreign members are skipped; class names match ignoring case.
    if (!m->Foreign && m->mClassName.compare(className, Qt::CaseInsensitive) == 0) out.push_back(m.get());
  }
  return out;
}

int TEvent::GetMemberStandRate(const TMember* mem) const {
  if (!mem) return -1;
  const std::vector<TMember*> members = GetMembersByClass(mem->mClassName);
  size_t a = 0;
  // `a` is the most bracket rounds any member of the class reached.
  for (const TMember* m : members) a = std::max(a, m->SandList.size());
  if (a == 0) return -1;
  bool decided = false;
  for (const TMember* m : members) {
    if (m->SandList.size() == a && m->SandList[a - 1]->isWinner) decided = true;
  }
  // No placing exists until a member with `a` rounds has won its last round.
  if (!decided) return -1;
  const size_t n = mem->SandList.size();
  // Members knocked out earlier rank by rounds missed: with a = 3, a member with 1 round gets
  // 3-1+3 = 5.
  if (n != a) return int(a) - int(n) + 3;
  const TSand* last = mem->SandList.back().get();
  const int pairBase = 2 * ((last->Pos - 1) / 2);
  // In the last round, Pos 1 or 2 gives base 0 (winner 1, loser 2), and Pos 3 or 4 gives base 2
  // (winner 3, loser 4).
  return last->isWinner ? pairBase + 1 : pairBase + 2;
}

void TEvent::PrepareMeasures(TMember* member) {
  if (!member) return;
  // The count is reset first, so a member without measures ends at 0.
  member->setMeasureCountProperty(0);
  int count = 0;
  for (const auto& m : member->lstMeasures) {
    // Only measures outside the bracket (level 0 or below) count, and only when they are not
    // breaking and carry no error flag.
    if (m->ResultFinal != rfBreaking && !m->FArbitrError && !m->FManualError && m->StandingLevel <= 0) ++count;
    if (m->StandingLevel <= 0) {
      // The last such measure that sets a colour decides it. A manual error counts as breaking
      // even when the result is normal, and other result kinds leave the colour unchanged.
      if (m->FManualError) {
        member->cResultFinal = clResultBreaking;
      } else if (m->ResultFinal == rfNormal) {
        member->cResultFinal = clResultGood;
      } else if (m->ResultFinal == rfBreaking) {
        member->cResultFinal = clResultBreaking;
      }
    }
  }
  member->setMeasureCountProperty(count);
}

void TEvent::ReCalcMembersRate() {
  for (auto& m : MemberList) m->FRateAssigned = false;

  // Sort larger results first. Results are compared in hundredths, rounded
  // halves to even, so that results differing in the third decimal rank
  // equal. Comparing the rounded keys (rather than the rounded difference of
  // each pair) keeps the order a strict weak ordering; equal results keep
  // their list order. A result that is not a number goes last.
  auto key = [](double v) { return std::nearbyint(v * 100.0); };
  std::stable_sort(MemberList.begin(), MemberList.end(), [&](const auto& a, const auto& b) {
    const bool an = std::isnan(a->MaxResult);
    const bool bn = std::isnan(b->MaxResult);
    // One NaN sorts after a number; two NaNs compare equal and keep their order.
    if (an || bn) return !an && bn;
    // Example: 10.004 and 10.001 both key to 1000, so they rank equal and keep their list order.
    return key(a->MaxResult) > key(b->MaxResult);
  });

  // Ratings per class in result order; members without a result get -1 and
  // take no number.
  QHash<QString, int> next;
  for (auto& m : MemberList) {
    const QString cls = m->mClassName.toCaseFolded();
    // A class seen for the first time is inserted with 0, which is turned into 1 below; case
    // folding makes "Pro" and "PRO" one class.
    int& n = next[cls];
    if (n == 0) n = 1;
    // Negative results get -1 and do not use up a number, so the next member in the class takes
    // it. NaN results are numbered.
    if (m->MaxResult >= 0 || std::isnan(m->MaxResult)) {
      m->setRating(n++);
    } else {
      m->setRating(-1);
    }
    m->FRateAssigned = true;
  }
}

// ---------------------------------------------------------------- member directory

std::vector<TGlobalMember>& GlobalMemberList() {
  // One list for the whole process, created on first use.
  static std::vector<TGlobalMember> list;
  return list;
}

void AddGlobalMember(const QString& agmGuid, const QString& agmFio, const QString& agmClassName,
                     const QString& agmCarNumber, TDateTime agmLastMeasure) {
  auto& list = GlobalMemberList();
  for (auto& g : list) {
    // A GUID matches ignoring case. A newer date updates only the class and the date, keeping the
    // name and car number; an older or equal date changes nothing.
    if (g.gmGUID.compare(agmGuid, Qt::CaseInsensitive) == 0) {
      if (agmLastMeasure > g.gmLastMeasure) {
        g.gmClass = agmClassName;
        g.gmLastMeasure = agmLastMeasure;
      }
      return;
    }
  }
  // Arguments are listed in the member's field order: GUID, name, car number, class, date.
  list.push_back(TGlobalMember{agmGuid, agmFio, agmCarNumber, agmClassName, agmLastMeasure});
}

MeasureNotifier& MeasureNotifier::instance() {
  // The one notifier shared by every measure, so a single connection sees all flag changes.
  static MeasureNotifier n;
  return n;
}

}  // namespace competition
