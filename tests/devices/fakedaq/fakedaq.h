#pragma once
// Control side of the fake board library, for tests. The board entry points
// themselves have the signatures of src/devices/mccdevices.h.
//
// Script (one directive a line, '#' starts a comment):
//   board <number> <type code> <name>   a board the library knows
//   count <n>                           answer of the board-count query
//                                       (default: the highest board number)
//   count-error <code>                  the board-count query fails
//   type-error <number>                 the type query of that board fails
//   revision-error <code>               the revision declaration is refused
//   alloc-fail                          the ring buffer is not allocated
//   ainscan-error <code>                the scan start is refused
//   status-error <code>                 the status query fails
//   idle                                the status says the scan is idle
//   stop-error <code> [times]           stopping the scan fails (and the scan goes
//                                       on), every time or the first `times` times
//   per-status <samples>                samples taken before each status answer
//   count-fixed                         the sample count stays 0 (no running total)
//   count-index                         the sample count is the ring position
// The board's k-th sample since the scan started has the value k mod 65536.

#include <cstdint>

extern "C" {
struct FakeDaqInfo {
  int32_t liveBuffers;  // ring buffers allocated and not freed
  int32_t scans;        // accepted scan starts
  int32_t stops;        // stop calls
  int32_t board, lowChan, highChan, count, rate, gain, options;  // of the last scan start
  float revision;       // the declared revision
  int64_t taken;        // samples the board has taken in the current scan
};
// Resets everything and applies a script (null: the FAKEDAQ_SCRIPT file, if any).
void FakeDaqScript(const char* text);
// The running scan takes that many more samples.
void FakeDaqAdvance(int32_t samples);
void FakeDaqGetInfo(FakeDaqInfo* info);
}
