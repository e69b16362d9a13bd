#include "engine/audiofile.h"

#include "core/errors.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// libsndfile reads through these, from a file or from bytes in memory alike
// (QFile also takes care of non-ASCII paths on every platform). libsndfile
// asks for a few kilobytes at a time; reading ahead in larger pieces keeps
// the number of system calls, and so the cost of reading, small.
struct ReadAhead {
  QIODevice* dev = nullptr;
  qint64 size = 0;
  qint64 pos = 0;       // where libsndfile reads next
  qint64 bufStart = 0;  // file offset of buf[0]
  qint64 bufLen = 0;
  std::vector<char> buf;  // sized at open: 256 KB, or the whole of a smaller file

  qint64 read(char* dst, qint64 count) {
    qint64 done = 0;
    while (done < count && pos < size) {
      if (pos < bufStart || pos >= bufStart + bufLen) {
        // Refill from the device at pos.
        bufLen = 0;
        bufStart = pos;
        if (dev->pos() != pos && !dev->seek(pos)) break;
        const qint64 got = dev->read(buf.data(), qint64(buf.size()));
        if (got <= 0) break;
        bufLen = got;
      }
      const qint64 n = std::min(count - done, bufStart + bufLen - pos);
      std::memcpy(dst + done, buf.data() + (pos - bufStart), size_t(n));
      done += n;
      pos += n;
    }
    return done;
  }
};

sf_count_t vioLength(void* user) { return static_cast<ReadAhead*>(user)->size; }
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
  auto* ra = static_cast<ReadAhead*>(user);
  qint64 base = 0;
  if (whence == SEEK_CUR) base = ra->pos;
  else if (whence == SEEK_END) base = ra->size;
  if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0) return -1;
  ra->pos = base + offset;
  return ra->pos;
}
sf_count_t vioRead(void* ptr, sf_count_t count, void* user) {
  return count <= 0 ? 0 : static_cast<ReadAhead*>(user)->read(static_cast<char*>(ptr), count);
}
sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t vioTell(void* user) { return static_cast<ReadAhead*>(user)->pos; }

// One line, whatever the library put in its message.
QString oneLine(const char* text) {
  const QString s = QString::fromUtf8(text ? text : "").simplified();
  return s.isEmpty() ? QStringLiteral("unknown error") : s;
}

QString formatName(int format) {
  SF_FORMAT_INFO fi{};
  fi.format = format;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name) return QString::fromLatin1(fi.name);
  return QStringLiteral("0x%1").arg(format, 0, 16);
}

// Bytes of one stored sample of the encodings read; 0 for any other.
int sampleBytes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

quint32 u32(const char* p, bool bigEndian) {
  return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

// How many bytes of samples the header of a WAV, RF64, W64 or AIFF file
// declares, from its chunk list: libsndfile quietly shortens a data chunk
// that runs past the end of the file, and only this tells how much is
// missing. -1 when the header does not say (a recorder that never filled in
// the size writes 0 or 0xFFFFFFFF) or the chunks cannot be followed.
qint64 declaredSampleBytes(QIODevice& dev, int major) {
  const qint64 total = dev.size();
  char head[40];
  auto readAt = [&](qint64 pos, int n) { return dev.seek(pos) && dev.read(head, n) == n; };
  if (!readAt(0, 12)) return -1;
  const int maxChunks = 100000;  // each step moves on by at least 8 bytes; this only bounds the time
  if (major == SF_FORMAT_W64) {
    static const unsigned char riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    static const unsigned char data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    if (!readAt(0, 16) || std::memcmp(head, riff, 16) != 0) return -1;
    qint64 pos = 40;  // riff GUID, size, wave GUID
    for (int i = 0; i < maxChunks && pos + 24 <= total; ++i) {
      if (!readAt(pos, 24)) return -1;
      const quint64 size = qFromLittleEndian<quint64>(head + 16);  // counts its own 24-byte header
      if (std::memcmp(head, data, 16) == 0) return size > 24 && size < quint64(1) << 62 ? qint64(size - 24) : -1;
      if (size < 24 || size > quint64(total)) return -1;
      pos += qint64((size + 7) & ~quint64(7));
    }
    return -1;
  }
  const bool aiff = major == SF_FORMAT_AIFF;
  const bool rf64 = major == SF_FORMAT_RF64;
  const bool big = aiff || std::memcmp(head, "RIFX", 4) == 0;
  if (aiff ? std::memcmp(head, "FORM", 4) != 0
           : (std::memcmp(head, rf64 ? "RF64" : (big ? "RIFX" : "RIFF"), 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0))
    return -1;
  qint64 ds64Data = -1;
  qint64 pos = 12;
  for (int i = 0; i < maxChunks && pos + 8 <= total; ++i) {
    if (!readAt(pos, 8)) return -1;
    const quint32 size = u32(head + 4, big);
    if (rf64 && std::memcmp(head, "ds64", 4) == 0) {
      if (size < 24 || !readAt(pos + 8, 24)) return -1;
      const quint64 d = qFromLittleEndian<quint64>(head + 8);
      ds64Data = d > 0 && d < quint64(1) << 62 ? qint64(d) : -1;
    } else if (!aiff && std::memcmp(head, "data", 4) == 0) {
      if (rf64 && size == 0xFFFFFFFFu) return ds64Data;
      return size == 0 || size == 0xFFFFFFFFu ? -1 : qint64(size);
    } else if (aiff && std::memcmp(head, "SSND", 4) == 0) {
      // The chunk begins with an offset to the first sample and a block size.
      if (size <= 8 || size == 0xFFFFFFFFu || !readAt(pos + 8, 8)) return -1;
      const quint32 offset = u32(head, true);
      return offset < size - 8 ? qint64(size) - 8 - offset : -1;
    }
    pos += 8 + qint64(size) + (size & 1);  // chunks are padded to an even length
  }
  return -1;
}

QString seconds(qint64 frames, int rate) { return QString::number(double(frames) / rate, 'f', 2); }

}  // namespace

struct TAudioFileReader::Impl {
  std::unique_ptr<QIODevice> dev;
  QByteArray bytes;  // OpenBytes: the device reads these
  ReadAhead io;
  SF_VIRTUAL_IO vio{vioLength, vioSeek, vioRead, vioWrite, vioTell};
  SNDFILE* sf = nullptr;
  std::vector<int32_t> ints;
  std::vector<float> floats;
  ~Impl() {
    if (sf) sf_close(sf);
  }
};

TAudioFileReader::TAudioFileReader() = default;
TAudioFileReader::~TAudioFileReader() = default;

bool TAudioFileReader::Open(const QString& path, QString* error, int maxChannels) {
  d_ = std::make_unique<Impl>();
  const QFileInfo fi(path);
  if (fi.exists() && !fi.isFile()) {
    if (error) *error = fi.isDir() ? QStringLiteral("is a folder, not an audio file") : QStringLiteral("not a regular file");
    return false;
  }
  auto file = std::make_unique<QFile>(path);
  // libsndfile reads in large pieces itself; a second buffer would only copy.
  if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    if (error) *error = QStringLiteral("cannot open the file: ") + file->errorString();
    return false;
  }
  d_->dev = std::move(file);
  return Start(error, maxChannels);
}

bool TAudioFileReader::OpenBytes(const QByteArray& bytes, QString* error, int maxChannels) {
  d_ = std::make_unique<Impl>();
  d_->bytes = bytes;
  auto buffer = std::make_unique<QBuffer>(&d_->bytes);
  buffer->open(QIODevice::ReadOnly);
  d_->dev = std::move(buffer);
  return Start(error, maxChannels);
}

bool TAudioFileReader::Start(QString* error, int maxChannels) {
  auto fail = [&](const QString& why) {
    if (d_->sf) sf_close(d_->sf);
    d_->sf = nullptr;
    atEnd_ = true;
    if (error) *error = why;
    return false;
  };
  info_ = TAudioFileInfo();
  atEnd_ = false;
  framesRead_ = clipped_ = 0;
  readError_.clear();
  if (d_->dev->size() == 0) return fail(QStringLiteral("the file is empty"));
  SF_INFO si{};
  d_->io.dev = d_->dev.get();
  d_->io.size = d_->dev->size();
  d_->io.buf.resize(size_t(std::min<qint64>(d_->io.size, 256 * 1024)));
  d_->sf = sf_open_virtual(&d_->vio, SFM_READ, &si, &d_->io);
  if (!d_->sf) return fail(QStringLiteral("not a readable audio file: ") + oneLine(sf_strerror(nullptr)));

  const int major = si.format & SF_FORMAT_TYPEMASK;
  const int subtype = si.format & SF_FORMAT_SUBMASK;
  info_.format = formatName(major);
  info_.encoding = formatName(subtype);
  // The containers a recording program or measuring suite writes; libsndfile
  // knows more, but these are the ones the station is tried with.
  const bool knownMajor = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
                          major == SF_FORMAT_W64 || major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC;
  if (!knownMajor) return fail(QStringLiteral("unsupported format %1 (WAV, RF64, W64, AIFF and FLAC are read)").arg(info_.format));
  const int bytes = sampleBytes(subtype);
  if (bytes == 0)
    return fail(QStringLiteral("unsupported sample encoding %1 (8 to 32-bit integer and 32 or 64-bit float are read)")
                    .arg(info_.encoding));
  if (si.channels < 1 || si.channels > maxChannels)
    return fail(QStringLiteral("%1 channels (1 to %2 can be measured)").arg(si.channels).arg(maxChannels));
  if (si.samplerate < 1) return fail(QStringLiteral("bad sample rate (%1 Hz)").arg(si.samplerate));

  info_.channels = si.channels;
  info_.sampleRate = si.samplerate;
  info_.bitsPerSample = bytes * 8;
  info_.floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
  info_.frames = std::max<qint64>(0, si.frames);
  info_.blockAlign = si.channels * 2;
  info_.dataBytes = info_.frames <= std::numeric_limits<qint64>::max() / info_.blockAlign ? info_.frames * info_.blockAlign
                                                                                          : std::numeric_limits<qint64>::max();
  if (major == SF_FORMAT_FLAC) {
    // FLAC's stream header gives the length in frames; what the frames hold
    // is only known once they are decoded.
    info_.declaredFrames = si.frames > 0 && si.frames < std::numeric_limits<sf_count_t>::max() ? si.frames : -1;
  } else {
    // The read-ahead seeks the device itself before its next refill.
    const qint64 declared = declaredSampleBytes(*d_->dev, major);
    info_.declaredFrames = declared >= 0 ? declared / (qint64(bytes) * si.channels) : -1;
  }
  return true;
}

int TAudioFileReader::Read(int16_t* dst, int maxFrames) {
  if (atEnd_ || !d_ || !d_->sf || maxFrames <= 0) return 0;
  const size_t want = size_t(maxFrames) * size_t(info_.channels);
  sf_count_t got = 0;
  if (info_.floating) {
    if (d_->floats.size() < want) d_->floats.resize(want);
    got = sf_readf_float(d_->sf, d_->floats.data(), maxFrames);
    const size_t n = size_t(std::max<sf_count_t>(got, 0)) * size_t(info_.channels);
    const float* src = d_->floats.data();
    qint64 clipped = 0;
    // Written without branches or library calls so that the compiler can
    // keep this loop in vector registers: reading stays a small part of
    // the analysis.
    for (size_t i = 0; i < n; ++i) {
      const float x = src[i];
      clipped += !(x >= -1.0f && x <= 1.0f);  // also NaN
      float y = x * 32768.0f;                 // exact: a power of two
      y = y > 32767.0f ? 32767.0f : y;        // 1.0 itself is the top step
      y = y < -32768.0f ? -32768.0f : y;
      y = x == x ? y : 0.0f;
      // Round to the nearest step (ties to even): adding 1.5 * 2^23 leaves
      // the integer in the low bits of the sum.
      dst[i] = int16_t(std::bit_cast<int32_t>(y + 12582912.0f) - 0x4B400000);
    }
    clipped_ += clipped;
  } else if (info_.bitsPerSample <= 16) {
    // 8 and 16-bit samples: libsndfile gives them as 16-bit values as they are.
    got = sf_readf_short(d_->sf, dst, maxFrames);
  } else {
    // Wider integers come left-aligned in 32 bits (s << 8 for 24 bits);
    // the upper 16 bits rounded to the nearest step, so a file whose lower
    // bits are zero gives exactly its 16-bit samples.
    if (d_->ints.size() < want) d_->ints.resize(want);
    got = sf_readf_int(d_->sf, d_->ints.data(), maxFrames);
    const size_t n = size_t(std::max<sf_count_t>(got, 0)) * size_t(info_.channels);
    const int32_t* src = d_->ints.data();
    for (size_t i = 0; i < n; ++i) {
      const int32_t v = src[i];
      const int32_t r = (v >> 16) + ((v >> 15) & 1);
      dst[i] = int16_t(r > 32767 ? 32767 : r);
    }
  }
  if (got <= 0) {
    atEnd_ = true;
    if (sf_error(d_->sf) != SF_ERR_NO_ERROR) readError_ = oneLine(sf_strerror(d_->sf));
    return 0;
  }
  framesRead_ += got;
  return int(got);
}

QString TAudioFileReader::Shortfall() const {
  const int rate = std::max(1, info_.sampleRate);
  const qint64 declared = info_.declaredFrames;
  if (!readError_.isEmpty()) {
    if (declared > framesRead_)
      return QStringLiteral("damaged after %1 of %2 frames (%3 s of %4 s): %5")
          .arg(framesRead_)
          .arg(declared)
          .arg(seconds(framesRead_, rate), seconds(declared, rate), readError_);
    return QStringLiteral("damaged after %1 frames (%2 s): %3").arg(framesRead_).arg(seconds(framesRead_, rate), readError_);
  }
  if (declared > framesRead_)
    return QStringLiteral("truncated: %1 of the %2 frames the header declares are present (%3 s of %4 s)")
        .arg(framesRead_)
        .arg(declared)
        .arg(seconds(framesRead_, rate), seconds(declared, rate));
  return QString();
}

// ---------------------------------------------------------------------------

TAudioFileSource::TAudioFileSource(const QString& path) { valid_ = reader_.Open(path, &error_); }

void TAudioFileSource::Open(const TSourceOpenParams& params) {
  if (!valid_) throw EVarnabyError(error_);
  if (params.channels != Info().channels)
    throw EVarnabyError(QStringLiteral("the file has %1 channels, the measurement %2").arg(Info().channels).arg(params.channels));
  clockRate_ = params.sampleRate;
}

long long TAudioFileSource::ClockMs() const {
  const int rate = clockRate_ > 0 ? clockRate_ : Info().sampleRate;
  if (rate <= 0 || Info().blockAlign <= 0) return 0;
  return bytesOut_ / Info().blockAlign * 1000 / rate;
}

void TAudioFileSource::Refill() {
  // About 85 ms at 48 kHz: a few reads per engine block, a few kilobytes held.
  constexpr int kFrames = 4096;
  pos_ = 0;
  filled_ = 0;
  if (!valid_ || reader_.AtEnd()) return;
  frames_.resize(size_t(kFrames) * size_t(Info().channels));
  const int got = reader_.Read(frames_.data(), kFrames);
  filled_ = size_t(got) * size_t(Info().channels) * 2;
  // The engine takes little-endian bytes: the samples as they lie in memory
  // on such a machine, swapped elsewhere.
  if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
    for (size_t i = 0; i < filled_ / 2; ++i) frames_[i] = qToLittleEndian(frames_[i]);
}

int TAudioFileSource::ReadableBytes() {
  if (pos_ >= filled_) Refill();
  return int(filled_ - pos_);
}

int TAudioFileSource::ReadBytes(uint8_t* dst, int maxBytes) {
  if (maxBytes <= 0) return 0;
  if (pos_ >= filled_) Refill();
  const size_t n = std::min(size_t(maxBytes), filled_ - pos_);
  if (n == 0) return 0;
  std::memcpy(dst, reinterpret_cast<const uint8_t*>(frames_.data()) + pos_, n);
  pos_ += n;
  bytesOut_ += qint64(n);
  return int(n);
}
