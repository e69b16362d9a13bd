#pragma once
// The power settings of a hybrid channel's scoreboard: the references, the
// auto-calibration targets and the multipliers of the AC/DC sensor paired
// with the channel. They share the AC/DC page's keys of the same channel
// number, so a sensor calibrated on either page reads the same on both.

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmPwrSettings : public QWidget {
  Q_OBJECT
 public:
  // `number`: the channel number (1..4) whose keys the frame keeps.
  explicit TfrmPwrSettings(int number, QWidget* parent = nullptr);

  int Tag() const { return FTag; }
  // Fills the edits from the stored keys (when the panel is paired with a
  // power sensor).
  void Load();

  // What a block is computed with: references, and multipliers outside
  // 1..100 counted as 1.
  double refV() const;
  double refA() const;
  double multV() const;
  double multA() const;

  // The last block's Vdc and Adc less their references (auto calibration
  // aims from these).
  double LastVoltValue = 0;
  double LastAmperValue = 0;

  QLineEdit* eReferenceV;
  QLineEdit* eReferenceA;
  QLineEdit* eAutoCalV;
  QLineEdit* eAutoCalA;
  QComboBox* cbbVoltMult;
  QComboBox* cbbAmperMult;
  QPushButton* btnAutoCalV;
  QPushButton* btnAutoCalA;
  QPushButton* btnCalReset;

 private:
  QString key(const char* fmt) const;
  int FTag;
  bool loading_ = false;
};

class TChannelPanel;
// A panel paired with a power sensor shows its scoreboard's "Calibration"
// button, with the settings refilled from the keys; otherwise the button and
// the settings are hidden.
void ShowPowerSettingsButton(TChannelPanel* panel, bool paired);
