#pragma once
// Decoder of the meters' sample lines (serial LCD meter and Bluetooth meter).
//
// Both meters send ASCII text, one 16-bit sample per line as four hexadecimal
// digits, high byte first ("12AB"). A line ends at CR or LF; a CR LF pair
// therefore gives an empty line, which is skipped like every line that is not
// exactly four characters long or whose pairs are not both hexadecimal.
// Samples are handed on as little-endian words: low byte, then high byte.
//
// The port appends whatever it received; readBlock then hands out whole
// samples. Lines are decoded as they arrive, so the only text kept is the
// unfinished last line, and that is never longer than a sample line: once it
// grows past four characters it cannot be a sample any more, and the rest of
// it up to the next line end is dropped. Decoded samples that nobody reads
// are kept up to kMaxPendingSamples; beyond that the oldest are dropped
// (counted in droppedSamples()), so a stalled reader cannot grow the buffer
// without end.

#include <QByteArray>

#include <cstdint>
#include <vector>

class MeterLineDecoder {
 public:
  // About two minutes of samples at the meters' 512 samples per second.
  static constexpr int kMaxPendingSamples = 1 << 16;

  // Adds received bytes (any split: a line may arrive in several pieces).
  void append(const QByteArray& bytes);
  void append(const char* data, int size);
  // Writes up to `wanted` bytes of samples (whole samples only, so an even
  // count never above `wanted`) and returns how many were written. Samples
  // that do not fit stay for the next call.
  int readBlock(uint8_t* buf, int wanted);
  // Forgets buffered samples and the unfinished line.
  void clear();

  // Decoded samples waiting to be read.
  int pendingSamples() const { return static_cast<int>(samples_.size() - readPos_); }
  // Samples dropped because the reader fell more than kMaxPendingSamples behind.
  long long droppedSamples() const { return dropped_; }

 private:
  void endLine();
  void pushSample(uint16_t v);

  std::vector<uint16_t> samples_;
  size_t readPos_ = 0;
  char line_[4] = {0, 0, 0, 0};
  int lineLen_ = 0;  // characters of the unfinished line; 5 means "too long"
  long long dropped_ = 0;
};
