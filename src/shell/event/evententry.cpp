// The main window's entry points of the event windows and the wiring of the
// event windows to the start/stop control.

#include "competition/leagues.h"
#include "competition/measurerecord.h"
#include "core/inifile.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/ui/msgbox.h"
#include "shell/event/eventwindow.h"
#include "shell/mainwindow.h"
#include "shell/page.h"
#include "shell/pages/measurepage.h"
#include "shell/power/hybridlink.h"
#include "shell/startstop.h"
#include "shell/startstoplink.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

using namespace competition;

namespace {

// A stored value that does not parse as an integer falls back to `def`, as does a missing one.
int settingInt(const char* key, int def) {
  bool ok = false;
  const int v = SettingLoad(QStringLiteral("Settings"), QLatin1String(key), QString::number(def)).toInt(&ok);
  return ok ? v : def;
}

// Restores the past-events window geometry from the settings, with defaults 40 pixels inside the
// work area. Width and height are at least 700 and 450. Without a primary screen an area of
// 1280×800 is assumed.
void placeAllEvents(QWidget* w) {
  const QRect work = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 800);
  int left = settingInt("EventFormLeft", work.left() + 40);
  const int top = settingInt("EventFormTop", work.top() + 40);
  const int width = std::max(700, settingInt("EventFormWidth", 1100));
  const int height = std::max(450, settingInt("EventFormHeight", 720));
  // With one monitor a window left off the screen comes back to its edge.
  if (QGuiApplication::screens().size() < 2 && (left < 0 || left > work.width())) left = 0;
  // Top is clamped at 0: -20 becomes 0. Left is corrected only by the single-monitor rule above,
  // so with two screens a negative left stays.
  w->setGeometry(left, std::max(0, top), width, height);
}

}  // namespace

// A single past-events window is created on first use, kept in the registry and placed only then.
// If it is already visible it is only brought forward. Otherwise it is reloaded and bound to the
// active page; if the database fails to load it stays hidden.
void TfmMain::ShowFormEventModeLog_PastEvents() {
  try {
    auto& reg = EventWindows();
    if (!reg.allEvents) {
      reg.allEvents = new TfmEventModeLog(emsPastEvents, this);
      placeAllEvents(reg.allEvents);
    }
    TfmEventModeLog* w = reg.allEvents;
    if (w->isVisible()) {
      if (w->isMinimized()) w->showNormal();
      w->raise();
      w->activateWindow();
      return;
    }
    w->EventModeStatus = emsPastEvents;
    if (!w->LoadDb()) return;
    w->ActivePage = activePage();
    w->GetSelectedEvent();
    w->ShowSelectedEvent();
    w->showNormal();
    w->raise();
    w->activateWindow();
  } catch (const std::exception& e) {
    LogFormat("TfmMain.ShowFormEventModeLog_PastEvents except: %s", {QString::fromUtf8(e.what())});
  }
}

// Each call opens a new event window, and every failure path deletes it before it is registered. A
// foreign event must match a known league by caption and MD5, compared case-insensitively.
// Otherwise the wizard asks for a new event. A measuring page is prepared and the window is
// cascaded from the past-events window, then registered, saved and shown.
void TfmMain::ShowFormEventModeLog_NewEvent(QObject* sender, TEvent* foreignEvent) {
  Q_UNUSED(sender);
  try {
    auto& reg = EventWindows();
    TfmEventModeLog* all = reg.allEvents;
    TLeagueItem* league = nullptr;
    if (foreignEvent) {
      // The loop does not break, so if several leagues match, the last one wins.
      for (const auto& l : Leagues())
        if (l->liCaption.compare(foreignEvent->LeagueName, Qt::CaseInsensitive) == 0 &&
            l->liMD5.compare(foreignEvent->LeagueMD5, Qt::CaseInsensitive) == 0)
          league = l.get();
      if (!league) {
        // The message is parented to the past-events window when it exists, otherwise to the main
        // window.
        MsgInfo(all ? static_cast<QWidget*>(all) : this, CatalogueText(QStringLiteral("CSTR_LEAGUE_DELETED_NOT_CONTINUE_EVENT")));
        return;
      }
    }
    auto* w = new TfmEventModeLog(emsNewEvent, this);
    if (!w->LoadDb()) {
      delete w;
      return;
    }
    TEvent* event = nullptr;
    if (!foreignEvent) {
      QStringList captions;
      for (const auto& e : w->db.events) captions << e->Caption;
      TfmEventWizard wizard(captions, QString(), all ? static_cast<QWidget*>(all) : this);
      if (wizard.exec() != QDialog::Accepted) {
        LogLine(QStringLiteral("ShowFormEventModeLog_NewEvent Break!"));
        delete w;
        return;
      }
      league = LeagueById(wizard.leagueId());
      if (!league) {
        delete w;
        return;
      }
      auto e = std::make_unique<TEvent>();
      e->FShortFileName = StationSubdivision();
      e->Subdivision = e->FShortFileName;
      e->CreateDate = DateTimeNow();
      e->Caption = wizard.caption();
      e->Referee = wizard.referee();
      // The database takes ownership of the new event and returns a pointer to it.
      event = w->db.AddEvent(std::move(e));
    } else {
      for (auto& e : w->db.events)
        if (e->GUID == foreignEvent->GUID) event = e.get();
      // The foreign event must also be present, by GUID, in the database this window loaded.
      if (!event) {
        delete w;
        return;
      }
      // From now on the event is this station's: it is written to the own
      // file and no longer follows the other station's file.
      AdoptForeignEvent(*event);
      event->CreateDate = DateTimeNow();
    }
    // If no measuring page results, the window is deleted before `SaveDb`, so nothing is written.
    TPage* page = PrepearePageForEvent(league->liID);
    if (!page || !page->measure) {
      delete w;
      return;
    }
    event->LeagueName = league->liCaption;
    event->LeagueMD5 = league->liMD5;
    w->eventGuid = event->GUID;
    w->db.currentRow = w->db.IndexOf(event);
    w->GetSelectedEvent();
    w->ActivePage = page;
    w->Active = true;
    if (all) {
      const bool multi = all->chbMultiEvent->isChecked();
      QRect g = all->geometry();
      // Each window already open shifts the new one by 20 pixels: with two open, the offset is
      // 40,40.
      if (!reg.open.empty()) g.translate(20 * int(reg.open.size()), 20 * int(reg.open.size()));
      w->setGeometry(g);
      // The past-events window stays visible only with multi-event checked.
      if (!multi) all->hide();
    }
    reg.open.push_back(w);
    w->ShowHeader();
    w->ShowSelectedEvent();
    w->SaveDb();
    w->show();
    w->raise();
    w->activateWindow();
    LogLine(QStringLiteral("ShowFormEventModeLog_NewEvent Ok!"));
  } catch (const std::exception& e) {
    LogFormat("TfmMain.ShowFormEventModeLog_NewEvent except: %s", {QString::fromUtf8(e.what())});
  }
}

// A new start page is added unless the active page already is one. The flag brackets
// `btnCustomCreate` and is cleared in the catch too, so an exception cannot leave it set. The page
// is returned only if it has a measuring part.
TPage* TfmMain::PrepearePageForEvent(int leagueId) {
  try {
    // Always a page of its own: each running event measures on its page.
    TPage* page = activePage();
    if (!page || page->Mode != pmStart) addStartPage(true);
    preparingEventPage_ = true;
    btnCustomCreate(leagueId);
    preparingEventPage_ = false;
    page = activePage();
    return page && page->measure ? page : nullptr;
  } catch (const std::exception& e) {
    preparingEventPage_ = false;
    LogFormat("PrepearePageForEvent except: %s", {QString::fromUtf8(e.what())});
    return nullptr;
  }
}

// Stores `main` and `control` in the registry and installs the main window's event hooks. Without
// `control`, only those main-window hooks are set.
void InstallEventWindows(TfmMain* main, TStartStop* control) {
  auto& reg = EventWindows();
  reg.main = main;
  reg.control = control;
  main->showPastEvents = [main] { main->ShowFormEventModeLog_PastEvents(); };
  // Close is blocked by any event window still alive in `open`, or by a visible past-events
  // window.
  main->eventWindowBlocksClose = [] {
    auto& r = EventWindows();
    for (const auto& w : r.open)
      if (w) return true;
    return r.allEvents && r.allEvents->isVisible();
  };
  main->saveEventDatabase = [](QString* error) { return SaveAllEventDatabases(error); };
  main->eventWindowActive = [] {
    QWidget* a = QApplication::activeWindow();
    return a && qobject_cast<TfmEventModeLog*>(a) != nullptr;
  };
  if (!control) return;
  // Only pages wrapped in `TMeasurePageLink` map to a measure page; any other page gives null.
  auto pageOf = [](TMeasuringPage* p) -> TMeasurePage* {
    auto* link = dynamic_cast<TMeasurePageLink*>(p);
    return link ? link->page() : nullptr;
  };
  control->eventActive = [control, pageOf] {
    TfmEventModeLog* w = EventWindows().windowOfPage(pageOf(control->MeasuringPage()));
    return w && w->Active;
  };
  // Records the channel's result for the member placed on channel `c`. The optional data blocks
  // are copied only when present, and an empty unit suffix becomes "dB".
  control->createMeasure = [pageOf](TMeasuringPage* p, int c) {
    TMeasurePage* mp = pageOf(p);
    TfmEventModeLog* w = EventWindows().windowOfPage(mp);
    if (!w || !mp) return;
    TMember* member = w->memberOnChannel(c);
    if (!member) return;
    const TChannelState& P = mp->state.channel(c);
    ChannelResult rec;
    rec.ResultFrequency = P.ResultFrequency;
    rec.ResultPower = P.ResultPower;
    rec.ResultWind = P.ResultWind;
    rec.ResultMeasureTime = P.ResultMeasureTime;
    rec.ResultFinal = P.ResultFinal;
    if (P.ResultSplData) rec.ResultSplData = P.ResultSplData->toObject();
    if (P.ResultPWRdata) rec.ResultPWRdata = P.ResultPWRdata->toObject();
    if (P.ResultSqlData) rec.ResultSqlData = P.ResultSqlData->toObject();
    if (P.CommonAttr) rec.CommonAttr = QJsonArray::fromStringList(*P.CommonAttr);
    rec.MeasureLog = P.MeasureLog;
    ChannelContext ctx;
    ctx.pageMode = mp->ActiveMode();
    // The unit the channel's scoreboard shows with its main value.
    ctx.windMode = mp->ActiveMode() == pmWind;
    ctx.unitSuffix = P.masterPeakLevelSuffix.trimmed();
    if (ctx.unitSuffix.trimmed().isEmpty()) ctx.unitSuffix = QStringLiteral("dB");
    ctx.standingMode = w->StandingMode;
    CreateMeasurePerChannel(member, rec, ctx);
  };
  // A league class's cone factors move a PWR pairing's power limits by the
  // speaker rate of the competitor placed on that channel.
  SetHybridCompetitorRate([](TMeasurePage* page, int panel, int* speakerRate) {
    // With no window or no member on that panel this returns false and leaves `speakerRate`
    // untouched.
    TfmEventModeLog* w = EventWindows().windowOfPage(page);
    TMember* member = w ? w->memberOnChannel(panel) : nullptr;
    if (!member) return false;
    *speakerRate = member->SpeakerRate();
    return true;
  });
  // If no window owns the measuring page, the window the registry marks as measuring is notified
  // instead.
  control->eventStopNotice = [control, pageOf] {
    TfmEventModeLog* w = EventWindows().windowOfPage(pageOf(control->MeasuringPage()));
    if (!w) w = EventWindows().measuringWindow;
    if (w) w->OnMeasureStop();
  };
  // Uses the same fallback as the stop notice, so the measuring window hears of the change even
  // when the page lookup fails.
  QObject::connect(control, &TStartStop::measuringChanged, main, [control, pageOf](bool measuring) {
    TfmEventModeLog* w = EventWindows().windowOfPage(pageOf(control->MeasuringPage()));
    if (!w) w = EventWindows().measuringWindow;
    if (w) w->measuringChanged(measuring);
  });
}
