#pragma once
// The station's error type. Handlers catch errors where they arise and log
// them with the error's class name, so errors carry a readable class name.

#include <QString>

#include <stdexcept>

class EVarnabyError : public std::runtime_error {
 public:
  explicit EVarnabyError(const QString& message, const char* className = "Exception")
      : std::runtime_error(message.toStdString()), className_(className) {}
  QString message() const { return QString::fromStdString(what()); }
  const char* className() const { return className_; }

 private:
  const char* className_;
};

// Readable class name of any caught error ("EConvertError", "std::bad_alloc", ...).
QString ExceptionClassName(const std::exception& e);
