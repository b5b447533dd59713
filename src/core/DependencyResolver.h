#pragma once

#include "packages/PackageRecord.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class RowSelection;

// How many passes complete a selection: dependency chains up to this depth are resolved.
inline constexpr int DependencyPassCount = 10;

// One pass over the selection of a package grid: every package that a selected package
// needs ("AGGRAPIDO" and the PkgNames of its DependencyList, matched exactly, first row in
// grid order) is selected too. rows are the grid's rows in grid order. The pass visits as
// many positions as were selected at its start, each taking the row at that position of
// the selection as it stands then, so a row selected during the pass moves the later ones
// and a row may be visited twice. Appends a line to log for every package added and every
// name not found. Returns the ZipByteSize of the rows visited plus that of the rows added;
// a ZipByteSize that is no integer raises EConvertError.
qint64 ResolveDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                           QStringList& log);

// DependencyPassCount passes; returns the bytes of the last one, which is the size of the
// whole selection when that pass added nothing.
qint64 ResolveAllDependencies(const QList<PackageRecord>& rows, RowSelection& selection,
                              QStringList& log);

// The size of the selected archives already in the update folder. archiveSize gives the
// size of a ZipName's archive there, or nothing when it is not there.
qint64 PresentBytes(const QList<PackageRecord>& rows, const RowSelection& selection,
                    const std::function<std::optional<qint64>(const QString&)>& archiveSize);

// The three lines that close the dependency log: an empty line, the size still to fetch
// (never below 0) and the prompt to go on.
QStringList DownloadSizeSummary(qint64 packageBytes, qint64 presentBytes);
