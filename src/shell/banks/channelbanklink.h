#pragma once
// The bank controls of every measuring page's channel panels: the four bank
// squares and their show boxes, Save, Load and Export. The engine side is
// engine/banks/channelbanks.h; this joins it to the panels, the file
// dialogs and the plots.

class TfmMain;
class TStartStop;

// Wires the bank controls of each measuring page the window builds.
void InstallChannelBanks(TfmMain* window, TStartStop* control);
