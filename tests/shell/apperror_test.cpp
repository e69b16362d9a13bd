/*
 * Checks that the application's handler for escaped errors writes one log line with the sender's
 * class name, the error class, the message, an empty stack and the system error text for the
 * current errno, then sets errno back to 0; with a null sender the Sender part is left out.
 */
#include "core/errors.h"
#include "shell/application.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace testing_support;

TEST(AppErrors, EscapedErrorsAreLoggedWithSenderClassAndSystemError) {
  LogCapture log;
  QObject sender;
  // ENOENT is 2, which is the code the expected line shows in SysErrorMessage(2).
  errno = ENOENT;
  StationApplication::AppEventsException(&sender, "EConvertError", "'abc' is not a valid integer value");
  ASSERT_EQ(log.lines().size(), 1);
  const QString line = log.lines().first();
  EXPECT_TRUE(line.contains("] Runtime error was occured: Sender=QObject, EClassType=EConvertError: 'abc' is not a "
                            "valid integer value stack: , SysErrorMessage(2) = \""))
      << line.toStdString();
  EXPECT_EQ(errno, 0);
  StationApplication::AppEventsException(nullptr, "E", "m");
  EXPECT_TRUE(log.lines().last().endsWith("Runtime error was occured: EClassType=E: m stack: "));
  EXPECT_EQ(ExceptionClassName(EVarnabyError("x", "EInOutError")), "EInOutError");
}
