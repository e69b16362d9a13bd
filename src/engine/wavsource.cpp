/*
 * Builds a 16-bit PCM WAV image in memory: a 44-byte RIFF header followed by the samples, all
 * little-endian through put16 and put32. It then writes the whole buffer in one call to the atomic
 * file writer.
 */
#include "engine/wavsource.h"

#include "core/safefile.h"

namespace {
void put32(QByteArray& b, quint32 v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
void put16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
}  // namespace

bool WriteWav16(const QString& path, int sampleRate, int channels, const std::vector<int16_t>& interleaved,
                QString* error) {
  QByteArray b;
  const quint32 dataBytes = quint32(interleaved.size() * 2);
  b.append("RIFF");
  // The RIFF size counts everything after its own 8 bytes: 1000 samples give 2000 data bytes and
  // 2036.
  put32(b, 36 + dataBytes);
  b.append("WAVE");
  b.append("fmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, quint16(channels));
  put32(b, quint32(sampleRate));
  // Bytes per second: 48000 Hz stereo gives 48000 * 2 * 2 = 192000.
  put32(b, quint32(sampleRate * channels * 2));
  put16(b, quint16(channels * 2));
  put16(b, 16);
  b.append("data");
  put32(b, dataBytes);
  for (int16_t v : interleaved) put16(b, quint16(v));
  QString why;
  if (core::WriteFileAtomically(path, b, &why)) return true;
  if (error) *error = why;
  return false;
}
