#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <vector>

struct XmlElement {
    QString Name;
    QList<QPair<QString, QString>> Attributes; // values with references resolved
    std::vector<XmlElement> Children;
    QString Text;

    // Names are compared with regard to letter case.
    std::optional<QString> Attribute(QStringView name) const;
    const XmlElement* Child(QStringView name) const;
};

// A lenient reader for the XML that data-packet writers produce, which is not always
// well-formed XML: raw control characters, and character references that XML forbids
// (each UTF-16 unit of a wide string written on its own, surrogates included). It reads
// elements, attributes in double or single quotes, text, character references and the five
// predefined entities; comments, processing instructions, CDATA and declarations are
// handled or skipped. Unknown entities stay as written. Raises EDatabaseError for input
// that cannot be read as elements.
class XmlElementTree {
public:
    // Reads the element whose start tag begins at `start` (its "<") with all it contains.
    static XmlElement Parse(const QString& text, qsizetype start);
    static QString DecodeReferences(QStringView raw);

    static constexpr int MaxDepth = 64;
};
