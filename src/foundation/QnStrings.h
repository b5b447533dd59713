#pragma once

#include <QString>

// Text without leading and trailing characters whose code is at most that of the space.
QString TrimText(const QString& text);
QString PadLeft(const QString& text, const QString& filler, int width);
// Positions count from 1; count < 1 takes everything from position from on.
QString CopyFrom(const QString& text, int from, int count);
