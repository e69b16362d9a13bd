#pragma once
// The class composer of the league editor, without widgets.
//
// It holds what the class tab of the "League Wizard" shows: the chosen mode
// and hybrid quantity (the mode bits), every drop-down list, check box and
// the points table of the parameter panels, which panel and which control is
// visible, and the rules that keep the user's choices consistent (ordered
// ranges, power channels that switch to DC, the tone counter, ...). The
// window is a view over it: it draws the controls named here and hands each
// user action back as a call. Building the class parameters from the
// controls, in the group order of the parameter table, gives the first
// rejection or the parameters the league file stores.

#include "competition/classparams.h"
#include "competition/leagues.h"
#include "core/types.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace competition {

// A drop-down list of a panel. For an editable list `text` is what the box
// shows (typed or chosen); for a fixed list it is the chosen entry's text.
struct TWizardChoice {
  QString name;     // the control's name ("cbbMeasurePeriod")
  QString caption;  // the label beside it, also its accessible name
  QStringList items;
  int index = -1;
  QString text;
  bool editable = false;
  bool enabled = true;
  bool visible = true;

  void select(int i);
  // Chooses the entry that reads `t` (numbers compared by value), or, when
  // there is none, shows `t` as typed text with no entry chosen.
  void show(const QString& t);
};

struct TWizardCheck {
  QString name;
  QString caption;
  bool checked = false;
  bool visible = true;
};

struct TWizardPanel {
  QString name;      // "pMeasurePeriod", ...
  QString caption;   // the panel's group caption (may be empty)
  quint32 mask = 0;  // shown when it shares a bit with the mode bits
  QStringList controls;
  bool visible = false;
};

// One rule row of the RTA points table, as typed.
struct TPointsRule {
  QString ejection;
  QString substraction;
  int rule = 8;  // "rta-mode-index"; an empty hidden cell counts as 0
};

// One entry of the mode list.
struct TWizardMode {
  QString name;  // "SPL", "RTA", ...
  quint32 bit;
  TPageMode mode;
};

class TClassComposer {
 public:
  TClassComposer();

  static const std::vector<TWizardMode>& Modes();
  // The rule names of the points table ("First" ... "Any"), in index order.
  static QStringList RuleNames();
  // "Show on main screen" entries and their stored names.
  static QStringList ShowOnMainScreenNames();
  static QStringList ShowOnMainScreenKeys();

  // ------------------------------------------------------------ mode
  int modeIndex() const { return modeIndex_; }
  // Chooses an entry of the mode list (-1: none) and refreshes the panels.
  void SelectMode(int index);
  // Chooses an entry of the hybrid list by position and refreshes the
  // hybrid group only.
  void SelectHybrid(int index);
  // The bits of the class being composed (0 when no mode is chosen).
  quint32 ModeBits() const;
  TPageMode Mode() const;
  THybridMode HybridMode() const;
  // Starts composing from an existing class: its parameters fill the panels
  // (missing keys take their defaults), its mode and hybrid entry are chosen.
  void TakeClass(const TCustomClass& cls);
  // The window shows no mode when it opens; the hybrid choice is kept.
  void ClearMode();

  // The station runs in RBR mode: the octave-corrections grid is shown.
  void SetRbrMode(bool on) { rbr_ = on; }
  bool RbrMode() const { return rbr_; }

  // ------------------------------------------------------------ controls
  const std::vector<TWizardPanel>& Panels() const { return panels_; }
  const TWizardPanel* Panel(const QString& name) const;
  bool HasChoice(const QString& name) const { return choices_.contains(name); }
  const TWizardChoice& Choice(const QString& name) const;
  bool HasCheck(const QString& name) const { return checks_.contains(name); }
  const TWizardCheck& Check(const QString& name) const;
  // A control is shown when its panel is shown and it is not hidden itself.
  bool IsShown(const QString& control) const;

  // A choice in a list (as the user picks it), followed by its change rule.
  void Choose(const QString& name, int index);
  // Typing into an editable list; the change rule runs as for a choice.
  void Type(const QString& name, const QString& text);
  // Leaving an editable box (the tone counter and THD boxes check it then).
  void Leave(const QString& name);
  void SetChecked(const QString& name, bool on);

  // "Compatible devices".
  struct Device {
    QString name;
    bool checked = true;
  };
  const std::vector<Device>& Devices() const { return devices_; }
  void SetDeviceChecked(int i, bool on);

  // The octave corrections (twelve bands, as typed).
  const QStringList& OctaveCorrections() const { return octave_; }
  void SetOctaveCorrection(int band, const QString& text);

  // ------------------------------------------------------------ points table
  const std::vector<TPointsRule>& Rules() const { return rules_; }
  int selectedRule() const { return selectedRule_; }  // -1: the header
  void SelectRule(int row) { selectedRule_ = row >= -1 && row < int(rules_.size()) ? row : -1; }
  void SetRuleEjection(int row, const QString& t);
  void SetRuleSubstraction(int row, const QString& t);
  void SetRuleType(int row, int rule);
  void AddRule();     // an empty row directly below the selected one
  void DeleteRule();  // never the header nor the last rule row
  void RuleUp();      // the selection stays where it was
  void RuleDown();

  // ------------------------------------------------------------ building
  // The parameters of the class as the panels hold them. Returns the first
  // rejection's message (empty when the class is accepted).
  QString BuildParams(QJsonObject* out) const;

 private:
  TWizardChoice& choice(const QString& name);
  TWizardCheck& check(const QString& name);
  void addChoice(const QString& name, const QString& caption, const QStringList& items, bool editable = false);
  void addCheck(const QString& name, const QString& caption);
  void addPanel(const QString& name, const QString& caption, quint32 mask, const QStringList& controls);

  void refresh(bool hybridOnly);
  void layoutPanels();
  void rebuildHybridList();
  void rebuildDevices();
  QJsonValue param(const QString& key) const;
  void fillKey(const QString& key);
  void fillRta();
  void applyShowOnMainScreen();
  void applyChannels();
  void applyPowerMode(int ch, bool fromUser);
  void applyPowerHold(int ch);
  void applyPwrMode();
  void onChange(const QString& name, bool typed);
  QJsonValue valueOf(const QString& key) const;

  std::vector<TWizardPanel> panels_;
  QMap<QString, TWizardChoice> choices_;
  QMap<QString, TWizardCheck> checks_;
  std::vector<Device> devices_;
  std::vector<TPointsRule> rules_;
  int selectedRule_ = 0;
  QStringList octave_;
  std::array<QStringList, 4> savedThd_;  // hold entries taken away while a channel is DC
  int modeIndex_ = -1;
  bool rbr_ = false;
  std::optional<QJsonObject> editedParams_;
};

// Registry-form GUID: "{" 8-4-4-4-12 upper-case hexadecimal digits "}".
QString NewClassGuid();

}  // namespace competition
