#pragma once

#include "platform/FieldDef.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class DataSet;

// What a package installs, in which version, with which setup program and on which other
// packages it depends: one row of the catalogue, the local package list or a snapshot, and
// the content of an archive's "pkginfo.dat".
struct PackageRecord {
    QString PkgInfoVersion;
    QString PkgName;
    QString AreaCode;
    QString AreaName;
    QString Order;
    QString ZipName;
    QString ZipByteSize;
    QString SWName;
    QString SWUpdTestFile;
    QString SWBinFile;
    QString SWVersion;
    QString SetupFileName;
    QString DependencyList;
    QString DepDate;
    bool ReadmeExists = false; // the field "_ReadmeExists"

    struct TextField {
        const char* Name;
        int Width;
        QString PackageRecord::*Member;
    };
    // The text fields in their order; "_ReadmeExists" follows them.
    static const std::array<TextField, 14>& TextFields();
    static QList<FieldDef> FieldDefs();

    // The fields of the data set's current row; fields it lacks stay empty.
    static PackageRecord FromDataSet(const DataSet& dataSet);
    // Sets the fields of the row being edited (texts are cut to their widths).
    void ToDataSet(DataSet& dataSet) const;
    // Reads package info text: "Key=Value" lines, keys without regard to letter case, the
    // first line of a key counts, other lines are ignored. "_ReadmeExists" is not taken.
    static PackageRecord FromInfoText(const QString& text);
    // Reads "pkginfo.dat" (found without regard to letter case) from a folder; raises
    // EFOpenError, whose message names the file, when it is missing.
    static PackageRecord FromInfoFile(const QString& folder);

    // True when ZipName and SetupFileName, the names the programs find, run and delete
    // files by, are empty or bare file names.
    bool HasSafeFileNames() const;
};

inline constexpr const char* BasePackageName = "AGGRAPIDO";

// Pieces of a text cut at each separator, each without surrounding blanks; the cutting
// stops as soon as the remaining text is blank.
QStringList CutPieces(const QString& text, QChar separator);
// The names a dependency walk visits: "AGGRAPIDO", then the names of the list.
QStringList DependencyWalk(const QString& dependencyList);

// "1.2.10" gives "001002010": a text whose plain order is the version order.
QString MakeVersionKey(const QString& version);
// "001002010" gives "1.2.10".
QString MakeDisplayVersion(const QString& key);
// The installed version against the package version, first three parts of their keys:
// above 0 when the installed program is newer, 0 for the same version, below 0 when the
// package is newer.
int CompareInstalledVersion(const QString& installedVersion, const QString& packageVersion);

// The package's test file relative to the main directory, or empty when it has none.
QString GetTestFile(const PackageRecord& record);
// The installed version as the technician's lists show it: "n/a" for a package without a test
// file, "-" when its test file is missing, "?" when the test file gives no version.
QString InstalledVersionText(bool hasTestFile, bool installed, const QString& version);
// True when the test file exists below the main directory.
bool IsPackageInstalled(const PackageRecord& record);
// The installed version of a program file. A PE file gives the "FileVersion" of its version
// information; any other file gives the first line of the file named like it plus ".version"
// (written by the package's setup), when that line is a dotted version. Otherwise empty.
QString GetFileVersionText(const QString& fileName);
