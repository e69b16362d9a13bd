/*
 * Shows a live input level for the selected sound-card device. start opens a sample source and a
 * 50 ms timer drives poll, which drains the source into pending_ and measures the last whole block
 * with BlockLevelDbfs. show then displays each channel's value. stop closes the source and resets
 * the display; LevelMetersEnable and restart decide when start and stop run.
 */
#include "shell/pages/levelmeters.h"

#include "core/format.h"
#include "core/log.h"
#include "devices/catalogue.h"
#include "engine/devicesources.h"
#include "engine/source.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <cmath>

double BlockLevelDbfs(const int16_t* frames, int frameCount, int channels, int ch) {
  // Out-of-range arguments give the floor value -90.
  if (frameCount <= 0 || channels <= 0 || ch < 0 || ch >= channels) return -90;
  double sum = 0;
  for (int i = 0; i < frameCount; ++i) {
    // Frames are interleaved, so sample i of channel ch sits at i * channels + ch; dividing by
    // 32768 maps it into [-1, 1).
    const double v = frames[size_t(i) * size_t(channels) + size_t(ch)] / 32768.0;
    sum += v * v;
  }
  const double rms = std::sqrt(sum / frameCount);
  // RMS in dBFS, floored at -90: a constant 16384 gives rms 0.5 and about -6.02 dB, and silence
  // gives -90.
  return rms <= 0 ? -90 : std::max(-90.0, 20.0 * std::log10(rms));
}

TLevelMeters::TLevelMeters(QWidget* parent) : QGroupBox(QStringLiteral("Input level"), parent) {
  setObjectName(QStringLiteral("grpLevelMeters"));
  auto grid = new QGridLayout(this);
  lblState_ = new QLabel(this);
  // The state and value labels show data: no object name, so that a
  // language change never writes a designed text over them.
  grid->addWidget(lblState_, 0, 0, 1, 3);
  for (int ch = 0; ch < 2; ++ch) {
    auto name = new QLabel(QStringLiteral("Channel %1").arg(ch + 1), this);
    name->setObjectName(QStringLiteral("lblLevelChannel%1").arg(ch + 1));
    auto bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("pbLevel%1").arg(ch + 1));
    // The bar's range is the dB scale itself, -90 to 0.
    bar->setRange(-90, 0);
    bar->setValue(-90);
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Input level %1").arg(ch + 1));
    auto value = new QLabel(this);
    value->setMinimumWidth(70);
    value->setAccessibleName(QStringLiteral("Input level %1 value").arg(ch + 1));
    grid->addWidget(name, ch + 1, 0);
    grid->addWidget(bar, ch + 1, 1);
    grid->addWidget(value, ch + 1, 2);
    bars_.push_back(bar);
    values_.push_back(value);
  }
  levels_.assign(2, -90);
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &TLevelMeters::poll);
  // stop uses timer_, so it runs last; it leaves every row at -90 and the state at Off.
  stop();
}

TLevelMeters::~TLevelMeters() { stop(); }

void TLevelMeters::LevelMetersEnable(bool on) {
  // Repeated calls with the same value do nothing.
  if (on == on_) return;
  on_ = on;
  if (on)
    start();
  else
    stop();
}

void TLevelMeters::restart() {
  if (!on_) return;
  stop();
  start();
}

void TLevelMeters::start() {
  blocks_ = 0;
  pending_.clear();
  const int model = devices::GetDevMode();
  // Only these models get meters, and only U1_PRO reads two channels.
  const bool soundCard = model == dmORMA_U1 || model == dmORMA_U1_PRO || model == dmORMA_U2 || model == dmORMA_U3;
  channels_ = model == dmORMA_U1_PRO ? 2 : 1;
  for (int ch = 0; ch < 2; ++ch) {
    bars_[size_t(ch)]->setVisible(soundCard && ch < channels_);
    values_[size_t(ch)]->setVisible(soundCard && ch < channels_);
    // Rows beyond the channel count, and all rows for other devices, are hidden.
    findChild<QLabel*>(QStringLiteral("lblLevelChannel%1").arg(ch + 1))->setVisible(soundCard && ch < channels_);
  }
  // For other devices no source or timer starts, though on_ stays true.
  if (!soundCard) {
    lblState_->setText(devices::HasSelectedDevice() ? QStringLiteral("No live level for this device")
                                                    : QStringLiteral("No device selected"));
    return;
  }
  try {
    source_ = MakeDeviceSource(model, devices::GetRecDev());
    TSourceOpenParams p;
    p.sampleRate = kSampleRate;
    p.blockSize = kBlockSize;
    p.channels = channels_;
    // Room for five blocks of 16-bit samples: 5 * 256 * 2 = 2560 bytes for mono, 5120 for stereo.
    p.bufferBytes = 5 * kBlockSize * 2 * channels_;
    p.mode = pmConf;
    if (!source_) throw std::runtime_error("no source for the device");
    source_->Open(p);
    lblState_->setText(QStringLiteral("Reading %1 samples per second").arg(kSampleRate));
    timer_->start();
  } catch (const std::exception& e) {
    // On any failure the timer is not started and the source is dropped, so poll does nothing.
    LogLine(QStringLiteral("LevelMetersEnable except: ") + QString::fromUtf8(e.what()));
    lblState_->setText(QStringLiteral("The device could not be opened"));
    source_.reset();
  }
}

void TLevelMeters::stop() {
  timer_->stop();
  if (source_) {
    source_->Close();
    source_.reset();
  }
  for (int ch = 0; ch < 2; ++ch) show(ch, -90);
  lblState_->setText(QStringLiteral("Off"));
}

void TLevelMeters::poll() {
  if (!source_) return;
  // 512 bytes per block for mono, 1024 for stereo.
  const int blockBytes = kBlockSize * 2 * channels_;
  uint8_t buf[8192];
  // Read what is waiting; show the level of the last whole block.
  for (int guard = 0; guard < 64; ++guard) {
    // At most 64 reads of 8192 bytes per tick bound the time spent draining.
    const int n = source_->ReadBytes(buf, int(sizeof buf));
    if (n <= 0) break;
    pending_.append(reinterpret_cast<const char*>(buf), n);
  }
  if (pending_.size() < blockBytes) return;
  // Only the last whole block is measured; older whole blocks are counted and dropped. Example,
  // mono with 1300 bytes pending: whole = 2, the block at offset 512 is measured and 276 bytes
  // wait for the next tick.
  const qsizetype whole = pending_.size() / blockBytes;
  const auto* last = reinterpret_cast<const int16_t*>(pending_.constData() + (whole - 1) * blockBytes);
  for (int ch = 0; ch < channels_; ++ch) show(ch, BlockLevelDbfs(last, kBlockSize, channels_, ch));
  blocks_ += int(whole);
  pending_.remove(0, whole * blockBytes);
}

void TLevelMeters::show(int ch, double db) {
  if (ch < 0 || ch >= int(bars_.size())) return;
  levels_[size_t(ch)] = db;
  bars_[size_t(ch)]->setValue(int(std::lround(db)));
  // At or below -90 the value reads as no signal; the same text goes to assistive tools.
  const QString text = db <= -90 ? QStringLiteral("-- dBFS") : Format("%.1f dBFS", {db});
  values_[size_t(ch)]->setText(text);
  values_[size_t(ch)]->setAccessibleDescription(text);
}
