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

<<<<<<< HEAD
=======
bool ReadWavHeader(QIODevice& dev, TWavInfo* info, QString* error, int maxChannels) {
  TWavInfo out;
  const qint64 total = dev.size();
  if (!dev.seek(0)) return fail(error, QStringLiteral("cannot read the file"));
  char head[12];
  if (dev.read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return fail(error, QStringLiteral("not a RIFF/WAVE file"));
  qint64 pos = 12;
  bool haveFmt = false;
  while (pos + 8 <= total) {
    char ch[8];
    if (!dev.seek(pos) || dev.read(ch, 8) != 8) return fail(error, QStringLiteral("truncated chunk header"));
    const quint32 size = le32(ch + 4);
    const qint64 body = pos + 8;
    const qint64 left = total - body;
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      if (size < 16 || qint64(size) > left) return fail(error, QStringLiteral("bad format chunk"));
      char fmt[40] = {};
      const qint64 want = std::min<qint64>(size, 40);
      if (dev.read(fmt, want) != want) return fail(error, QStringLiteral("bad format chunk"));
      out.formatTag = le16(fmt);
      out.channels = le16(fmt + 2);
      out.sampleRate = int(std::min<quint32>(le32(fmt + 4), quint32(std::numeric_limits<int>::max())));
      out.blockAlign = le16(fmt + 12);
      out.bitsPerSample = le16(fmt + 14);
      if (out.formatTag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes name it.
        if (size < 40) return fail(error, QStringLiteral("bad extensible format chunk"));
        out.formatTag = le16(fmt + 24);
      }
      haveFmt = true;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      if (!haveFmt) return fail(error, QStringLiteral("data chunk before the format chunk"));
      out.dataOffset = body;
      out.dataBytes = std::min<qint64>(qint64(size), std::max<qint64>(left, 0));
      break;
    }
    // Chunks are padded to an even length.
    const qint64 next = body + qint64(size) + (size & 1);
    if (next <= pos) return fail(error, QStringLiteral("bad chunk size"));
    pos = next;
  }
  if (!haveFmt) return fail(error, QStringLiteral("no format chunk"));
  if (out.dataOffset == 0) return fail(error, QStringLiteral("no data chunk"));
  if (out.formatTag != 1) return fail(error, QStringLiteral("not PCM (format %1)").arg(out.formatTag));
  if (out.bitsPerSample != 16) return fail(error, QStringLiteral("not 16-bit (%1 bits)").arg(out.bitsPerSample));
  if (out.channels < 1 || out.channels > maxChannels)
    return fail(error, QStringLiteral("%1 channels (1 to %2 can be measured)").arg(out.channels).arg(maxChannels));
  if (out.blockAlign != out.channels * 2) return fail(error, QStringLiteral("bad block alignment"));
  if (out.sampleRate < 1) return fail(error, QStringLiteral("bad sample rate"));
  out.dataBytes -= out.dataBytes % out.blockAlign;
  if (info) *info = out;
  return true;
}

>>>>>>> power
bool WriteWav16(const QString& path, int sampleRate, int channels, const std::vector<int16_t>& interleaved,
                QString* error) {
  QByteArray b;
  const quint32 dataBytes = quint32(interleaved.size() * 2);
  b.append("RIFF");
  put32(b, 36 + dataBytes);
  b.append("WAVE");
  b.append("fmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, quint16(channels));
  put32(b, quint32(sampleRate));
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
