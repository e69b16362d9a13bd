#pragma once
// Entry points of the member forms, for the event window and for tests.
// Each opens its window modally over `parent` and returns when it closes.
// The windows change the event's objects directly; saving goes through the
// event database (SaveDb), never around it.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace competition {

class EventDatabase;
class TEvent;
class TMember;

// The classes offered when a member is added to `event`: the classes of the
// event's league (only its AC/DC classes when it has one); without a loaded
// league, the classes its members already have.
QStringList AddMemberClassList(const TEvent& event);

// "Add Member": adds (edit == nullptr) or edits a member of `event`; returns
// the member added or changed, or nullptr when cancelled. An empty `classes`
// offers AddMemberClassList(event). A new member is appended with his Number;
// an edit that moves a member with bracket slots to another class asks first
// and clears that class's bracket. The caller sorts, places channels and
// saves through the event database.
TMember* ShowAddMemberForm(QWidget* parent, EventDatabase& db, TEvent& event, TMember* edit = nullptr,
                           const QStringList& classes = {});

// "Member details" of one member (second == nullptr) or of a bracket pair at
// `level`. `changed` runs after every correction so that the event window can
// recompute its results; when the window closes after a change the database
// is saved (SaveDb) and, for a single member, his measurements recounted.
void ShowMemberDetail(QWidget* parent, EventDatabase& db, TEvent& event, TMember* member, TMember* second,
                      const std::function<void()>& changed, int level = 0);

// "Statistics": members per measurement count.
void ShowStatistics(QWidget* parent, EventDatabase& db, TEvent& event);

// "Statistic": the bracket standings of one class with print ticks; "Print
// Award" goes through the print manager hook below.
void ShowStandingStat(QWidget* parent, EventDatabase& db, TEvent& event, const QString& className);

// The award print manager, set by whoever provides it: opened with a
// temporary event (the selected event's league, caption and referee and the
// listed members, which it must not free), the members and the last ticked
// one. While unset, "Print Award" says that printing is unavailable.
using AwardPrintHook = std::function<void(QWidget* parent, TEvent& tempEvent, const std::vector<TMember*>& members,
                                          TMember* lastTicked)>;
void SetAwardPrintHook(AwardPrintHook hook);

}  // namespace competition
