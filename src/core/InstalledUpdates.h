#pragma once

#include "core/RowSelection.h"
#include "packages/PackageRecord.h"

#include <QList>

// The rows of a local package list (in list order) that an install without questions starts
// from: the packages whose application is installed (their test file exists) in a version
// below the archive's, compared as the install compares them. A package without test file is
// not among them, since nothing tells whether its application is there; the dependency check
// adds it where a chosen package needs it.
RowSelection SelectInstalledUpdates(const QList<PackageRecord>& rows);
