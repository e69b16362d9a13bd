#include "devices/recdev.h"

// Correction tables start empty and grow as the calibration text is read;
// the capacity is bounded there, never by a preset size.
TRecDev::TRecDev() = default;
TRecDev::~TRecDev() = default;
