#pragma once
// FFTW aborts the whole process (an internal assertion, not an error return)
// when a wisdom file carries planner flags wider than its own bit fields, so a
// damaged or hand-edited wisdom file in the station folder would stop the
// station at every start. Before FFTW sees a wisdom text we accept only the
// exact layout FFTW itself writes, with every flag inside its field.

#include <QByteArray>
#include <QString>

namespace FftPlans {

// True when `text` has exactly the layout of an FFTW wisdom export: the
// preamble line with its four signature words, then one line per solver
// entry "  (name id #xL #xU #xT #xS #xS #xS #xS)", then ")". The flag
// words must fit FFTW's fields (L and U below 2^20, T below 2^9). On false,
// `why` (when given) names the first offending line.
bool WisdomTextIsWellFormed(const QByteArray& text, QString* why = nullptr);

}  // namespace FftPlans
