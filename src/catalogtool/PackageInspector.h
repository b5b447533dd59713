#pragma once

#include "packages/PackageRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// One package archive as the programs will meet it: its record, with the size and readme
// flag taken from the archive, and what is wrong with it.
struct InspectedPackage {
    QString Archive; // full path
    PackageRecord Record;
    QStringList Findings;
};

// Reads and checks package archives before they are put in a catalogue. An archive the
// programs could not use at all raises; anything else that would make a package fail or
// show wrongly on the workstations becomes a finding.
class PackageInspector {
public:
    // The archive's package info file and entries; raises when the archive is no valid
    // zip, has no package info file, or its ZipName or SetupFileName is not the bare
    // name the programs rely on.
    static InspectedPackage Inspect(const QString& archive);
    // Adds the findings that only the whole set shows: package and archive names that
    // another package of the set uses too.
    static void CheckSet(QList<InspectedPackage>& packages);

private:
    static void CheckEntries(const QStringList& entryNames, InspectedPackage& package);
    static void CheckRecord(const QStringList& entryNames, InspectedPackage& package);
};
