#pragma once
// Recording a channel's state changes and its result record.

#include "engine/engine.h"
#include "engine/enginestate.h"

#include <QString>

// Records `state` for one channel: a time-stamped line in its MeasureLog and
// the effect of the state ("START" empties the log, "STOP ..." sets
// ResultFinal, "RESULT" builds the result record from the channel's values).
void ApplyChannelState(TMeasureEngine& engine, TPageState& page, TChannelState& panel, const QString& state);

// The result record as one JSON object (the values, the final state, the
// detail objects that exist, the summary lines and the log), for the
// command line and for checking.
OrderedJsonObject ChannelResultJson(const TChannelState& panel);
