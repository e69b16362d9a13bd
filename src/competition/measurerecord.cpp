/*
 * Turns a finished channel's result record, or a finished AC/DC measurement, into a new TMeasure
 * appended to a member. CreateMeasurePerChannel decides from the member's tick and the context
 * whether to record at all, then updates the member's measurement count and result colour and
 * copies the record's values. RecordAcdcMeasure records every time it gets a member.
 */
#include "competition/measurerecord.h"

#include "core/log.h"

namespace competition {

TMeasure* CreateMeasurePerChannel(TMember* member, ChannelResult& record, const ChannelContext& ctx) {
  if (!member) return nullptr;
  try {
    // An unticked member is recorded only while the bracket is measured.
    if (!member->bMeasChecked && !ctx.standingMode) return nullptr;
    auto m = std::make_unique<TMeasure>();
    m->Log = record.MeasureLog;
    if (ctx.standingMode) m->StandingLevel = ctx.standingLevel;
    // A broken measurement, or one taken in bracket mode, does not raise the member's measurement
    // count.
    if (record.ResultFinal != rfBreaking && !ctx.standingMode)
      member->setMeasureCountProperty(member->MeasureCountProperty() + 1);

    // This writes into the caller's record, so the caller sees the zeros too, and the copies below
    // take them.
    if (ctx.pageMode == pmSQL_LGAMES && record.ResultFinal != rfNormal) {
      record.ResultPower = 0;
      record.ResultFrequency = 0;
    }
    switch (record.ResultFinal) {
      case rfNormal: member->cResultFinal = clResultGood; break;
      case rfBreaking: member->cResultFinal = clResultBreaking; break;
      default: member->cResultFinal = clResultOut; break;
    }

    TMeasure* ms = member->AddMeasure(std::move(m));
    // In wind mode the wind value is stored as the result.
    ms->ResultPower = ctx.windMode ? record.ResultWind : record.ResultPower;
    ms->ResultFrequency = record.ResultFrequency;
    ms->ResultFinal = record.ResultFinal;
    // The unsigned time is clamped, so any value above INT32_MAX is stored as INT32_MAX.
    ms->ResultMeasureTime = int(std::min<unsigned>(record.ResultMeasureTime, INT32_MAX));
    // The values are copied, not shared: a later result of the panel (for
    // example a SubsonicSuicide summary appended to its array) must not change
    // a measurement already recorded.
    ms->ResultPWRdata = record.ResultPWRdata;
    ms->ResultSqlData = record.ResultSqlData;
    ms->ResultSplData = record.ResultSplData;
    ms->CommonAttr = record.CommonAttr;
    ms->DatetimeOfMeasure = DateTimeNow();
    // A blank unit suffix, even one of spaces only, is stored as "dB".
    ms->Edizm = ctx.unitSuffix.trimmed().isEmpty() ? QStringLiteral("dB") : ctx.unitSuffix.trimmed();
    return ms;
  } catch (const std::exception& e) {
    LogFormat("CreateMeasurePerChannel except: %s", {QString::fromUtf8(e.what())});
    return nullptr;
  }
}

TMeasure* RecordAcdcMeasure(TMember* member, const AcdcResult& r) {
  if (!member) return nullptr;
  TMeasure* ms = member->AddMeasure(std::make_unique<TMeasure>());
  ms->ResultPower = r.ResultPower;
  ms->Edizm = r.Edizm;
  ms->ResultFrequency = r.ResultFrequency;
  // A measurement stopped by hand is stored as broken.
  ms->ResultFinal = r.stoppedByHand ? rfBreaking : rfNormal;
  ms->ResultMeasureTime = r.ResultMeasureTime;
  ms->Fictive = false;
  ms->CanDeleted = false;
  ms->StandingLevel = -1;
  ms->DatetimeOfMeasure = DateTimeNow();
  ms->ResultAdditData = r.ResultAdditData;
  return ms;
}

}  // namespace competition
