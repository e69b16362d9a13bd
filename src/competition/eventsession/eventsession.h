#pragma once
// The rules of running an event that are not about widgets: which members
// the list shows, the filter lists, ticking members and placing them on the
// page's channels (with the refusals the referee sees), the header sort
// toggles, the top three of a class, what happens when a measurement stops,
// locking, removing and continuing an event.
//
// The event windows hold a TEventSession per shown event and call it; the
// widgets only draw what it decides. Everything here runs on the
// user-interface thread.

#include "competition/bracket.h"
#include "competition/eventdb.h"
#include "competition/model.h"
#include "competition/resultmodes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace competition {

class TLeagueItem;

// ---------------------------------------------------------------- showing

// The class as the member list shows it: a name longer than 24 characters
// becomes its first 22 characters and "...".
QString ShownClassName(const QString& name);

// The header controls that hide members. "none" (or an empty text) in a
// filter means no filter; the three search texts are trimmed prefixes.
struct TMemberFilter {
  QString classFilter;
  QString countFilter;
  QString name;
  QString car;
  QString order;
};
bool MemberVisible(const TMember& m, const TMemberFilter& f);
// Walks the list in its order: visible members get Pos 0, 1, 2... and bVis,
// the others Pos -1. Returns the number of visible members.
int ApplyMemberFilter(TEvent& e, const TMemberFilter& f);

// "none", then each distinct measurement count in member order.
QStringList CountFilterList(const TEvent& e);
// "none", then the league's classes some member has (league order), then the
// members' classes the league does not hold (member order).
QStringList ClassFilterList(const TEvent& e, const QStringList& leagueClasses);
// The bracket class box: the same classes without "none", the league's
// classes that are not qualifying classes first.
QStringList BracketClassList(const TEvent& e, const QStringList& leagueClasses, const QList<bool>& qualifying);
// The previous choice when the new list still holds it (ignoring case), else
// the list's first entry.
QString KeepChoice(const QStringList& list, const QString& previous);

// A header click: the column's first method unless the column's first method
// is active already, then its second. Columns: "Name", "Car Number", "Class"
// (and "Print"), "Measure Result" (and "Measure Count"), "Count", "Member #",
// "Speakers".
enum class TMemberColumn { Name, CarNumber, Class, Result, Count, MemberNo, Speakers };
TSortMembers HeaderSort(TMemberColumn column, TSortMembers current);
// The header carrying the active method's arrow, and whether it points up.
bool SortColumnOf(TSortMembers method, TMemberColumn* column, bool* ascending);

// ---------------------------------------------------------------- ticking

// What the measuring page offers for placing ticked members.
struct TPlacementContext {
  bool pastEvents = false;        // the All Events window: only the selection changes
  bool powerPage = false;
  TPageMode mode = pmSPL;         // the page's active mode
  // The page shows its channel choice and the device measures several
  // members at once.
  bool multiMemberDevice = false;
  int channelEntries = 1;         // entries of the page's channel box
  bool swap = false;              // "Swap": placed in reverse order
  // ClassesCompatible of the new and the first ticked member's classes; all
  // classes are compatible when unset.
  std::function<bool(const TMember& added, const TMember& first)> compatible;
};

// What the page must do after a tick.
struct TPlacement {
  QString messageKey;              // a refusal or warning to show (CSTR_...), empty for none
  bool changed = false;            // the page's channels change as below
  int channels = 0;                // channels the page uses (0: leave as is)
  std::vector<TMember*> onChannel; // member of channel 0, 1, ... (nullptr empties it)
  QString className;               // the page's class box takes it (empty: leave)
  std::vector<TMember*> powerChannels;  // power page: selected member of its power channels
};

class TTickSet {
 public:
  // Toggles the member and works out the placement.
  TPlacement Toggle(TMember* m, const TPlacementContext& ctx);
  // Unticks everybody (bMeasChecked false).
  void Clear();
  bool Contains(const TMember* m) const;
  // The member left the event.
  void Forget(const TMember* m);
  const std::vector<TMember*>& selected() const { return lstSelected; }

  std::vector<TMember*> lstSelected;  // in ticking order

 private:
  void untick(TMember* m);
};

// ---------------------------------------------------------------- results

// One member of the class's best three: his name and best normal result.
struct TTop3Entry {
  QString name;
  double result = 0;
};
// Every member of the event whose class equals `className` (trimmed,
// ignoring case) with his best ResultPower among his normal, valid
// measurements, when that is above 0; in member order.
std::vector<TTop3Entry> Top3Candidates(const TEvent& e, const QString& className);

// Past-events printing: "Top 3" ticks, per class in member order, the first
// three members with a good result (#88C316) by value (second word of the
// result text), ties by name. Returns the members to tick.
std::vector<TMember*> Top3ForPrinting(const TEvent& e);

// The rows of "Edit Members After Qualifying Class": every member that took
// part in the last measurement with his real start position (1-based place
// in the list as shown).
struct TQualifyingRow {
  TMember* member = nullptr;
  int position = 0;
};
std::vector<TQualifyingRow> QualifyingRows(const TEvent& e);
// Writes the dialog's choices back. Classes a member moves into whose
// bracket already has slots are returned in `bracketsToClear` first; when
// that list is not empty and `confirmed` is false nothing is changed.
struct TQualifyingChange {
  TMember* member = nullptr;
  QString name;
  QString car;
  QString className;
  int classIndex = -1;
};
bool ApplyQualifyingChanges(TEvent& e, const std::vector<TQualifyingChange>& changes, bool confirmed,
                            QStringList* bracketsToClear);

bool MemberHasBracketSlots(const TMember& m);

// The end of a measurement for the shown event, in the order the referee
// relies on: the ticked members are unticked and marked as measured, the
// results and ratings are recomputed and the database is saved before
// anything is reported. Returns false (with the reason) when the save
// failed; the measurements stay in memory either way.
bool RecordMeasureStop(EventDatabase& db, TEvent& e, TTickSet& ticks, TResultMode mode, int count,
                       TSortMembers sort, QString* error);

// ---------------------------------------------------------------- events

// Locks the event and shows it in its row's source text.
void LockEvent(TEvent& e);

// Why an event cannot be continued (a catalogue key), or empty.
// `openGuids`: events that have an open window.
QString ContinueRefusal(const TEvent& e, const QStringList& openGuids);
// The league of an event, looked up by caption (ignoring case). `key` gets
// CSTR_LEAGUE_CHANGED_NOT_CONTINUE_EVENT when the league is there with
// another signature, CSTR_LEAGUE_DELETED_NOT_CONTINUE_EVENT when it is not
// there at all.
struct TLeagueRef {
  QString caption;
  QString signature;
};
int FindEventLeague(const TEvent& e, const std::vector<TLeagueRef>& leagues, QString* key);
// For a foreign event: both caption and signature must match.
int FindForeignEventLeague(const TEvent& e, const std::vector<TLeagueRef>& leagues);

// A foreign event that is continued becomes this station's event: writable,
// carrying the station's name as its source, so that the next save keeps it
// in the own file and a later reload of the other station's file cannot
// take it away.
void AdoptForeignEvent(TEvent& e);

// A continued event: created now, every tick cleared, each member's class
// index looked up again.
void PrepareContinuedEvent(TEvent& e, const std::function<int(const QString&)>& classIndexOf);

// "Finish" of the event wizard: an empty text for a good caption and referee,
// else CSTR_WIZARD_EMPTY_FIELDS or CSTR_WIZARD_DOUBLE_EVENT_NAME.
QString WizardRefusal(const QString& caption, const QString& referee, const QStringList& existingCaptions);

}  // namespace competition
