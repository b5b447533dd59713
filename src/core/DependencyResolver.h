#pragma once

#include "core/DependencyPass.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class RowSelection;

// The dependency pass of the download selection (see DependencyPass), which logs a name not
// found and goes on. Returns the ZipByteSize of the rows visited plus that of the rows added;
// a ZipByteSize that is no integer raises EConvertError.
qint64 ResolveDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                           const LogLineSink& log);

// DependencyPassCount passes; returns the bytes of the last one, which is the size of the
// whole selection when that pass added nothing.
qint64 ResolveAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                              const LogLineSink& log);

// The size of the selected archives already in the update folder. archiveSize gives the
// size of a ZipName's archive there, or nothing when it is not there.
qint64 PresentBytes(const QList<PackageRecord>& rows, const RowSelection& selection,
                    const std::function<std::optional<qint64>(const QString&)>& archiveSize);

// The three lines that close the dependency log: an empty line, the size still to fetch
// (never below 0) and the prompt to go on.
QStringList DownloadSizeSummary(qint64 packageBytes, qint64 presentBytes);
