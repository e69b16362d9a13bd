#pragma once
// The live input level of the chosen device on the configuration page: the
// device is read at 22 050 samples per second in blocks of 256 while the
// page is open, so a user sees that the meter is alive before measuring.
// Sound-card meters only; other devices show that no live level is read.

#include "core/types.h"

#include <QGroupBox>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;
class TSampleSource;

// The level of one block of signed 16-bit samples (channel `ch` of
// `channels` interleaved), in dB below full scale; -90 for silence.
double BlockLevelDbfs(const int16_t* frames, int frameCount, int channels, int ch);

class TLevelMeters : public QGroupBox {
  Q_OBJECT
 public:
  explicit TLevelMeters(QWidget* parent = nullptr);
  ~TLevelMeters() override;

  // Switches the meters on (on the selected device) or off.
  void LevelMetersEnable(bool on);
  bool enabled() const { return on_; }
  // The device changed: a running meter starts again on the new one.
  void restart();
  // Level of channel `ch` last shown (dBFS).
  double level(int ch) const { return ch >= 0 && ch < int(levels_.size()) ? levels_[size_t(ch)] : -90; }
  int blocksRead() const { return blocks_; }

  static constexpr int kSampleRate = 22050;
  static constexpr int kBlockSize = 256;

 private:
  void start();
  void stop();
  void poll();
  void show(int ch, double db);

  bool on_ = false;
  int channels_ = 1;
  int blocks_ = 0;
  std::unique_ptr<TSampleSource> source_;
  QTimer* timer_;
  QLabel* lblState_;
  std::vector<QProgressBar*> bars_;
  std::vector<QLabel*> values_;
  std::vector<double> levels_;
  QByteArray pending_;
};
