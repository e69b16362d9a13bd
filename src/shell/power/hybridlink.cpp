/*
 * Feeds each block of a paired AC/DC sensor into a per-panel THybridPowerCalc and shows the result
 * on the channel's scoreboard. ShowHybridPowerBlock builds a THybridPowerInput from the page's
 * power boxes, from the channel's power settings frame (or from the stored keys when there is no
 * frame) and, on a league page, from the class's cone factors and the competitor rate set through
 * SetHybridCompetitorRate. The calculation updates the channel state's held power, peak flag and
 * overflow in place. The function then logs, hands the last volts and amperes back to the settings
 * frame for auto calibration, and writes the tablo and scoreboard values. Exceptions are logged
 * and do not leave the function.
 */
#include "shell/power/hybridlink.h"

#include "core/format.h"
#include "core/log.h"
#include "core/valuestore.h"
#include "devices/tamselunits.h"
#include "display/tablo.h"
#include "engine/boardtext.h"
#include "engine/enginestate.h"
#include "engine/power/hybridpower.h"
#include "engine/power/powercalc.h"
#include "engine/session.h"
#include "competition/leagues.h"
#include "shell/pages/channelpanel.h"
#include "shell/pages/measurepage.h"
#include "shell/pages/pagemodel.h"
#include "shell/power/pwrsettings.h"

#include <QCheckBox>
#include <QComboBox>

#include <array>
#include <cmath>
#include <memory>

namespace {
// `panel` indexes a two-element array, so it must be 0 or 1; ShowHybridPowerBlock checks this
// before calling. The object is created on first use, and the same one is used for every later
// block of that panel for the rest of the program.
THybridPowerCalc& calcOf(int panel) {
  // One set of work buffers per panel, made at the first block.
  static std::array<std::unique_ptr<THybridPowerCalc>, 2> calcs;
  auto& c = calcs[size_t(panel)];
  if (!c) c = std::make_unique<THybridPowerCalc>();
  return *c;
}

// Holds the callback for the rest of the program. It stays an empty std::function until
// SetHybridCompetitorRate stores one, and an empty one tests false, so the league branch then
// skips the competitor lookup.
THybridCompetitorRate& competitorRate() {
  static THybridCompetitorRate rate;
  return rate;
}

// A box counts as ticked only if it exists, is not hidden and is checked, so a hidden box that is
// ticked reads as off. indexOf turns a missing combo, or one with no selection (-1), into index 0.
bool shownAndTicked(const QCheckBox* b) { return b && !b->isHidden() && b->isChecked(); }
int indexOf(const QComboBox* c) { return c ? std::max(0, c->currentIndex()) : 0; }
}  // namespace

void SetHybridCompetitorRate(THybridCompetitorRate rate) { competitorRate() = std::move(rate); }

void ShowHybridPowerBlock(TMeasurePage* page, TTablo* tablo, TChannelState& P, int panel, const float* buf, int n) {
  // Rejects a null page or a panel outside 0..1 before that panel indexes calcOf and ChannelPanel.
  if (!page || panel < 0 || panel > 1) return;
  try {
    THybridPowerInput in;
    const int number = panel + 1;
    // Makes the tablo's power strip visible on the first block. powerPanelShown only records
    // whether a tablo exists.
    if (tablo && !tablo->powerPanelVisible()) tablo->setPowerPanelVisible(true);
    in.powerPanelShown = tablo != nullptr;
    // The "10 mV/A" box of this channel's AC/DC sensor.
    const TTamsel* unit = devices::CurrentTamselUnit();
    // On only when the current unit has at least `number` sensors of type 3 and the stored tick
    // for this channel is set. With no unit it is always off.
    in.divider10 = unit && unit->GetCountByType(3) >= number &&
                   soReadBool(ValueStore::instance().ptr(), QStringLiteral("acdc-divider-checked%1").arg(number), false);
    in.noiseReduction = shownAndTicked(page->chkPowerNoiseReduction);
    in.hold = indexOf(page->cbbPowerHold);
    in.peakHold = page->state.vPeakHold;
    in.powerMode = indexOf(page->cbbPowerMode);
    in.acKind = indexOf(page->cbbPowerACMode);
    // The scoreboard's power settings (they share the AC/DC page's keys of
    // the same channel number).
    TChannelPanel* cp = page->ChannelPanel[panel];
    // Live edit values are preferred. Without a frame, the same PWR%d keys the frame writes are
    // read from the store, with the same 1..100 multiplier bounds.
    TfrmPwrSettings* settings = cp ? qobject_cast<TfrmPwrSettings*>(cp->powerSettingsFrame()) : nullptr;
    if (settings) {
      in.refV = settings->refV();
      in.refA = settings->refA();
      in.multV = settings->multV();
      in.multA = settings->multA();
    } else {
      in.refV = ReferenceFromText(soReadString(Format("PWR%d-reference-volts", {number}), QStringLiteral("0")));
      in.refA = ReferenceFromText(soReadString(Format("PWR%d-reference-ampers", {number}), QStringLiteral("0")));
      in.multV = MultiplierFromText(soReadString(Format("PWR%d-mult-volt", {number}), QStringLiteral("1")), 1, 100);
      in.multA = MultiplierFromText(soReadString(Format("PWR%d-mult-amper", {number}), QStringLiteral("1")), 1, 100);
    }
    // A missing limit box gives -1.
    in.limitMax = page->cbbPowerLimitMax ? PowerLimitFromText(page->cbbPowerLimitMax->currentText()) : -1;
    in.limitMin = page->cbbPowerLimitMin ? PowerLimitFromText(page->cbbPowerLimitMin->currentText()) : -1;
    // A league class moves the limits by the competitor's speaker rate.
    if (page->isLeague())
      if (const competition::TCustomClass* c = page->currentClass()) {
        in.leagueLoaded = true;
        // A factor absent from the class parameters reads as 0. hasCompetitor keeps its default
        // unless a rate callback is set.
        in.coneCalcMax = pages::ClassInt(c->soClassParams, QStringLiteral("cone-calc-max"), 0);
        in.coneCalcMin = pages::ClassInt(c->soClassParams, QStringLiteral("cone-calc-min"), 0);
        if (const THybridCompetitorRate& rate = competitorRate()) in.hasCompetitor = rate(page, panel, &in.speakerRate);
      }

    // The overflow before the block is kept so that the overflow is logged only when it changes,
    // not on every block while it stays the same.
    const double before = P.FPowerOverflow;
    const THybridPowerShown out =
        calcOf(panel).CalcGybridPWR(buf, n, in, P.hybridPowerHeld, P.PWR_SPLPeakDetected, P.FPowerOverflow);
    for (const QString& line : out.log) LogLine(QStringLiteral("QUELMAR"), line);
    if (P.FPowerOverflow >= 0 && P.FPowerOverflow != before)
      LogLine(QStringLiteral("QUELMAR"), Format("[GYBRID] channel %d power outside the limits: %d (the run ends STOP NORMAL_POWER)",
                                                {number, int(std::lround(P.FPowerOverflow))}));
    // The last values are stored even when no tablo is given, so auto calibration aims from the
    // latest block either way.
    if (out.computed && settings) {
      settings->LastVoltValue = out.lastVoltValue;
      settings->LastAmperValue = out.lastAmperValue;
    }
    // Nothing is drawn for a block that did not compute, or when there is no tablo.
    if (!out.computed || !tablo) return;
    tablo->setMultV(out.multV);
    tablo->setMultA(out.multA);
    tablo->setVoltValue(out.volts);
    tablo->setAmperValue(out.amperes);
    // While an overflow is set (>= 0), the board shows the overflow value instead of the live
    // watts. For example, an overflow of 250 shows 250 whatever out.watts is.
    const double shown = P.FPowerOverflow >= 0 ? P.FPowerOverflow : out.watts;
    tablo->setWattValue(boardtext::WattText(shown, out.voltAmperes));
    tablo->SetPowerOverflow(P.FPowerOverflow);
    // voltAmperes chooses which state field receives the reading; the other field keeps its
    // previous value.
    if (out.voltAmperes) P.PWR_VA = out.watts;
    else P.PWR_Watt = out.watts;
    P.scoreboard.powerPanelVisible = true;
    P.scoreboard.volt = out.volts;
    P.scoreboard.ampere = out.amperes;
  } catch (const std::exception& e) {
    // Any std::exception from reading the boxes or from the calculation ends only this block.
    LogLine(QStringLiteral("QUELMAR"), QStringLiteral("[GYBRID] TfmMain.CalcGybridPWR except: ") + QString::fromUtf8(e.what()));
  }
}
