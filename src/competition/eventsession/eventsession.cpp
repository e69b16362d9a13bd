/*
 * Provides the rules behind an event window's member list, ticking, results and event checks, with
 * no widgets involved. Filters set each member's bVis and Pos, and the class and count lists feed
 * the filter boxes. TTickSet keeps lstSelected in tick order and each member's bMeasChecked flag
 * in step, and Toggle turns the ticks into a channel placement. Refusals come back as catalogue
 * keys rather than shown messages, and an empty key or empty text means the step may go ahead.
 * RecordMeasureStop ends a measurement by moving the ticks into WasInLastMeasure, clearing them
 * and saving through SaveDb.
 */
#include "competition/eventsession/eventsession.h"

#include "competition/bracket.h"
#include "competition/model.h"
#include "core/localisation.h"
#include "core/log.h"

#include <QCollator>

#include <algorithm>
#include <map>

namespace competition {

namespace {

// A filter that is blank after trimming, or "none" in any case, matches every member.
bool isNone(const QString& s) {
  const QString t = s.trimmed();
  return t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

// Only the search text is trimmed, and an empty one matches everything, so an unset name, car or
// order filter passes all members.
bool startsWith(const QString& text, const QString& search) {
  const QString s = search.trimmed();
  return s.isEmpty() || text.startsWith(s, Qt::CaseInsensitive);
}

bool containsCi(const QStringList& list, const QString& s) { return list.contains(s, Qt::CaseInsensitive); }

}  // namespace

// A name over 24 characters becomes its first 22 plus "...", 25 in all; a 30-character class shows
// as 22 characters and the dots.
QString ShownClassName(const QString& name) {
  if (name.size() > 24) return name.left(22) + QStringLiteral("...");
  return name;
}

bool MemberVisible(const TMember& m, const TMemberFilter& f) {
  if (!isNone(f.classFilter) && f.classFilter.trimmed().compare(m.mClassName.trimmed(), Qt::CaseInsensitive) != 0)
    return false;
  // The count filter is compared as exact text with the decimal measure count, so "03" never
  // matches a count of 3.
  if (!isNone(f.countFilter) && f.countFilter.trimmed() != QString::number(m.FMeasureCount)) return false;
  return startsWith(m.sMemCaption, f.name) && startsWith(m.sCarNumber, f.car) && startsWith(m.sOrder, f.order);
}

// Visible members get consecutive positions from 0 and hidden ones get -1: visible, hidden,
// visible gives 0, -1, 1 and returns 2, the visible count.
int ApplyMemberFilter(TEvent& e, const TMemberFilter& f) {
  int pos = 0;
  for (auto& m : e.MemberList) {
    m->bVis = MemberVisible(*m, f);
    m->Pos = m->bVis ? pos++ : -1;
  }
  return pos;
}

// Counts keep the order in which members first show them, not numeric order, after the leading
// "none".
QStringList CountFilterList(const TEvent& e) {
  QStringList out{QStringLiteral("none")};
  for (const auto& m : e.MemberList) {
    const QString c = QString::number(m->FMeasureCount);
    if (!out.contains(c)) out << c;
  }
  return out;
}

namespace {
// Member classes are gathered trimmed and without case-insensitive repeats; league classes follow
// only when some member has them, and member classes outside the league come last in member order.
QStringList memberClasses(const TEvent& e, const QStringList& leagueClasses, const QList<bool>* qualifying) {
  QStringList have;
  for (const auto& m : e.MemberList)
    if (!m->mClassName.trimmed().isEmpty() && !containsCi(have, m->mClassName.trimmed())) have << m->mClassName.trimmed();
  QStringList out;
  // League classes first (non-qualifying ones first for the bracket box).
  for (int pass = 0; pass < (qualifying ? 2 : 1); ++pass) {
    for (int i = 0; i < leagueClasses.size(); ++i) {
      const bool q = qualifying && i < qualifying->size() && qualifying->at(i);
      // Pass 0 keeps non-qualifying classes and pass 1 qualifying ones; a class with no entry in
      // `qualifying` counts as non-qualifying, and without the list a single pass takes them all.
      if (qualifying && (pass == 0) == q) continue;
      if (containsCi(have, leagueClasses[i]) && !containsCi(out, leagueClasses[i])) out << leagueClasses[i];
    }
  }
  for (const QString& c : have)
    if (!containsCi(leagueClasses, c) && !containsCi(out, c)) out << c;
  return out;
}
}  // namespace

QStringList ClassFilterList(const TEvent& e, const QStringList& leagueClasses) {
  return QStringList{QStringLiteral("none")} + memberClasses(e, leagueClasses, nullptr);
}

QStringList BracketClassList(const TEvent& e, const QStringList& leagueClasses, const QList<bool>& qualifying) {
  return memberClasses(e, leagueClasses, &qualifying);
}

// A case-insensitive match returns the list's own spelling; with no match the first item is
// chosen, or an empty string when the list is empty.
QString KeepChoice(const QStringList& list, const QString& previous) {
  for (const QString& s : list)
    if (s.compare(previous, Qt::CaseInsensitive) == 0) return s;
  return list.value(0);
}

namespace {
struct ColumnMethods {
  TMemberColumn column;
  TSortMembers first;
  TSortMembers second;
};
constexpr ColumnMethods kColumns[] = {
    {TMemberColumn::Name, smNameAsc, smNameDesc},         {TMemberColumn::CarNumber, smCarAsc, smCarDesc},
    {TMemberColumn::Class, smClassAsc, smClassDesc},      {TMemberColumn::Result, smResAsc, smResDesc},
    {TMemberColumn::Count, smCountAsc, smCountDesc},      {TMemberColumn::MemberNo, smMemberAsc, smMemberDesc},
    {TMemberColumn::Speakers, smSpeakerAsc, smSpeakerDesc},
};
}  // namespace

// Clicking the column that is sorted ascending flips it to descending, and any other click starts
// ascending; a column with no table entry falls back to name ascending.
TSortMembers HeaderSort(TMemberColumn column, TSortMembers current) {
  for (const auto& c : kColumns)
    if (c.column == column) return current == c.first ? c.second : c.first;
  return smNameAsc;
}

// smNone reads as name ascending; for a method outside the table the outputs are left untouched
// and false is returned.
bool SortColumnOf(TSortMembers method, TMemberColumn* column, bool* ascending) {
  if (method == smNone) method = smNameAsc;
  for (const auto& c : kColumns) {
    if (c.first == method || c.second == method) {
      *column = c.column;
      *ascending = c.first == method;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- ticking

bool TTickSet::Contains(const TMember* m) const {
  return std::find(lstSelected.begin(), lstSelected.end(), m) != lstSelected.end();
}

// Unlike Forget, this also clears the member's tick flag, so the list and the flags stay in step.
void TTickSet::untick(TMember* m) {
  lstSelected.erase(std::remove(lstSelected.begin(), lstSelected.end(), m), lstSelected.end());
  m->bMeasChecked = false;
}

void TTickSet::Forget(const TMember* m) {
  lstSelected.erase(std::remove(lstSelected.begin(), lstSelected.end(), m), lstSelected.end());
}

void TTickSet::Clear() {
  for (TMember* m : lstSelected) m->bMeasChecked = false;
  lstSelected.clear();
}

// A member already ticked is unticked; a foreign member with cAction 1 is refused before any
// change; otherwise the member is appended to the tick order.
TPlacement TTickSet::Toggle(TMember* m, const TPlacementContext& ctx) {
  TPlacement out;
  if (!m) return out;
  if (Contains(m)) {
    untick(m);
  } else if (m->cAction == 1 && m->Foreign) {
    out.messageKey = QStringLiteral("CSTR_FOREIGN_MEMBER_WARNING");
    return out;
  } else {
    lstSelected.push_back(m);
    m->bMeasChecked = true;
  }
  // On past events the tick or untick stands, and no placement or refusal follows.
  if (ctx.pastEvents) return out;

  const int n = int(lstSelected.size());
  // A refusal undoes the tick just made, so the set never keeps a member the placement rejected.
  auto refuse = [&](const char* key) {
    untick(m);
    out.messageKey = QString::fromLatin1(key);
    return out;
  };

  // The power page takes one member at most; it fills both power channels, and with no tick both
  // are emptied.
  if (ctx.powerPage) {
    if (n >= 2) return refuse("CSTR_ONLY_ONE_MEMBER_AVAILABLE");
    out.changed = true;
    if (n == 1) {
      out.className = lstSelected[0]->mClassName;
      out.powerChannels = {lstSelected[0], lstSelected[0]};
    } else {
      out.powerChannels = {nullptr, nullptr};
    }
    return out;
  }

  const bool allAround = ctx.mode == pmAllAroundSPL;
  if (n == 0) {
    out.changed = true;
    // With no tick left, all four channel slots are emptied.
    out.onChannel.assign(4, nullptr);
    return out;
  }
  if (n == 1) {
    TMember* only = lstSelected[0];
    out.changed = true;
    out.className = only->mClassName;
    // All-around mode puts the single member on three channels and other modes on one.
    out.channels = allAround ? 3 : 1;
    out.onChannel.assign(size_t(out.channels), only);
    return out;
  }
  if (allAround) return refuse("CSTR_ONLY_ONE_MEMBER_AVAILABLE");
  if (!ctx.multiMemberDevice) {
    // One member at a time: the new tick replaces the old ones.
    for (TMember* other : std::vector<TMember*>(lstSelected))
      if (other != m) untick(other);
    out.changed = true;
    out.className = m->mClassName;
    out.channels = 1;
    out.onChannel = {m};
    return out;
  }
  // The key follows the device's channel entries: with 2 entries a third tick gives n = 3 and the
  // "only two" key; 1 or fewer gives "only one", and more than 2 gives "only four".
  if (ctx.channelEntries < n) {
    if (ctx.channelEntries <= 1) return refuse("CSTR_ONLY_ONE_MEMBER_AVAILABLE");
    if (ctx.channelEntries == 2) return refuse("CSTR_ONLY_TWO_MEMBERS_AVAILABLE");
    return refuse("CSTR_ONLY_FOUR_MEMBERS_AVAILABLE");
  }
  // Each new member is checked only against the first ticked member, and never when no compatible
  // check is given.
  if (ctx.compatible && m != lstSelected.front() && !ctx.compatible(*m, *lstSelected.front()))
    return refuse("CSTR_MEMBER_MUST_HAVE_EQUAL_MEASURE_CLASS");
  out.changed = true;
  out.channels = n;
  out.onChannel = lstSelected;
  // Channels follow tick order: ticks A then B put A first, and swap puts B first.
  if (ctx.swap) std::reverse(out.onChannel.begin(), out.onChannel.end());
  return out;
}

// ---------------------------------------------------------------- results

std::vector<TTop3Entry> Top3Candidates(const TEvent& e, const QString& className) {
  std::vector<TTop3Entry> out;
  const QString cls = className.trimmed();
  if (cls.isEmpty()) return out;
  for (const auto& m : e.MemberList) {
    if (m->mClassName.trimmed().compare(cls, Qt::CaseInsensitive) != 0) continue;
    double best = 0;
    for (const auto& ms : m->lstMeasures)
      if (ms->ResultFinal == rfNormal && !ms->FManualError && !ms->FArbitrError) best = std::max(best, ms->ResultPower);
    if (best > 0) out.push_back({m->sMemCaption, best});
  }
  return out;
}

std::vector<TMember*> Top3ForPrinting(const TEvent& e) {
  QStringList classes;
  // Classes are kept untrimmed here, in the order members first show them.
  for (const auto& m : e.MemberList)
    if (!containsCi(classes, m->mClassName)) classes << m->mClassName;
  QCollator coll;
  coll.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<TMember*> out;
  for (const QString& cls : classes) {
    std::vector<TMember*> good;
    for (const auto& m : e.MemberList)
      if (m->mClassName.compare(cls, Qt::CaseInsensitive) == 0 && m->cResultFinal == clResultGood) good.push_back(m.get());
    // Always the second word of the text, whatever the result mode.
    std::stable_sort(good.begin(), good.end(), [&](const TMember* a, const TMember* b) {
      const double va = MemberResultValue(*a, rmBest), vb = MemberResultValue(*b, rmBest);
      if (va != vb) return va > vb;
      return coll.compare(a->sMemCaption, b->sMemCaption) < 0;
    });
    // Each class adds at most its three best good results, so the output is grouped class by
    // class.
    for (size_t i = 0; i < good.size() && i < 3; ++i) out.push_back(good[i]);
  }
  return out;
}

std::vector<TQualifyingRow> QualifyingRows(const TEvent& e) {
  std::vector<TQualifyingRow> out;
  for (size_t i = 0; i < e.MemberList.size(); ++i) {
    TMember* m = e.MemberList[i].get();
    if (!m->WasInLastMeasure) continue;
    // Number is the member's 1-based place in the start list; adding one
    // would show every competitor one place late.
    out.push_back({m, m->Number > 0 ? m->Number : int(i) + 1});
  }
  return out;
}

bool MemberHasBracketSlots(const TMember& m) { return !m.SandList.empty() || !m.ElimList.empty(); }

// Only a move into another class is checked; if a member already in the target class holds bracket
// slots, that class is noted as having a bracket to clear.
bool ApplyQualifyingChanges(TEvent& e, const std::vector<TQualifyingChange>& changes, bool confirmed,
                            QStringList* bracketsToClear) {
  QStringList noted;
  for (const auto& c : changes) {
    if (!c.member || c.member->mClassName.compare(c.className, Qt::CaseInsensitive) == 0) continue;
    for (const auto& other : e.MemberList) {
      if (other->mClassName.compare(c.className, Qt::CaseInsensitive) == 0 && MemberHasBracketSlots(*other)) {
        if (!containsCi(noted, c.className)) noted << c.className;
        break;
      }
    }
  }
  if (bracketsToClear) *bracketsToClear = noted;
  // Without confirmation nothing changes and false is returned with the classes in
  // `bracketsToClear`, so the caller can ask and call again with `confirmed` set.
  if (!noted.isEmpty() && !confirmed) return false;
  for (const QString& cls : noted) ClearStandingByClass(e, cls);
  // Every change with a member applies, including a same-class change that only edits name or car.
  for (const auto& c : changes) {
    if (!c.member) continue;
    c.member->sMemCaption = c.name;
    c.member->sCarNumber = c.car;
    c.member->classIndex = c.classIndex;
    c.member->mClassName = c.className;
    c.member->sMemClass = c.className;
  }
  return true;
}

bool RecordMeasureStop(EventDatabase& db, TEvent& e, TTickSet& ticks, TResultMode mode, int count, TSortMembers sort,
                       QString* error) {
  // Ticks are copied into WasInLastMeasure before Clear empties lstSelected; the save result is
  // what the call returns.
  for (auto& m : e.MemberList) m->WasInLastMeasure = false;
  for (TMember* m : ticks.lstSelected) m->WasInLastMeasure = true;
  ticks.Clear();
  ShowResults(e, mode, count, sort);
  return SaveDb(db, error);
}

// ---------------------------------------------------------------- events

void LockEvent(TEvent& e) {
  e.Locked = true;
  QString sub = e.FShortFileName;
  const int dot = sub.lastIndexOf(QLatin1Char('.'));
  // The extension is cut only at a dot after the first character, so "north.db" gives "north"
  // followed by the locked text, and an empty file name leaves only that text.
  if (dot > 0) sub.truncate(dot);
  if (!sub.isEmpty()) sub += QLatin1Char(' ');
  e.Subdivision = sub + CatalogueText(QStringLiteral("CSTR_EVENT_LOCKED"));
}

// A window already open on the event takes precedence over the lock, and an empty result means the
// event may continue.
QString ContinueRefusal(const TEvent& e, const QStringList& openGuids) {
  if (openGuids.contains(e.GUID, Qt::CaseInsensitive)) return QStringLiteral("CSTR_EVENT_ALREADY_OPENED");
  if (e.Locked) return QStringLiteral("CSTR_EVENT_LOCKED");
  return QString();
}

// The search stops at the first caption match: a different signature there means the league
// changed, even if a later league has the same caption and a matching one. On success `key` stays
// as it was.
int FindEventLeague(const TEvent& e, const std::vector<TLeagueRef>& leagues, QString* key) {
  for (size_t i = 0; i < leagues.size(); ++i) {
    if (leagues[i].caption.compare(e.LeagueName, Qt::CaseInsensitive) != 0) continue;
    if (leagues[i].signature.compare(e.LeagueMD5, Qt::CaseInsensitive) == 0) return int(i);
    if (key) *key = QStringLiteral("CSTR_LEAGUE_CHANGED_NOT_CONTINUE_EVENT");
    return -1;
  }
  if (key) *key = QStringLiteral("CSTR_LEAGUE_DELETED_NOT_CONTINUE_EVENT");
  return -1;
}

// Unlike FindEventLeague, this needs caption and signature to match on the same entry, scans all
// leagues and gives no reason.
int FindForeignEventLeague(const TEvent& e, const std::vector<TLeagueRef>& leagues) {
  for (size_t i = 0; i < leagues.size(); ++i)
    if (leagues[i].caption.compare(e.LeagueName, Qt::CaseInsensitive) == 0 &&
        leagues[i].signature.compare(e.LeagueMD5, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

// The event becomes writable and shows this station's subdivision as its source.
void AdoptForeignEvent(TEvent& e) {
  e.ReadOnly = false;
  e.FShortFileName = StationSubdivision();
  e.Subdivision = e.FShortFileName;
}

// The creation time is reset to now and member ticks are cleared; class indexes are remapped only
// when a lookup is given.
void PrepareContinuedEvent(TEvent& e, const std::function<int(const QString&)>& classIndexOf) {
  e.CreateDate = DateTimeNow();
  for (auto& m : e.MemberList) {
    m->bMeasChecked = false;
    if (classIndexOf) m->classIndex = classIndexOf(m->mClassName);
  }
}

// Fields are checked trimmed, and a caption that matches an existing one ignoring case and spaces
// is refused; an empty result accepts the wizard's input.
QString WizardRefusal(const QString& caption, const QString& referee, const QStringList& existingCaptions) {
  if (caption.trimmed().isEmpty() || referee.trimmed().isEmpty()) return QStringLiteral("CSTR_WIZARD_EMPTY_FIELDS");
  for (const QString& c : existingCaptions)
    if (c.trimmed().compare(caption.trimmed(), Qt::CaseInsensitive) == 0) return QStringLiteral("CSTR_WIZARD_DOUBLE_EVENT_NAME");
  return QString();
}

}  // namespace competition
