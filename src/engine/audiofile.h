#pragma once
// Recorded audio files as a sample source: WAV (also WAVE_FORMAT_EXTENSIBLE
// and files with extra chunks), RF64 and W64 for long recordings, AIFF/AIFC
// and FLAC, read through libsndfile in blocks as the engine consumes them, so
// a two-hour recording takes no more memory than a short one.
//
// Whatever the file holds, the engine gets what a sound-card meter delivers:
// signed 16-bit frames.
//   - Integer samples (8, 16, 24, 32 bits) are scaled to the 16-bit range and
//     rounded to the nearest step, so a 16-bit file passes unchanged and a
//     24-bit or 32-bit file whose extra low bits are zero gives exactly the
//     samples of its 16-bit original.
//   - Float samples (32, 64 bits) take 1.0 as full scale; values beyond it
//     (and NaN) are clipped to full scale and counted.
//
// A file whose samples end before its header says (a recording cut short, a
// copy that stopped) is read up to where it ends and the shortfall is told
// once the reading gets there; it is never padded with silence.

#include "engine/source.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct TAudioFileInfo {
  QString format;             // the container, e.g. "WAV", "FLAC", "RF64"
  QString encoding;           // the samples, e.g. "Signed 24 bit PCM", "32 bit float"
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;      // of one stored sample (8 to 64)
  bool floating = false;      // float samples (1.0 is full scale)
  qint64 frames = 0;          // frames the file holds (as far as known before reading)
  qint64 declaredFrames = -1; // frames the header declares; -1 when it does not say
  // The stream handed to the engine: interleaved 16-bit little-endian frames.
  int blockAlign = 0;         // bytes of one delivered frame (channels * 2)
  qint64 dataBytes = 0;       // bytes of all frames held (frames * blockAlign)
};

// Reads one audio file frame by frame. Not copyable; one reader per run.
class TAudioFileReader {
 public:
  TAudioFileReader();
  ~TAudioFileReader();
  TAudioFileReader(const TAudioFileReader&) = delete;
  TAudioFileReader& operator=(const TAudioFileReader&) = delete;

  // Opens a file or a file's bytes held in memory and checks that the
  // station can measure it; false with a one-line reason otherwise (for a
  // file libsndfile cannot read, its own message).
  // `maxChannels` widens the channel count for recordings that are not
  // measured channel by channel (sensor words of the power command).
  bool Open(const QString& path, QString* error, int maxChannels = 4);
  bool OpenBytes(const QByteArray& bytes, QString* error, int maxChannels = 4);

  const TAudioFileInfo& Info() const { return info_; }

  // Up to maxFrames frames as interleaved 16-bit samples; 0 at the end.
  int Read(int16_t* dst, int maxFrames);
  bool AtEnd() const { return atEnd_; }
  qint64 FramesRead() const { return framesRead_; }
  // Float samples clipped at full scale so far.
  qint64 ClippedSamples() const { return clipped_; }
  // Once AtEnd(): what kept the file from being read whole (fewer frames
  // than the header declares, or a decoding error), as one line; empty when
  // it was read whole.
  QString Shortfall() const;

 private:
  struct Impl;
  bool Start(QString* error, int maxChannels);
  std::unique_ptr<Impl> d_;
  TAudioFileInfo info_;
  bool atEnd_ = false;
  qint64 framesRead_ = 0;
  qint64 clipped_ = 0;
  QString readError_;
};

class TAudioFileSource : public TSampleSource {
 public:
  // Opens and checks the file; Valid() tells whether it can be read.
  explicit TAudioFileSource(const QString& path);
  bool Valid() const { return valid_; }
  QString Error() const { return error_; }
  const TAudioFileInfo& Info() const { return reader_.Info(); }
  const TAudioFileReader& Reader() const { return reader_; }

  // After a run: a one-line account of a file that ended short or could not
  // be decoded to its end, once the run got there; empty otherwise.
  QString Shortfall() const { return reader_.AtEnd() ? reader_.Shortfall() : QString(); }
  // Float samples clipped at full scale in what the run read.
  qint64 ClippedSamples() const { return reader_.ClippedSamples(); }

  TInputKind Kind() const override { return TInputKind::SoundCard; }
  bool Live() const override { return false; }
  bool Exhausted() const override { return valid_ ? (pos_ >= filled_ && reader_.AtEnd()) : true; }
  long long ClockMs() const override;
  void Open(const TSourceOpenParams& params) override;
  void Close() noexcept override {}
  int ReadableBytes() override;
  int ReadBytes(uint8_t* dst, int maxBytes) override;

 private:
  void Refill();
  TAudioFileReader reader_;
  bool valid_ = false;
  QString error_;
  std::vector<int16_t> frames_;  // one refill's samples, little-endian
  size_t filled_ = 0;            // bytes of frames_ filled
  size_t pos_ = 0;               // next byte of frames_ to hand out
  qint64 bytesOut_ = 0;          // bytes handed out in all
  int clockRate_ = 0;            // the run's sample rate (Open)
};
