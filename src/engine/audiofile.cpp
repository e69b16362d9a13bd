#include "engine/audiofile.h"

#include "core/errors.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// libsndfile reads through these, from a file or from bytes in memory alike
// (QFile also takes care of non-ASCII paths on every platform).
sf_count_t vioLength(void* user) { return static_cast<QIODevice*>(user)->size(); }
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
  auto* dev = static_cast<QIODevice*>(user);
  qint64 base = 0;
  if (whence == SEEK_CUR) base = dev->pos();
  else if (whence == SEEK_END) base = dev->size();
  if ((offset > 0 && base > std::numeric_limits<qint64>::max() - offset) || base + offset < 0) return -1;
  if (!dev->seek(base + offset)) return -1;
  return dev->pos();
}
sf_count_t vioRead(void* ptr, sf_count_t count, void* user) {
  if (count <= 0) return 0;
  const qint64 got = static_cast<QIODevice*>(user)->read(static_cast<char*>(ptr), count);
  return got < 0 ? 0 : got;
}
sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t vioTell(void* user) { return static_cast<QIODevice*>(user)->pos(); }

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

bool TAudioFileReader::Open(const QString& path, QString* error) {
  d_ = std::make_unique<Impl>();
  const QFileInfo fi(path);
  if (fi.exists() && !fi.isFile()) {
    if (error) *error = fi.isDir() ? QStringLiteral("is a folder, not an audio file") : QStringLiteral("not a regular file");
    return false;
  }
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open the file: ") + file->errorString();
    return false;
  }
  d_->dev = std::move(file);
  return Start(error);
}

bool TAudioFileReader::OpenBytes(const QByteArray& bytes, QString* error) {
  d_ = std::make_unique<Impl>();
  d_->bytes = bytes;
  auto buffer = std::make_unique<QBuffer>(&d_->bytes);
  buffer->open(QIODevice::ReadOnly);
  d_->dev = std::move(buffer);
  return Start(error);
}

bool TAudioFileReader::Start(QString* error) {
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
  d_->sf = sf_open_virtual(&d_->vio, SFM_READ, &si, d_->dev.get());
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
  if (si.channels < 1 || si.channels > 4)
    return fail(QStringLiteral("%1 channels (1 to 4 can be measured)").arg(si.channels));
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
    const qint64 pos = d_->dev->pos();
    const qint64 declared = declaredSampleBytes(*d_->dev, major);
    // libsndfile reads on from where it left the device.
    if (!d_->dev->seek(pos)) return fail(QStringLiteral("cannot find the samples in the file"));
    info_.declaredFrames = declared >= 0 ? declared / (qint64(bytes) * si.channels) : -1;
  }
  return true;
}

int TAudioFileReader::Read(int16_t* dst, int maxFrames) {
  if (atEnd_ || !d_ || !d_->sf || maxFrames <= 0) return 0;
  const int ch = info_.channels;
  const size_t want = size_t(maxFrames) * size_t(ch);
  sf_count_t got = 0;
  if (info_.floating) {
    if (d_->floats.size() < want) d_->floats.resize(want);
    got = sf_readf_float(d_->sf, d_->floats.data(), maxFrames);
    const size_t n = size_t(std::max<sf_count_t>(got, 0)) * size_t(ch);
    for (size_t i = 0; i < n; ++i) {
      const float x = d_->floats[i];
      if (x >= -1.0f && x <= 1.0f) {
        // 1.0 itself is full scale, the top step of the 16-bit range.
        dst[i] = int16_t(std::clamp(std::lrint(double(x) * 32768.0), -32768L, 32767L));
      } else {
        ++clipped_;
        dst[i] = std::isnan(x) ? 0 : (x > 0 ? 32767 : -32768);
      }
    }
  } else {
    // libsndfile hands integer samples of any width left-aligned in 32 bits
    // (a 16-bit sample s as s << 16): rounding to the upper 16 bits keeps a
    // 16-bit file's samples exactly.
    if (d_->ints.size() < want) d_->ints.resize(want);
    got = sf_readf_int(d_->sf, d_->ints.data(), maxFrames);
    const size_t n = size_t(std::max<sf_count_t>(got, 0)) * size_t(ch);
    for (size_t i = 0; i < n; ++i)
      dst[i] = int16_t(std::min<int64_t>((int64_t(d_->ints[i]) + 0x8000) >> 16, 32767));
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
  bytes_.clear();
  pos_ = 0;
  if (!valid_ || reader_.AtEnd()) return;
  const size_t ch = size_t(Info().channels);
  frames_.resize(kFrames * ch);
  const int got = reader_.Read(frames_.data(), kFrames);
  const size_t n = size_t(got) * ch;
  bytes_.resize(n * 2);
  for (size_t i = 0; i < n; ++i) qToLittleEndian<int16_t>(frames_[i], bytes_.data() + 2 * i);
}

int TAudioFileSource::ReadableBytes() {
  if (pos_ >= bytes_.size()) Refill();
  return int(bytes_.size() - pos_);
}

int TAudioFileSource::ReadBytes(uint8_t* dst, int maxBytes) {
  if (maxBytes <= 0) return 0;
  if (pos_ >= bytes_.size()) Refill();
  const size_t n = std::min(size_t(maxBytes), bytes_.size() - pos_);
  if (n == 0) return 0;
  std::memcpy(dst, bytes_.data() + pos_, n);
  pos_ += n;
  bytesOut_ += qint64(n);
  return int(n);
}
