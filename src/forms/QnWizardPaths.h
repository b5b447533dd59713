#pragma once

#include <QString>
#include <QStringList>

// Named page paths of a wizard: a sorted list of "NAME=page;page;..." entries.
class TQnWizardPaths {
public:
    void AddPath(const QString& name, const QString& pageList);
    void ClearPaths();
    // The page list of UpperCase(name) (not trimmed); empty when not registered.
    QString GetPageList(const QString& name) const;
    // Parts between separators, in order, empty parts included; no trimming.
    void SplitPageList(const QString& pageList, QStringList& target) const;

    const QStringList& Entries() const { return FEntries; }

private:
    QStringList FEntries;
    QChar FSeparator = QLatin1Char(';');
};
