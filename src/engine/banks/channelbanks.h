#pragma once
// The engine side of a channel panel's bank controls: capture while no
// measurement runs, save, load and export. The handlers of the panel call
// these and then redraw the page; every touch of bank data happens under the
// engine's MeasureLock, because the spectrum step of a running measurement
// captures banks and reads them under the same lock.

#include "engine/banks/bankfile.h"
#include "engine/engine.h"

namespace banks {

// Bank b of channel c pressed. Marks the capture as pending; when the
// spectrum has been shown at least once (or banks were loaded) and no
// measurement runs, takes it at once from the channel's held level spectrum
// (empty when the channel has not measured yet), its peaks in the peak modes
// and its octave arrays. While a measurement runs the next spectrum step
// takes it. Returns true when the bank was taken now.
bool CaptureChannelBank(TMeasureEngine& engine, TPageState& page, int c, int b, bool measuring);

// The file bytes of channel c's banks.
QByteArray ChannelBankBytes(TMeasureEngine& engine, TPageState& page, int c);
// Saves them through the safe saver (the old file stays until the new one
// is complete). False with the reason.
bool SaveChannelBanks(const QString& path, TMeasureEngine& engine, TPageState& page, int c, QString* error);

enum class TLoadOutcome { Loaded, UnknownFormat, IncompatibleMode, ReadError };
// Reads and checks the whole file first; only a good file of a fitting mode
// replaces the four banks (and the plot banks' power values it carries) and
// sets SpectrumShown. `why` gets the reason of a refusal.
TLoadOutcome LoadChannelBanks(const QString& path, TMeasureEngine& engine, TPageState& page, int c,
                              QString* why = nullptr);

// The CSV lines of channel c's banks; octaveFraction 0 for the linear export.
QStringList ChannelBankCsv(TMeasureEngine& engine, TPageState& page, int c, int octaveFraction, QChar decimalPoint);

// Show box b of channel c: its bank's curve is drawn while ticked; the
// plot feed's bank curves are redrawn at once (for a page that does not
// measure; a running measurement redraws them with its next block anyway).
void ShowChannelBank(TMeasureEngine& engine, TPageState& page, int c, int b, bool shown);
// Whether channel c has a bank in slot b.
bool ChannelHasBank(TMeasureEngine& engine, TPageState& page, int c, int b);
// Redraws channel c's bank curves on its plot feed (after an idle capture or a load).
void RefreshChannelBanks(TMeasureEngine& engine, TPageState& page, int c);

}  // namespace banks
