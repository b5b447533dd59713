/*
 * Finds the archive's readme entries, excluding folders and links, and checks each one with the
 * ZipEngine.
 */
#include "packages/ArchiveReadme.h"

#include "packages/Zip.h"
#include "packages/ZipEngine.h"
#include "platform/FilePaths.h"

QString ArchiveReadme::FileName() {
    return QStringLiteral("readme.txt");
}

QList<qsizetype> ArchiveReadme::Entries(const TZip& zip) {
    QList<qsizetype> entries;
    for (qsizetype i = 0; i < zip.Entries().size(); ++i) {
        const TFileInfo& entry = zip.Entries().at(i);
        if (FilePaths::WildcardMatch(FileName(), entry.FileName) && !entry.IsFolder() &&
            !entry.IsLink())
            entries.append(i);
    }
    return entries;
}

ArchiveReadme::State ArchiveReadme::Check(const TZip& zip, ZipEngine& engine) {
    State state = State::Missing;
    for (const qsizetype index : Entries(zip)) {
        // A CRC error on any entry gives Damaged at once; otherwise one written entry makes the
        // result Whole, and no such entry leaves it Missing.
        switch (engine.CheckFile(index, zip.Entries().at(index).RawName)) {
        case ZipEngine::Result::CrcError:
            return State::Damaged;
        case ZipEngine::Result::Written:
            state = State::Whole;
            break;
        default:
            break;
        }
    }
    return state;
}
