// A damaged wisdom file must be refused before FFTW reads it: FFTW aborts
// the process on flag words wider than its bit fields.

#include "engine/fftplans.h"
#include "engine/fftwisdomcheck.h"

#include <fftw3.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QByteArray exportedWisdom() {
  float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * 48));
  auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 25));
  fftwf_plan p = fftwf_plan_dft_r2c_1d(48, in, out, FFTW_MEASURE);
  fftwf_destroy_plan(p);
  fftwf_free(in);
  fftwf_free(out);
  char* text = fftwf_export_wisdom_to_string();
  QByteArray bytes(text);
  std::free(text);
  return bytes;
}

TEST(FftWisdomCheck, FftwsOwnExportPassesAndDamageIsRefusedWithoutAbort) {
  const QByteArray good = exportedWisdom();
  ASSERT_TRUE(good.contains("\n  (")) << good.constData();
  QString why;
  EXPECT_TRUE(FftPlans::WisdomTextIsWellFormed(good, &why)) << why.toStdString();
  EXPECT_TRUE(FftPlans::ImportWisdomText(good));

  // The first entry's lower flag word widened past FFTW's 20-bit field: this
  // exact text made FFTW abort the process.
  const qsizetype at = good.indexOf("\n  (");
  const qsizetype flag = good.indexOf(" #x", at);
  QByteArray wide = good;
  wide.insert(flag + 3, "fff");

  struct Case {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"flag wider than its field", wide},
      {"empty", QByteArray()},
      {"no closing parenthesis", good.left(good.lastIndexOf(')'))},
      {"NUL inside", QByteArray(good).insert(at + 2, '\0')},
      {"extra word in an entry", QByteArray(good).insert(good.indexOf(')', at), " #x0")},
      {"not wisdom at all", QByteArray("(hello world)\n")},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(FftPlans::WisdomTextIsWellFormed(c.text, &why)) << c.name;
    EXPECT_FALSE(FftPlans::ImportWisdomText(c.text)) << c.name;
  }
}

}  // namespace
