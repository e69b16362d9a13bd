#pragma once
// The names callers have used for recorded audio since the station read only
// 16-bit WAV files; the reader behind them now reads every format of
// engine/audiofile.h. Also a small writer of 16-bit WAV files for tests and
// tools.

#include "engine/audiofile.h"

#include <QString>

#include <cstdint>
#include <vector>

<<<<<<< HEAD
using TWavInfo = TAudioFileInfo;
using TWavFileSource = TAudioFileSource;
=======
// Reads the header of a RIFF/WAVE stream from its start, checking every
// chunk size against the stream. Accepts PCM (also in the extensible
// format) with 16 bits and 1 to 4 channels; `error` gets a one-line reason
// otherwise. A data chunk longer than the stream counts only what is there.
// `maxChannels` widens the channel count for readers of other recordings
// (the power command reads up to eight sensor words per frame).
bool ReadWavHeader(QIODevice& dev, TWavInfo* info, QString* error, int maxChannels = 4);
>>>>>>> power

// Writes a 16-bit PCM WAV file (tests and tools).
bool WriteWav16(const QString& path, int sampleRate, int channels, const std::vector<int16_t>& interleaved,
                QString* error = nullptr);
