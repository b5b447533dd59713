#pragma once

#include "BenchTable.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <initializer_list>
#include <utility>
#include <zip.h>

namespace BenchZip {

// Writes the zip file fileName holding the entries (name, bytes), replacing any file there;
// ends the bench when it cannot.
inline void Write(const QString& fileName,
                  std::initializer_list<std::pair<const char*, QByteArray>> entries) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        BenchTable::Fail(QStringLiteral("cannot create %1").arg(fileName));
    for (const auto& [name, data] : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0)
            BenchTable::Fail(QStringLiteral("cannot add to %1").arg(fileName));
    }
    if (zip_close(archive) != 0)
        BenchTable::Fail(QStringLiteral("cannot write %1").arg(fileName));
}

} // namespace BenchZip
