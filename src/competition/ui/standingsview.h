#pragma once
// The bracket view of an event window: the class box, "Third place
// competition", the pair-swap button and, in a scrolling field, one frame
// (TStandingItem) per pair with the round labels above them.
//
// The view works on the event the window shows and saves every change the
// referee makes here (winner ticks, the third-place choice) through the
// window's event database copy before it reports the change; a save that
// fails is shown in a message box and the change stays in memory, so the
// next save can still write it.
//
// Measuring a pair is the host's job: ticking a frame's "Measure" box asks
// for the two members on channels 0 and 1 (measurePairRequested, swapped
// when the swap button is down; two null members when nothing is measured
// any more). When the page cannot take the pair, the host calls
// cancelMeasurePair. After the page stopped and the measurements were
// recorded, the host calls measurementsRecorded, which marks the pair as the
// last one measured and redraws 50 ms later.
//
// The host keeps the members' results current (ShowResults with the list's
// result mode) and tells the view the list's sort method: a fresh bracket is
// seeded from that order. Members must not be removed from the event while
// a drawing shows them: the host redraws right after changing the members.

#include "competition/bracket.h"
#include "competition/resultmodes.h"
#include "competition/standinglayout.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace competition {

class EventDatabase;
class TLeagueItem;

// One pair at one level: two names, two results, two winner boxes, the
// "Measure" box and the results button.
class TStandingItem : public QFrame {
  Q_OBJECT
 public:
  TStandingItem(const StandingFramePlan& plan, const StandingItemState& state, QWidget* parent = nullptr);

  TMember* Member1() const { return member1_; }
  TMember* Member2() const { return member2_; }
  int Level() const { return level_; }
  int Index() const { return index_; }
  bool IsThirdPlace() const { return thirdPlace_; }

  // The frame's "Measure" tick and its colour: sky blue while measured,
  // white otherwise (the last measured pair keeps its own colour).
  void setMeasuring(bool on);
  bool isMeasuring() const;
  bool measureEnabled() const;

  // The frame's texts as one line, for assistive technology and logs.
  QString summary() const;

 Q_SIGNALS:
  void winnerToggled(competition::TStandingItem* item, int side, bool on);
  void measureToggled(competition::TStandingItem* item, bool on);
  void resultsClicked(competition::TStandingItem* item);

 private:
  void setBackground(unsigned rgb);

  TMember* member1_ = nullptr;
  TMember* member2_ = nullptr;
  int level_ = 0;
  int index_ = 0;
  bool thirdPlace_ = false;
  bool lastMeasure_ = false;
  // Set while the frame changes its own boxes, so that their signals do
  // not come back in as the referee's clicks.
  bool updating_ = false;
  QLabel* name_[2] = {};
  QLabel* result_[2] = {};
  QCheckBox* winner_[2] = {};
  QCheckBox* measure_ = nullptr;
  QPushButton* results_ = nullptr;
};

class TStandingsView : public QWidget {
  Q_OBJECT
 public:
  TStandingsView(EventDatabase& db, TEvent& event, QWidget* parent = nullptr);
  ~TStandingsView() override;

  // Chooses the bracket class (ignoring case) and draws it. A class that no
  // member has is left out of the box and nothing is drawn.
  void setClass(const QString& className);
  QString currentClass() const;
  // The league orders the class box (its classes first, qualifying ones
  // last); without one the members' classes are listed in member order.
  void setLeague(const TLeagueItem* league);
  // Rebuilds the class box keeping the choice when it still exists.
  void refreshClasses();
  // The member list's sort method and result mode: a fresh bracket is
  // seeded in that order.
  void setSortMethod(TSortMembers sort, TResultMode mode);
  // The past-events view (All Events): nothing can be ticked, results can
  // be opened. A locked or another station's event is shown the same way.
  void setPastEventsView(bool past);
  bool isReadOnly() const;

  // The pair-swap button (the host passes the list's "Swap" state).
  void setSwap(bool on);
  bool swapped() const;

  // The pair being measured: its level (curStandingLevel, 0 when none) and
  // the member placed on channel 0 or 1.
  bool hasMeasurePair() const { return measureLevel_ > 0; }
  int curStandingLevel() const { return measureLevel_; }
  TMember* channelMember(int channel) const;

  const BracketLayout& layout() const { return layout_; }
  QList<TStandingItem*> items() const;
  TStandingItem* item(const QString& name) const;

 public Q_SLOTS:
  // Rebuilds the frames now / 50 ms from now (several requests, one redraw).
  void redraw();
  void scheduleRedraw();
  // The page stopped and each channel's member got his measurement.
  void measurementsRecorded();
  // The pair results window was closed (its changes may alter the frames).
  void pairResultsClosed();
  // The page could not take the pair: the "Measure" tick is undone.
  void cancelMeasurePair();

 Q_SIGNALS:
  // Member a goes to channel 0, b to channel 1; both null: empty every channel.
  void measurePairRequested(competition::TMember* a, competition::TMember* b);
  void pairResultsRequested(competition::TMember* a, competition::TMember* b, int level);
  // A change of the bracket was saved.
  void bracketChanged();

 private:
  void onWinnerToggled(TStandingItem* item, int side, bool on);
  void onMeasureToggled(TStandingItem* item, bool on);
  void onThirdPlaceClicked(bool on);
  void onSwapToggled(bool on);
  void placeMeasurePair();
  void clearMeasurePair(bool tellHost);
  void clearField();
  void updateThirdPlaceBox(int memberCount);
  bool save();

  EventDatabase& db_;
  TEvent& event_;
  const TLeagueItem* league_ = nullptr;
  TSortMembers sort_ = smResAsc;
  TResultMode mode_ = rmBest;
  bool past_ = false;

  QComboBox* classBox_ = nullptr;
  QCheckBox* thirdPlace_ = nullptr;
  QPushButton* swap_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* field_ = nullptr;
  QList<TStandingItem*> items_;
  QList<QLabel*> labels_;
  QTimer redrawTimer_;
  bool drawing_ = false;

  BracketLayout layout_;
  // The pair ticked for measuring, kept across redraws by its level and
  // members (frames are rebuilt at every drawing).
  int measureLevel_ = 0;
  TMember* measure1_ = nullptr;
  TMember* measure2_ = nullptr;
  QPointer<TStandingItem> measureItem_;
};

}  // namespace competition
