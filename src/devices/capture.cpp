/*
 * Checks whether sound capture may be used and logs the platform's failure code, in hex, with its
 * text when it cannot.
 */
#include "devices/capture.h"

#include "core/log.h"
#include "platform/pulse_core.h"

namespace devices {

bool CheckCaptureAccess() {
  int code = 0;
  if (platform::CaptureAccessAllowed(&code)) return true;
  LogFormat("Capture access check failed: %x (%s)", {code, platform::SoundResultText(code)});
  return false;
}

}  // namespace devices
