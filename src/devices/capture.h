#pragma once
// Sound capture and playback for the measuring code: the looping buffers of
// platform/dsound.h, and the check the Start command makes before measuring
// from a USB meter.

#include "platform/dsound.h"

namespace devices {

using platform::CaptureAvailable;
using platform::CaptureRead;
using platform::CaptureStart;
using platform::CaptureStop;
using platform::DSoundWrapper;
using platform::DSW_InitInputBuffer;
using platform::DSW_InitInputDevice;
using platform::DSW_InitOutputDevice;
using platform::OpenPlaybackBuffer;
using platform::PlaybackSpace;
using platform::PlaybackWrite;
using platform::PlaybackZeroFill;
using platform::SoundInit;
using platform::SoundTerm;
using platform::StartPlayback;
using platform::StopPlayback;

// Whether capture may be used: the default capture endpoint opens with a
// 16-bit mono buffer of 2560 bytes at 512 samples per second. When it does
// not, the Start command shows CSTR_MIC_ACCESS_DENIED. The failure's code and
// reason are logged.
bool CheckCaptureAccess();

}  // namespace devices
