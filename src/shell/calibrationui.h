#pragma once
// Calibration against a known level in the windows: the configuration page's
// group (whether the selected device is calibrated under the capture-gain
// policy in force, "Calibrate..." and "Reset"), the dialog that measures and
// stores, and the badge a measuring page shows beside its print button.
//
// The measurement and the store are engine/levelcalibration.h's; this file
// only shows them.

#include "core/types.h"

#include <QDialog>
#include <QLabel>
#include <QObject>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TLevelCalibration;

// Raised whenever an offset was stored or reset, so that every view of the
// calibration state shows it again.
class TCalibrationNotifier : public QObject {
  Q_OBJECT
 public:
  static TCalibrationNotifier& instance();
 Q_SIGNALS:
  void changed();
};

// The state of the selected device for one page mode, as a page shows it:
// "Level: calibrated (+2.50 dB)", "Level: built-in calibration"; empty when
// the mode measures no sound level or no device is selected.
QString CalibrationBadgeText(TPageMode mode);
// The configuration page's line for the selected device: per family,
// calibrated with its offset or the built-in calibration, and the policy.
QString CalibrationStateText();

// The badge of a measuring page: follows the device, the page's mode (asked
// through `mode`) and the stored offsets.
class TCalibrationBadge : public QLabel {
  Q_OBJECT
 public:
  TCalibrationBadge(std::function<TPageMode()> mode, QWidget* parent = nullptr);
  void refresh();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::function<TPageMode()> mode_;
  TPageMode shownMode_ = pmNone;
};

// "Calibrate against a known level": the known level (typed, no default),
// the mode family, Measure, the reading and the tone's frequency, Store.
class TCalibrateDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TCalibrateDialog(QWidget* parent = nullptr);
  ~TCalibrateDialog() override;

 protected:
  void reject() override;

 private:
  void measure();
  void poll();
  void store();
  void updateButtons();
  void setStatus(const QString& text);

  QLabel* lblDevice_;
  QLineEdit* edtKnownLevel_;
  QComboBox* cbbFamily_;
  QPushButton* btnMeasure_;
  QPushButton* btnStore_;
  QPushButton* btnClose_;
  QLabel* lblReading_;
  QLabel* lblFrequency_;
  QLabel* lblSpread_;
  QLabel* lblStatus_;
  QTimer* timer_;
  std::unique_ptr<TLevelCalibration> run_;   // the measurement under way
  std::unique_ptr<TLevelCalibration> keep_;  // the last one finished (its key is stored)
  bool accepted_ = false;
  double newOffset_ = 0;
  struct Stored;
  std::unique_ptr<Stored> result_;
};

// Adds the configuration page's calibration group to `host` (vertical layout).
QGroupBox* BuildCalibrationGroup(QWidget* host);
