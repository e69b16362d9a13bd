#pragma once
// The visual styles offered on the configuration page. Each is a Qt style
// with a palette; "Windows10" (light) is the one selected at start.

#include <QStringList>

namespace StationStyle {
// Every style name offered, sorted (the platform's bare "Windows" style is left out).
QStringList names();
// Switches the application to a style; false for an unknown name.
bool apply(const QString& name);
// The name of the style in use.
QString current();
constexpr const char* kDefault = "Windows10";
}  // namespace StationStyle
