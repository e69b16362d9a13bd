#pragma once
// Where other windows open the award windows.

#include <functional>
#include <vector>

class QWidget;

namespace competition {
class TEvent; class TMember; class EventDatabase;
// The print manager over the ticked members of an event; `onPrinted(member)` is called for each
// member whose certificate went to the printer (the caller clears that member's tick).
void ShowAwardPrintManager(QWidget* parent, TEvent& event, const std::vector<TMember*>& ticked,
                           const std::function<void(TMember*)>& onPrinted);
void ShowAwardWizard(QWidget* parent);   // the designer, from the start page's "Award Wizard"
}
