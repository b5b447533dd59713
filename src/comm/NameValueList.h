#pragma once

#include <QString>
#include <QStringList>

// Lines of the form name=value, as the settings files and the settings dialog exchange
// them. Names are matched without regard to case and the first match wins; lines
// without "=" are kept as they are.
class NameValueList {
public:
    NameValueList() = default;
    explicit NameValueList(const QStringList& lines) : FLines(lines) {}

    const QStringList& Lines() const { return FLines; }
    void SetLines(const QStringList& lines) { FLines = lines; }
    // Text split into lines at CR LF, LF or CR; a final line break adds no empty line.
    void SetText(const QString& text);
    // The lines, each followed by CR LF.
    QString Text() const;

    qsizetype Count() const { return FLines.size(); }
    void Clear() { FLines.clear(); }
    qsizetype IndexOfName(const QString& name) const;
    QString Name(qsizetype index) const;
    QString Value(const QString& name) const;
    // Replaces the value of the first line of that name, or appends a line; the empty
    // value removes the line instead.
    void SetValue(const QString& name, const QString& value);

    // Flags as the settings files write them: "-1" for yes and "0" for no. A non-zero
    // number or the word true in any case reads as yes, anything else as no.
    bool BoolValue(const QString& name) const;
    void SetBoolValue(const QString& name, bool value);

    friend bool operator==(const NameValueList&, const NameValueList&) = default;

private:
    QStringList FLines;
};
