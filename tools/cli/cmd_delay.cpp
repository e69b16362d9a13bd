// varnaby-cli delay: the delay finder's band computation over files, or a
// whole measurement through the sound server, one JSON line per band.
//
//   delay --reference REF.wav --recording REC.wav [--from HZ] [--to HZ] [--units ms|m|phase|amplitude]
//   delay --play SINK --record SOURCE [--sync SOURCE] [--channels 1|2] [--out-recording FILE.wav]
//         [--out-reference FILE.wav] [--from HZ] [--to HZ] [--units ...]

#include "cli.h"

#include "core/jsonwriter.h"
#include "engine/delay/delaybands.h"
#include "engine/delay/delayrecorder.h"
#include "engine/audiofile.h"
#include "engine/wavsource.h"


#include <chrono>
#include <cmath>
#include <random>

using namespace delay;

namespace {

// Computes the delay finder's per-band results, either from two files or from a live measurement,
// and prints one JSON line per band. File mode reads at most two kDelaySegment-long segments per
// file, lays the recording out as consecutive segments and runs ComputeBands. Live mode builds a
// test signal, runs TDelayFinderThread to play and record it through the given endpoints, can save
// the recording and reference as WAV files, and runs the same computation. The two modes exclude
// each other. A truncated input file is still used, but after printing the command ends through
// cli::fail with the shortfall message.
bool readInt(const QString& text, int* out) {
  bool ok = false;
  // Surrounding spaces are ignored, and out is written only when the text parses.
  const int v = text.trimmed().toInt(&ok);
  if (ok) *out = v;
  return ok;
}

// A recorded file (any format the audio reader takes) as its 16-bit values
// / 32767, channel by channel. Only the first two 65535-sample segments are
// looked at; a file cut short before their end is used as far as it goes
// and the shortfall handed back for the end of the command.
bool readWav(const QString& path, std::vector<std::vector<float>>* channels, QString* error, QString* shortfall) {
  TAudioFileReader reader;
  QString why;
  if (!reader.Open(path, &why)) {
    *error = path + QStringLiteral(": ") + why;
    return false;
  }
  const int ch = reader.Info().channels;
  // Both files are read up to two segments of frames, since a mono recording holds its two
  // segments back to back.
  const qint64 want = 2 * qint64(kDelaySegment);
  channels->assign(size_t(ch), std::vector<float>());
  // The reservation is limited to what the file reports, with a negative frame count treated as 0.
  for (auto& c : *channels) c.reserve(size_t(std::min<qint64>(want, std::max<qint64>(reader.Info().frames, 0))));
  std::vector<int16_t> buf(size_t(4096) * size_t(ch));
  qint64 frames = 0;
  while (frames < want) {
    // Each call reads at most 4096 frames, never past want; buf holds them interleaved by channel.
    const int got = reader.Read(buf.data(), int(std::min<qint64>(4096, want - frames)));
    if (got <= 0) break;
    for (int i = 0; i < got; ++i)
      for (int c = 0; c < ch; ++c) (*channels)[size_t(c)].push_back(float(buf[size_t(i) * size_t(ch) + size_t(c)]) / 32767.0f);
    frames += got;
  }
  // Only the first shortfall is kept; the reference is read first, so its message takes precedence
  // over the recording's.
  if (reader.AtEnd() && !reader.Shortfall().isEmpty() && shortfall->isEmpty())
    *shortfall = path + QStringLiteral(": ") + reader.Shortfall() + QStringLiteral("; the readable part was used");
  return true;
}

bool writeWav(const QString& path, const std::vector<float>& values, QString* error) {
  std::vector<int16_t> s(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Positive values scale by 32767 and negative ones by 32768, so 1.0 maps to 32767 and -1.0 to
    // -32768. Anything beyond is clamped, e.g. 1.5 gives 32767.
    const double v = values[i] >= 0 ? std::nearbyint(values[i] * 32767.0) : std::nearbyint(values[i] * 32768.0);
    s[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
  }
  return WriteWav16(path, 32768, 1, s, error);
}

void printBands(const std::vector<TBandResult>& bands, int channels, int units) {
  for (const TBandResult& b : bands) {
    OrderedJsonObject o;
    o.insert(QStringLiteral("k"), b.k);
    o.insert(QStringLiteral("freq"), BandFrequency(b.k));
    o.insert(QStringLiteral("raw1"), b.raw1);
    // With one channel, raw2, value2 and difference are written as JSON null, so every line
    // carries the same keys.
    o.insert(QStringLiteral("raw2"), channels == 2 ? QJsonValue(b.raw2) : QJsonValue());
    const double v1 = DelayUnitValue(units, b.raw1, b.k);
    o.insert(QStringLiteral("value1"), v1);
    if (channels == 2) {
      const double v2 = DelayUnitValue(units, b.raw2, b.k);
      o.insert(QStringLiteral("value2"), v2);
      // The difference is the absolute gap between the two channels in the chosen units.
      o.insert(QStringLiteral("difference"), std::fabs(v1 - v2));
    } else {
      o.insert(QStringLiteral("value2"), QJsonValue());
      o.insert(QStringLiteral("difference"), QJsonValue());
    }
    cli::out(o.toText());
  }
}

int runDelay(const QStringList& argv) {
  const cli::Args args(argv);
  const QStringList known = {"reference", "recording", "from",     "to",           "units",        "play",
                             "record",    "sync",      "channels", "out-recording", "out-reference"};
  if (!args.error().isEmpty()) return cli::fail(args.error(), 2);
  const QStringList unknown = args.unknown(known);
  if (!unknown.isEmpty()) return cli::fail(QStringLiteral("unknown option --%1").arg(unknown.first()), 2);
  if (!args.positional().isEmpty())
    return cli::fail(QStringLiteral("unexpected argument %1").arg(args.positional().first()), 2);

  // The defaults are 20 and 16000 Hz. Both bounds must be non-negative whole numbers with from
  // below to, e.g. --from 500 --to 500 is refused.
  int from = 20, to = 16000;
  if (args.has(QStringLiteral("from")) && (!readInt(args.value(QStringLiteral("from")), &from) || from < 0))
    return cli::fail(QStringLiteral("--from must be a whole number of Hz"), 2);
  if (args.has(QStringLiteral("to")) && (!readInt(args.value(QStringLiteral("to")), &to) || to < 0))
    return cli::fail(QStringLiteral("--to must be a whole number of Hz"), 2);
  if (from >= to) return cli::fail(QStringLiteral("--from must be below --to"), 2);
  int units = dsmMilliseconds;
  if (args.has(QStringLiteral("units"))) {
    // The position in this list is used directly as the units value.
    const int i = QStringList{"ms", "m", "phase", "amplitude"}.indexOf(args.value(QStringLiteral("units")));
    if (i < 0) return cli::fail(QStringLiteral("--units must be ms, m, phase or amplitude"), 2);
    units = i;
  }
  const std::vector<int> bands = BandsInRange(from, to);

  // Any file option selects file mode and any live option selects live mode; giving both or
  // neither is a usage error.
  const bool fileMode = args.has(QStringLiteral("reference")) || args.has(QStringLiteral("recording"));
  const bool liveMode = args.has(QStringLiteral("play")) || args.has(QStringLiteral("record"));
  if (fileMode == liveMode)
    return cli::fail(QStringLiteral("usage: delay --reference REF.wav --recording REC.wav [options] | "
                                    "delay --play SINK --record SOURCE [options]"),
                     2);

  if (fileMode) {
    const QString refPath = args.value(QStringLiteral("reference"));
    const QString recPath = args.value(QStringLiteral("recording"));
    if (refPath.isEmpty() || recPath.isEmpty())
      return cli::fail(QStringLiteral("--reference and --recording both need a file"), 2);
    // Live-only options are refused in file mode rather than silently ignored.
    for (const char* live : {"sync", "channels", "out-recording", "out-reference"})
      if (args.has(QString::fromLatin1(live)))
        return cli::fail(QStringLiteral("--%1 belongs to a measurement with --play").arg(QLatin1String(live)), 2);
    std::vector<std::vector<float>> ref, rec;
    QString error, shortfall;
    // The reference is read first, and the first failing file's message is returned.
    if (!readWav(refPath, &ref, &error, &shortfall) || !readWav(recPath, &rec, &error, &shortfall)) return cli::fail(error);
    if (ref.size() != 1) return cli::fail(refPath + QStringLiteral(": the reference must be one channel"));
    if (rec.size() > 2) return cli::fail(recPath + QStringLiteral(": one or two recorded channels expected"));
    if (ref[0].empty() || rec[0].empty()) return cli::fail(QStringLiteral("a file has no samples"));
    // A mono recording holds the segments one after the other, as the
    // microphone took them; a stereo one holds each output's recording in
    // its own channel.
    int channels = 1;
    std::vector<float> joined;
    // A stereo recording is cut to one segment per channel and laid out as channel 1 then channel
    // 2 in a 2 * kDelaySegment buffer, zero-padded where a channel is shorter.
    if (rec.size() == 2) {
      channels = 2;
      joined.assign(size_t(2) * kDelaySegment, 0.0f);
      for (int c = 0; c < 2; ++c)
        std::copy_n(rec[size_t(c)].begin(), std::min<size_t>(rec[size_t(c)].size(), kDelaySegment),
                    joined.begin() + c * kDelaySegment);
    } else {
      joined = rec[0];
      // A mono recording counts as two channels once it runs past one segment; e.g. kDelaySegment
      // + 1 samples gives 2 channels with a one-sample second segment.
      channels = joined.size() > size_t(kDelaySegment) ? 2 : 1;
    }
    const TDelayInput in =
        MakeDelayInput(ref[0].data(), int(ref[0].size()), joined.data(), int(joined.size()), channels);
    printBands(ComputeBands(in, bands, TDelayBandPool::DefaultThreadCount()), channels, units);
    // The bands are printed before the shortfall is reported, so a truncated file still produces
    // output but ends in failure.
    return shortfall.isEmpty() ? 0 : cli::fail(shortfall);
  }

  const QString sink = args.value(QStringLiteral("play"));
  const QString source = args.value(QStringLiteral("record"));
  if (sink.isEmpty() || source.isEmpty()) return cli::fail(QStringLiteral("--play and --record both need an endpoint"), 2);
  int channels = 2;
  if (args.has(QStringLiteral("channels")) &&
      (!readInt(args.value(QStringLiteral("channels")), &channels) || (channels != 1 && channels != 2)))
    return cli::fail(QStringLiteral("--channels must be 1 or 2"), 2);
  const bool useSync = args.has(QStringLiteral("sync"));
  if (useSync && args.value(QStringLiteral("sync")).isEmpty())
    return cli::fail(QStringLiteral("--sync needs an endpoint"), 2);

  auto buffers = std::make_shared<TDelayRecordBuffers>();
  // The seed comes from the clock, so each run plays a different test signal.
  const auto seed = uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  buffers->channel1 = BuildTestSignal(seed);
  buffers->channel2 = buffers->channel1;
  // The buffers are prepared for the channel count and sync choice before the recording thread
  // receives them.
  buffers->Prepare(channels, useSync);
  TDelayRecordParams p;
  p.outGUID = sink;
  p.inGUID = source;
  p.syncGUID = args.value(QStringLiteral("sync"));
  p.useSync = useSync;
  p.numChannels = channels;
  TAutoResetEvent done;
  {
    // The thread object lives only in this block, which ends before the buffers it filled are
    // read.
    TDelayFinderThread thread(p, buffers, &done);
    thread.Start();
    // One second of silence, the bursts (2 s each) and the server's latency.
    if (!done.Wait(60000)) return cli::fail(QStringLiteral("the recording did not finish"));
    if (!thread.Error().isEmpty()) return cli::fail(thread.Error());
  }
  QString error;
  if (args.has(QStringLiteral("out-recording")) &&
      !writeWav(args.value(QStringLiteral("out-recording")), buffers->rtaData, &error))
    return cli::fail(args.value(QStringLiteral("out-recording")) + QStringLiteral(": ") + error);
  // With --sync, the recorded sync signal serves as the reference; otherwise the played test
  // signal does.
  const std::vector<float>& reference = useSync ? buffers->syncData : buffers->channel1;
  if (args.has(QStringLiteral("out-reference")) &&
      !writeWav(args.value(QStringLiteral("out-reference")),
                std::vector<float>(reference.begin(), reference.begin() + std::min<size_t>(reference.size(), kDelaySegment)),
                &error))
    return cli::fail(args.value(QStringLiteral("out-reference")) + QStringLiteral(": ") + error);
  const TDelayInput in = MakeDelayInput(reference.data(), int(reference.size()), buffers->rtaData.data(),
                                        int(buffers->rtaData.size()), channels);
  printBands(ComputeBands(in, bands, TDelayBandPool::DefaultThreadCount()), channels, units);
  return 0;
}

CliCommand cmd("delay", "the delay finder: per-band delays from files or a measurement through the sound server",
               runDelay);

}  // namespace
