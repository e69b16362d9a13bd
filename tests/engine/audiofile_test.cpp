// Recorded audio files as tuners have them: the formats written by recording
// programs (made here by sox, a program outside the station), read through
// the one reader into the 16-bit samples the engine measures.

#include "engine/audiofile.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>

using testing_support::binPath;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::writeFile;

namespace {

void sox(const QStringList& args) {
  const auto r = runProcess(QStringLiteral("sox"), args);
  ASSERT_EQ(r.exitCode, 0) << "sox " << args.join(' ').toStdString() << ": " << r.err.toStdString();
}

// Every frame of a file as the engine gets it.
std::vector<int16_t> readAll(const QString& path, TAudioFileInfo* info = nullptr, QString* shortfall = nullptr,
                             qint64* clipped = nullptr) {
  // The reader is opened anew for each call, so every test sees the file from its first frame, and
  // the info, shortfall and clip count belong to that one pass.
  TAudioFileReader reader;
  QString error;
  EXPECT_TRUE(reader.Open(path, &error)) << path.toStdString() << ": " << error.toStdString();
  std::vector<int16_t> all;
  // Read takes a count of frames and fills interleaved samples, so the buffer holds 1000 frames of
  // every channel; std::max keeps it at least 1000 samples should Info report no channels.
  std::vector<int16_t> buf(size_t(1000) * size_t(std::max(1, reader.Info().channels)));
  while (const int got = reader.Read(buf.data(), 1000)) all.insert(all.end(), buf.begin(), buf.begin() + got * reader.Info().channels);
  // A zero from Read must mean the end of the file; a read that stopped partway would leave AtEnd
  // false and fail here.
  EXPECT_TRUE(reader.AtEnd());
  // These are copied after the last Read, so they describe the whole pass, including a shortfall
  // found only at the end.
  if (info) *info = reader.Info();
  if (shortfall) *shortfall = reader.Shortfall();
  if (clipped) *clipped = reader.ClippedSamples();
  return all;
}

// Writes samples through libsndfile in a format sox does not write.
template <typename T>
void writeWithLibsndfile(const QString& path, int format, int rate, int channels, const std::vector<T>& samples) {
  // ASSERT in a void helper returns from this helper only; the caller's later checks still run.
  SF_INFO si{};
  si.samplerate = rate;
  si.channels = channels;
  si.format = format;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &si);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // Samples are interleaved, so a stereo vector of 16000 values is 8000 frames.
  const sf_count_t frames = sf_count_t(samples.size()) / channels;
  // The writer is chosen when the template is instantiated: float vectors go through
  // sf_writef_float, short vectors through sf_writef_short.
  if constexpr (std::is_same_v<T, float>)
    ASSERT_EQ(sf_writef_float(f, samples.data(), frames), frames);
  else
    ASSERT_EQ(sf_writef_short(f, samples.data(), frames), frames);
  // The header, including the frame count, is complete only after sf_close.
  sf_close(f);
}

// Each non-blank line of the output is one JSON object per analysed block; a line that does not
// parse gives an empty object, whose values then read as 0.
std::vector<QJsonObject> lines(const QByteArray& out) {
  std::vector<QJsonObject> r;
  for (const QByteArray& l : out.split('\n'))
    if (!l.trimmed().isEmpty()) r.push_back(QJsonDocument::fromJson(l).object());
  return r;
}

// Trimming first drops the final newline, so the last element is the last message and not an empty
// string.
QByteArray lastLine(const QByteArray& text) { return text.trimmed().split('\n').last(); }

// A two-tone signal made by sox as 16-bit samples, without dither so that a
// float copy of the same tones rounds to the same steps.
QString makeOriginal(const QTemporaryDir& dir, int rate, double seconds) {
  // The path is fixed, so each call in a test overwrites the same orig16.wav.
  const QString path = dir.filePath(QStringLiteral("orig16.wav"));
  // The two synth tones become two channels, and remix 1,2 mixes them into the single output
  // channel.
  sox({"-D", "-n", "-r", QString::number(rate), "-b", "16", "-c", "1", path, "synth", QString::number(seconds), "sine", "997",
       "sine", "61", "remix", "1,2", "vol", "0.4"});
  return path;
}

TEST(AudioFile, EveryIntegerFormatGivesTheSamplesOfTheSixteenBitOriginal) {
  QTemporaryDir dir;
  const QString orig = makeOriginal(dir, 48000, 0.5);
  if (HasFatalFailure()) return;
  TAudioFileInfo origInfo;
  const std::vector<int16_t> want = readAll(orig, &origInfo);
  // 0.5 s at 48000 Hz in one channel is 24000 samples.
  ASSERT_EQ(want.size(), 24000u);
  ASSERT_EQ(origInfo.format, QStringLiteral("WAV (Microsoft)"));

  // The same samples with extra chunks before and after the data (a LIST
  // chunk of odd length, padded): recorders add such chunks freely.
  QByteArray wav = readFile(orig);
  // The first "data" in a plain WAV is the id of its data chunk, so the LIST chunk goes directly
  // before it.
  const qsizetype dataAt = wav.indexOf("data");
  ASSERT_GT(dataAt, 0);
  // 14 bytes: the id, a size of 5, the five bytes "INFOx" and one pad byte, because a chunk of odd
  // length is padded to an even one.
  wav.insert(dataAt, QByteArray("LIST\x05\x00\x00\x00INFOx\x00", 14));
  // 12 bytes: id, size 4 and four bytes of content, after the samples.
  wav.append(QByteArray("junk\x04\x00\x00\x00" "abcd", 12));
  const QString chunky = dir.filePath(QStringLiteral("chunky.wav"));
  ASSERT_TRUE(writeFile(chunky, wav));
  const QString rf64 = dir.filePath(QStringLiteral("orig.rf64"));
  // The 16-bit samples are stored as 24-bit, so the reader must take the top 16 bits back exactly.
  writeWithLibsndfile(rf64, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 48000, 1, want);

  struct Case {
    const char* name;
    QStringList soxOptions;  // empty: made above
    const char* format;
    int bits;
  } cases[] = {
      {"24.wav", {"-b", "24"}, "WAVEX (Microsoft)", 24},  // WAVE_FORMAT_EXTENSIBLE
      {"32.wav", {"-b", "32"}, "WAVEX (Microsoft)", 32},
      {"16.flac", {}, "FLAC (Free Lossless Audio Codec)", 16},
      {"24.flac", {"-b", "24"}, "FLAC (Free Lossless Audio Codec)", 24},
      {"16.aiff", {}, "AIFF (Apple/SGI)", 16},
      {"24.aiff", {"-b", "24"}, "AIFF (Apple/SGI)", 24},
      {"16.w64", {}, "W64 (SoundFoundry WAVE 64)", 16},
      {"chunky.wav", {}, "WAV (Microsoft)", 16},
      {"orig.rf64", {}, "RF64 (RIFF 64)", 24},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(QLatin1String(c.name));
    // Files already made above (chunky.wav, orig.rf64) are kept; every other case is converted by
    // sox from the original, the container chosen by the extension.
    if (!QFile::exists(path)) sox(QStringList{orig} + c.soxOptions + QStringList{path});
    TAudioFileInfo info;
    QString shortfall;
    const std::vector<int16_t> got = readAll(path, &info, &shortfall);
    // Deeper integer formats made from a 16-bit original carry the same values, so the match must
    // be exact, not near.
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(info.format, QLatin1String(c.format)) << c.name;
    EXPECT_EQ(info.bitsPerSample, c.bits) << c.name;
    EXPECT_EQ(info.sampleRate, 48000) << c.name;
    EXPECT_EQ(info.frames, 24000) << c.name;
    EXPECT_TRUE(shortfall.isEmpty()) << c.name << ": " << shortfall.toStdString();
  }

  // Lower bits are rounded, not cut: a 24-bit sample half a 16-bit step
  // above or below a step goes to the nearest one.
  std::vector<int32_t> fine = {0x80, 0x7F, -0x80, 0x7FFFFF, -0x800000, 0x123480};
  const QString fineWav = dir.filePath(QStringLiteral("fine.wav"));
  SF_INFO si{};
  si.samplerate = 8000;
  si.channels = 1;
  si.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(QFile::encodeName(fineWav).constData(), SFM_WRITE, &si);
  ASSERT_NE(f, nullptr);
  for (int32_t& v : fine) v <<= 8;  // libsndfile takes integers left-aligned in 32 bits
  sf_writef_int(f, fine.data(), sf_count_t(fine.size()));
  sf_close(f);
  // One 16-bit step is 256 in 24 bits. 0x80 is 0.5 step and goes to 1, 0x7F is 0.496 and goes to
  // 0, -0x80 is -0.5 and goes to 0, 0x7FFFFF is 32767.996 and stays at 32767, and 0x123480 is
  // 0x1234.5 and goes to 0x1235.
  EXPECT_EQ(readAll(fineWav), (std::vector<int16_t>{1, 0, 0, 32767, -32768, 0x1235}));

  // An 8-bit file has a step of 256 in the 16-bit range.
  const QString eight = dir.filePath(QStringLiteral("8.wav"));
  sox({"-D", orig, "-b", "8", eight});
  const std::vector<int16_t> coarse = readAll(eight);
  ASSERT_EQ(coarse.size(), want.size());
  // An 8-bit sample fills only the top byte, so every value is a multiple of 256 and lies within
  // half a step, 128, of the 16-bit original.
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(coarse[i] % 256, 0) << i;
    EXPECT_LE(std::abs(coarse[i] - want[i]), 128) << i;
  }
}

TEST(AudioFile, FloatTakesOneAsFullScaleAndCountsWhatItClips) {
  QTemporaryDir dir;
  const QString orig = makeOriginal(dir, 48000, 0.5);
  if (HasFatalFailure()) return;
  const std::vector<int16_t> want = readAll(orig);
  // The same tones computed anew in float: within one rounding step.
  for (const char* bits : {"32", "64"}) {
    const QString path = dir.filePath(QStringLiteral("float%1.wav").arg(QLatin1String(bits)));
    sox({"-n", "-r", "48000", "-e", "floating-point", "-b", bits, "-c", "1", path, "synth", "0.5", "sine", "997", "sine", "61",
         "remix", "1,2", "vol", "0.4"});
    TAudioFileInfo info;
    qint64 clipped = -1;
    const std::vector<int16_t> got = readAll(path, &info, nullptr, &clipped);
    EXPECT_TRUE(info.floating);
    // Both tones stay below full scale, so nothing is clipped.
    EXPECT_EQ(clipped, 0);
    ASSERT_EQ(got.size(), want.size()) << bits;
    int worst = 0;
    // worst is the largest difference from the 16-bit original over all samples.
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, 1) << bits;
  }

  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.5f, 1.0f, -1.0f, 1.5f, -2.0f, std::nanf(""), inf, -0.25f, 1.0f / 65536, -1.0f / 65536};
  // Scaling is by 32768: 0.5 gives 16384 and -0.25 gives -8192. 1.0 would give 32768 and is held
  // at 32767. 1/65536 and -1/65536 are half a step each and give 0. NaN gives 0 and infinity
  // 32767.
  const std::vector<int16_t> expected = {16384, 32767, -32768, 32767, -32768, 0, 32767, -8192, 0, 0};
  const QString loud = dir.filePath(QStringLiteral("loud.wav"));
  writeWithLibsndfile(loud, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, values);
  qint64 clipped = -1;
  EXPECT_EQ(readAll(loud, nullptr, nullptr, &clipped), expected);
  EXPECT_EQ(clipped, 4);  // 1.5, -2, NaN and infinity; 1.0 and -1.0 are full scale
}

TEST(AudioFile, ACutShortFileIsReadToItsEndAndTheShortfallTold) {
  QTemporaryDir dir;
  // 1 s at 8000 Hz gives 8000 frames, the count every cut file still declares.
  const QString orig = makeOriginal(dir, 8000, 1.0);
  if (HasFatalFailure()) return;
  const std::vector<int16_t> want = readAll(orig);
  const QString rf64 = dir.filePath(QStringLiteral("t.rf64"));
  writeWithLibsndfile(rf64, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 8000, 1, want);
  const QString stereo = dir.filePath(QStringLiteral("t2.wav"));
  std::vector<int16_t> two;
  // The right channel is the left one negated, so reading the left channel of the cut file must
  // still give the original.
  for (int16_t v : want) two.insert(two.end(), {v, int16_t(-v)});
  writeWithLibsndfile(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, two);
  struct Case {
    const char* name;
    QStringList soxOptions;
    int channels;
  } cases[] = {{"t.wav", {}, 1},          {"t24.wav", {"-b", "24"}, 1}, {"t.w64", {}, 1},
               {"t.aiff", {}, 1},         {"t.rf64", {}, 1},            {"t2.wav", {}, 2}};
  for (const Case& c : cases) {
    const QString path = dir.filePath(QLatin1String(c.name));
    // t.rf64 and t2.wav were written above through libsndfile; the others come from sox.
    if (!QFile::exists(path)) sox(QStringList{orig} + c.soxOptions + QStringList{path});
    QByteArray bytes = readFile(path);
    // Cut in the middle of a frame, 60 % of the way in.
    bytes.truncate(bytes.size() * 6 / 10 + 1);
    const QString cut = dir.filePath(QStringLiteral("cut_") + QLatin1String(c.name));
    ASSERT_TRUE(writeFile(cut, bytes));
    TAudioFileInfo info;
    QString shortfall;
    const std::vector<int16_t> got = readAll(cut, &info, &shortfall);
    // Integer division drops a frame left incomplete by the cut.
    const size_t frames = got.size() / size_t(c.channels);
    // 60 % of 8000 frames is 4800, so 4000 to 6000 allows for the header and the cut byte.
    EXPECT_GT(frames, 4000u) << c.name;
    EXPECT_LT(frames, 6000u) << c.name;
    // The header still declares the full length; only the data is missing.
    EXPECT_EQ(info.declaredFrames, 8000) << c.name;
    // What is there is the original, not silence.
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(got[i * size_t(c.channels)], want[i]) << c.name << " frame " << i;
    // For 4799 frames present the message reads "4799 of the 8000 frames … (0.60 s of 1.00 s)".
    EXPECT_EQ(shortfall, QStringLiteral("truncated: %1 of the 8000 frames the header declares are present (%2 s of 1.00 s)")
                             .arg(frames)
                             .arg(QString::number(double(frames) / 8000, 'f', 2)))
        << c.name;
  }

  // FLAC: the frames up to the cut decode; the rest is missing.
  const QString flac = dir.filePath(QStringLiteral("t.flac"));
  sox({orig, flac});
  QByteArray bytes = readFile(flac);
  // A cut FLAC stream may end inside a compressed frame, so the reader may report either damage or
  // truncation, and both prefixes are accepted below.
  bytes.truncate(bytes.size() * 6 / 10);
  const QString cut = dir.filePath(QStringLiteral("cut.flac"));
  ASSERT_TRUE(writeFile(cut, bytes));
  QString shortfall;
  const std::vector<int16_t> got = readAll(cut, nullptr, &shortfall);
  EXPECT_LT(got.size(), 8000u);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "flac frame " << i;
  EXPECT_TRUE(shortfall.startsWith(QStringLiteral("damaged after %1 of 8000 frames").arg(got.size())) ||
              shortfall.startsWith(QStringLiteral("truncated: %1 of the 8000 frames").arg(got.size())))
      << shortfall.toStdString();
}

// ---------------------------------------------------------------------------
// varnaby-cli analyze over the same files

TEST(AudioFileCli, AnalyzeGivesTheSameLevelsAndFrequenciesForEveryFormat) {
  QTemporaryDir dir;
  // 1.2 s at 44100 Hz is 52920 frames.
  const QString orig = makeOriginal(dir, 44100, 1.2);
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    QStringList make;  // sox arguments after the input file
  } cases[] = {{"24.wav", {"-b", "24"}},
               {"32.wav", {"-b", "32"}},
               {"16.flac", {}},
               {"float.wav", {}}};  // made from the tones themselves below
  const QString floatWav = dir.filePath(QStringLiteral("float.wav"));
  // The float file is synthesised straight from the tones, not converted from the 16-bit original,
  // so it lacks that file's rounding noise.
  sox({"-n", "-r", "44100", "-e", "floating-point", "-b", "32", "-c", "1", floatWav, "synth", "1.2", "sine", "997", "sine",
       "61", "remix", "1,2", "vol", "0.4"});
  auto analyze = [](const QString& path) {
    // pmRTA with fraction 3 gives third-octave bands in each line.
    const auto r = runProcess(binPath("varnaby-cli"), {"analyze", path, "--mode", "pmRTA", "--fraction", "3"});
    EXPECT_EQ(r.exitCode, 0) << path.toStdString() << ": " << r.err.toStdString();
    return lines(r.out);
  };
  const auto base = analyze(orig);
  // Blocks of 16384 stepping by 8192 over 52920 frames: (52920 - 16384) / 8192 is 4 whole steps,
  // plus the first block, gives 5.
  ASSERT_EQ(base.size(), 5u);  // 16384-point blocks overlapping by half
  for (const Case& c : cases) {
    const QString path = dir.filePath(QLatin1String(c.name));
    if (!QFile::exists(path)) sox(QStringList{orig} + c.make + QStringList{path});
    const auto got = analyze(path);
    ASSERT_EQ(got.size(), base.size()) << c.name;
    // The samples are the same (see above); what is left is the analysis'
    // own last-bit noise between processes, far below 0.01 dB.
    for (size_t b = 0; b < base.size(); ++b) {
      for (const char* key : {"liveMaxP", "rmaxP", "rmaxPToShow"})
        EXPECT_NEAR(got[b].value(key).toDouble(), base[b].value(key).toDouble(), 0.0100001) << c.name << " " << key;
      // The frequency of the loudest bin must match exactly, not within a tolerance.
      EXPECT_EQ(got[b].value("rmaxF").toDouble(), base[b].value("rmaxF").toDouble()) << c.name;
      const QJsonArray gb = got[b].value("bands").toArray(), bb = base[b].value("bands").toArray();
      ASSERT_EQ(gb.size(), bb.size()) << c.name;
      double loudest = -1e9;
      // Element 1 of each band is its level, element 0 its centre frequency.
      for (const QJsonValue& v : bb) loudest = std::max(loudest, v.toArray()[1].toDouble());
      for (qsizetype i = 0; i < gb.size(); ++i) {
        EXPECT_EQ(gb[i].toArray()[0].toDouble(), bb[i].toArray()[0].toDouble()) << c.name;
        // Float has no 16-bit rounding noise: compare it where the tones are.
        if (!path.endsWith(QLatin1String("float.wav")) || bb[i].toArray()[1].toDouble() > loudest - 30) {
          EXPECT_NEAR(gb[i].toArray()[1].toDouble(), bb[i].toArray()[1].toDouble(), 0.01) << c.name << " band " << i;
        }
      }
    }
    // The loudest frequency of the second block of the original must lie within 3 Hz of one of the
    // two tones.
    const double peak = base[1].value("rmaxF").toDouble();
    EXPECT_TRUE(std::abs(peak - 61) < 3 || std::abs(peak - 997) < 3) << peak;
  }
}

TEST(AudioFileCli, StereoMeasuresTheChosenChannelAtTheFilesRate) {
  QTemporaryDir dir;
  // Left 200 Hz, right 1000 Hz, 24-bit at 48 kHz: read at 44.1 kHz the
  // right tone would show at 919 Hz.
  const QString path = dir.filePath(QStringLiteral("stereo.wav"));
  // The two synth tones become the left and right channels; --channel below counts from 1.
  sox({"-n", "-r", "48000", "-b", "24", "-c", "2", path, "synth", "1", "sine", "200", "sine", "1000", "vol", "0.3"});
  struct Case {
    const char* channel;
    double freq;
  } cases[] = {{"1", 200}, {"2", 1000}};
  for (const Case& c : cases) {
    const auto r = runProcess(binPath("varnaby-cli"), {"analyze", path, "--mode", "pmRTA", "--channel", c.channel});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto blocks = lines(r.out);
    // (48000 - 16384) / 8192 is 3 whole steps, plus the first block, gives 4.
    ASSERT_EQ(blocks.size(), 4u);  // 48000 frames in 16384-point blocks overlapping by half
    // The tolerance is one bin, 48000 / 16384 ≈ 2.93 Hz.
    for (const QJsonObject& b : blocks) EXPECT_NEAR(b.value("rmaxF").toDouble(), c.freq, 48000.0 / 16384) << c.channel;
  }
}

TEST(AudioFileCli, ACutShortFileGivesItsBlocksThenOneLineAndFails) {
  QTemporaryDir dir;
  const QString full = dir.filePath(QStringLiteral("full.wav"));
  sox({"-n", "-r", "48000", "-b", "16", "-c", "1", full, "synth", "2", "sine", "50", "vol", "0.3"});
  const QString flac = dir.filePath(QStringLiteral("full.flac"));
  sox({full, flac});
  const auto whole = runProcess(binPath("varnaby-cli"), {"analyze", full, "--mode", "pmSPL", "--block", "4096"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
  // 96000 frames in blocks of 4096 without overlap give 23 whole blocks.
  ASSERT_EQ(lines(whole.out).size(), 23u);
  // The level of a block well inside the tone is the reference each cut block must show.
  const double level = lines(whole.out)[5].value("liveMaxP").toDouble();
  struct Case {
    const char* name;
    const QString& from;
    double keep;
    const char* reason;  // both end in the same way when the cut falls between frames
  } cases[] = {{"cut.wav", full, 0.65, "truncated: "}, {"cut.flac", flac, 0.6, ""}};
  for (const Case& c : cases) {
    QByteArray bytes = readFile(c.from);
    bytes.truncate(qsizetype(bytes.size() * c.keep));
    const QString cut = dir.filePath(QLatin1String(c.name));
    ASSERT_TRUE(writeFile(cut, bytes));
    const auto r = runProcess(binPath("varnaby-cli"), {"analyze", cut, "--mode", "pmSPL", "--block", "4096"});
    // The cut file gives output and still exits with 1.
    EXPECT_EQ(r.exitCode, 1) << c.name;
    const auto blocks = lines(r.out);
    // 60 % of 23 blocks is about 13.8, so at least 10 must come through.
    EXPECT_GE(blocks.size(), 10u) << c.name;
    EXPECT_LT(blocks.size(), 23u) << c.name;
    // Every block shown is the tone, none is made-up silence.
    for (const QJsonObject& b : blocks) EXPECT_NEAR(b.value("liveMaxP").toDouble(), level, 0.05) << c.name;
    // Only the final line of standard error is checked, in the form "varnaby-cli: path: reason…".
    const QString last = QString::fromUtf8(lastLine(r.err));
    EXPECT_TRUE(last.startsWith(QStringLiteral("varnaby-cli: ") + cut + QStringLiteral(": ") + QLatin1String(c.reason)))
        << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral(" of 2.00 s)")) && last.endsWith(QStringLiteral("; the readable part was used")))
        << last.toStdString();
  }
}

TEST(AudioFileCli, FilesThatCannotBeMeasuredAreRefusedWithOneLine) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("good.wav"));
  sox({"-n", "-r", "8000", "-b", "16", "-c", "1", good, "synth", "0.5", "sine", "100"});
  struct Case {
    const char* name;
    QStringList make;  // sox arguments; empty: the file is made below
    const char* reason;
  } cases[] = {
      {"missing.wav", {}, "cannot open the file: "},
      {"folder.wav", {}, "is a folder, not an audio file"},
      {"empty.wav", {}, "the file is empty"},
      {"text.wav", {}, "not a readable audio file: "},
      {"header.wav", {}, "not a readable audio file: "},
      {"six.wav", {"-n", "-r", "8000", "-c", "6", "%1", "synth", "0.1", "sine", "100"}, "6 channels (1 to 4 can be measured)"},
      {"ulaw.wav", {"-n", "-r", "8000", "-e", "u-law", "%1", "synth", "0.1", "sine", "100"}, "unsupported sample encoding U-Law"},
      {"vorbis.ogg", {"-n", "-r", "8000", "%1", "synth", "0.1", "sine", "100"}, "unsupported format OGG"},
  };
  // The folder carries a .wav name, so the reader must refuse it by what it is, not by its name.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.wav")));
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("empty.wav")), QByteArray()));
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("text.wav")), "just some text, not a wave file"));
  // The first 30 bytes of a valid WAV: a header that stops before the samples.
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("header.wav")), readFile(good).left(30)));
  for (const Case& c : cases) {
    const QString path = dir.filePath(QLatin1String(c.name));
    // The case is const, so a copy of the sox arguments gets the path in place of %1; missing.wav
    // is never made.
    if (!c.make.isEmpty()) sox(QStringList(c.make).replaceInStrings(QStringLiteral("%1"), path));
    const auto r = runProcess(binPath("varnaby-cli"), {"analyze", path, "--mode", "pmSPL"});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    // A refused file gives no JSON line on standard output and exactly one line on standard error.
    EXPECT_TRUE(r.out.isEmpty()) << c.name;
    EXPECT_EQ(r.err.count('\n'), 1) << c.name << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith((QStringLiteral("varnaby-cli: ") + path + QStringLiteral(": ") + QLatin1String(c.reason)).toUtf8()))
        << c.name << ": " << r.err.toStdString();
  }
}

}  // namespace
