#pragma once
// The names callers have used for recorded audio since the station read only
// 16-bit WAV files; the reader behind them now reads every format of
// engine/audiofile.h. Also a small writer of 16-bit WAV files for tests and
// tools.

#include "engine/audiofile.h"

#include <QString>

#include <cstdint>
#include <vector>

using TWavInfo = TAudioFileInfo;
using TWavFileSource = TAudioFileSource;

// Writes a 16-bit PCM WAV file (tests and tools).
bool WriteWav16(const QString& path, int sampleRate, int channels, const std::vector<int16_t>& interleaved,
                QString* error = nullptr);
