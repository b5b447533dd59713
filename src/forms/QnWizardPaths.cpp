/*
 * Keeps the paths as "NAME=pages" strings in a list ordered case-insensitively. Each entry is
 * inserted with upper_bound, so equal entries keep their insertion order. A lookup scans the list
 * and returns the first entry whose name part matches.
 */
#include "forms/QnWizardPaths.h"

#include <algorithm>

void TQnWizardPaths::AddPath(const QString& name, const QString& pageList) {
    // Example: AddPath(" main ", " 0;2;3 ") stores "MAIN=0;2;3".
    const QString entry = name.trimmed().toUpper() + QLatin1Char('=') + pageList.trimmed();
    const auto position = std::upper_bound(
        FEntries.begin(), FEntries.end(), entry,
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FEntries.insert(position, entry);
}

void TQnWizardPaths::ClearPaths() {
    FEntries.clear();
}

QString TQnWizardPaths::GetPageList(const QString& name) const {
    const QString wanted = name.toUpper();
    for (const QString& entry : FEntries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Compared exactly with the upper-cased argument, so an argument with surrounding spaces
        // never matches.
        if (entry.left(eq) == wanted)
            return entry.mid(eq + 1);
    }
    return QString();
}

void TQnWizardPaths::SplitPageList(const QString& pageList, QStringList& target) const {
    // An empty list yields one empty part, not an empty result.
    target = pageList.split(FSeparator, Qt::KeepEmptyParts);
}
