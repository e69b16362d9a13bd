#pragma once
// WAV files as a sample source: 16-bit PCM read as raw 16-bit values, the
// way a sound-card meter delivers them.

#include "engine/source.h"

#include <QFile>
#include <QIODevice>
#include <QString>

struct TWavInfo {
  int formatTag = 0;
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  int blockAlign = 0;
  qint64 dataOffset = 0;  // first byte of the samples
  qint64 dataBytes = 0;   // whole frames present in the stream
};

// Reads the header of a RIFF/WAVE stream from its start, checking every
// chunk size against the stream. Accepts PCM (also in the extensible
// format) with 16 bits and 1 to 4 channels; `error` gets a one-line reason
// otherwise. A data chunk longer than the stream counts only what is there.
// `maxChannels` widens the channel count for readers of other recordings
// (the power command reads up to eight sensor words per frame).
bool ReadWavHeader(QIODevice& dev, TWavInfo* info, QString* error, int maxChannels = 4);

// Writes a 16-bit PCM WAV file (tests and tools).
bool WriteWav16(const QString& path, int sampleRate, int channels, const std::vector<int16_t>& interleaved,
                QString* error = nullptr);

class TWavFileSource : public TSampleSource {
 public:
  // Opens and checks the file; Valid() tells whether it can be read.
  explicit TWavFileSource(const QString& path);
  bool Valid() const { return valid_; }
  QString Error() const { return error_; }
  const TWavInfo& Info() const { return info_; }

  TInputKind Kind() const override { return TInputKind::SoundCard; }
  bool Live() const override { return false; }
  bool Exhausted() const override { return left_ <= 0; }
  long long ClockMs() const override;
  void Open(const TSourceOpenParams& params) override;
  void Close() noexcept override {}
  int ReadableBytes() override;
  int ReadBytes(uint8_t* dst, int maxBytes) override;

 private:
  QFile file_;
  TWavInfo info_;
  bool valid_ = false;
  QString error_;
  qint64 left_ = 0;
  int clockRate_ = 0;  // the run's sample rate (Open)
};
