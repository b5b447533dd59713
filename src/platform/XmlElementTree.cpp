/*
 * A recursive-descent reader over a QString. Parser keeps one position into the text: it reads a
 * start tag and its attributes, then the content, recursing for child elements. Any failure goes
 * through PacketRules::ThrowDamaged with the character position. Attribute values and text pass
 * through DecodeReferences, which resolves known references with ResolveReference and keeps any
 * other ampersand as written. Names are interned per parse in a hash keyed by views into the
 * source text, so that text must outlive the Parser.
 */
#include "platform/XmlElementTree.h"

#include "platform/PacketRules.h"

#include <QHash>

namespace {

// An ampersand starts a reference only when its semicolon lies within this many characters, the
// ampersand included. "&#1114111;" fits at ten.
constexpr qsizetype MaxReferenceLength = 12;

// Every character except white space, the two quotes and = / > < ? belongs to a name, so names
// holding colons or dots read whole.
bool IsNameChar(QChar c) {
    return !c.isSpace() && c != u'=' && c != u'/' && c != u'>' && c != u'<' && c != u'?' &&
           c != u'"' && c != u'\'';
}

class Parser {
public:
    explicit Parser(const QString& text, qsizetype start) : FText(text), FPos(start) {}

    // The root has depth 0. An element at depth MaxDepth + 1 fails, which bounds the recursion.
    XmlElement Element(int depth) {
        if (depth > XmlElementTree::MaxDepth)
            Fail(QStringLiteral("elements nested too deeply"));
        Expect(u'<');
        XmlElement element;
        element.Name = Name();
        // FAttributes is shared by all elements and is cleared here. The copy into the element
        // happens before Content recurses, so a child's attributes never overwrite its parent's.
        FAttributes.clear();
        while (true) {
            SkipSpace();
            // The loop stops before either tag end without consuming it. At the end of the text,
            // Attribute fails with "name expected".
            if (LookingAt(u"/>") || LookingAt(u">"))
                break;
            FAttributes.push_back(Attribute());
        }
        element.Attributes = QList(FAttributes.begin(), FAttributes.end());
        if (Consume(u"/>"))
            return element;
        Expect(u'>');
        Content(element, depth);
        return element;
    }

private:
    [[noreturn]] void Fail(const QString& detail) const {
        PacketRules::ThrowDamaged(QStringLiteral("XML %1 at character %2").arg(detail).arg(FPos));
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    bool LookingAt(QStringView token) const {
        // Compares the rest of the text from FPos. At the end the view is empty, so no token
        // matches.
        return QStringView(FText).mid(FPos).startsWith(token);
    }
    bool Consume(QStringView token) {
        if (!LookingAt(token))
            return false;
        FPos += token.size();
        return true;
    }
    void Expect(char16_t c) {
        if (AtEnd() || FText.at(FPos) != c)
            Fail(AtEnd() ? QStringLiteral("ends unexpectedly")
                         : QStringLiteral("expected '%1'").arg(QChar(c)));
        ++FPos;
    }
    void SkipSpace() {
        while (!AtEnd() && FText.at(FPos).isSpace())
            ++FPos;
    }
    // Moves past the next `terminator`; returns the text skipped over.
    QStringView SkipPast(QStringView terminator) {
        // Searches the whole rest of the text, so an unterminated comment, CDATA section or quoted
        // value fails here.
        const qsizetype end = FText.indexOf(terminator, FPos);
        if (end < 0)
            Fail(QStringLiteral("ends unexpectedly"));
        const QStringView skipped = QStringView(FText).mid(FPos, end - FPos);
        FPos = end + terminator.size();
        return skipped;
    }

    // The same name is handed out as the one shared string, which saves a rows' worth of
    // copies of every attribute name.
    QString Name() {
        const qsizetype start = FPos;
        while (!AtEnd() && IsNameChar(FText.at(FPos)))
            ++FPos;
        if (FPos == start)
            Fail(QStringLiteral("name expected"));
        const QStringView name = QStringView(FText).mid(start, FPos - start);
        // Returning the stored QString shares one string among all uses of the same name.
        const auto known = FNames.constFind(name);
        if (known != FNames.constEnd())
            return *known;
        // QHash::insert returns an iterator to the new value. Its key views FText.
        return *FNames.insert(name, name.toString());
    }

    QPair<QString, QString> Attribute() {
        const QString name = Name();
        SkipSpace();
        Expect(u'=');
        SkipSpace();
        // Either quote opens a value and the same character closes it, so the other quote may
        // stand inside unescaped.
        if (AtEnd() || (FText.at(FPos) != u'"' && FText.at(FPos) != u'\''))
            Fail(QStringLiteral("quoted value expected"));
        const QChar quote = FText.at(FPos++);
        // The value ends at the first matching quote. A raw '>' inside it is kept.
        const QStringView raw = SkipPast(QStringView(&quote, 1));
        return {name, XmlElementTree::DecodeReferences(raw)};
    }

    void Content(XmlElement& element, int depth) {
        while (true) {
            if (AtEnd())
                Fail(QStringLiteral("ends inside <%1>").arg(element.Name));
            // The end tag's name must match exactly, letter case included. White space may stand
            // before its '>' but not right after "</".
            if (Consume(u"</")) {
                if (Name() != element.Name)
                    Fail(QStringLiteral("end tag does not match <%1>").arg(element.Name));
                SkipSpace();
                Expect(u'>');
                return;
            }
            // The longer markers are tried before "<!", which would otherwise end a comment at its
            // first '>'. CDATA text is appended without decoding references.
            if (Consume(u"<!--"))
                SkipPast(u"-->");
            else if (Consume(u"<![CDATA["))
                element.Text += SkipPast(u"]]>");
            else if (Consume(u"<?"))
                SkipPast(u"?>");
            else if (Consume(u"<!"))
                SkipPast(u">");
            else if (LookingAt(u"<"))
                element.Children.push_back(Element(depth + 1));
            else
                element.Text += Text();
        }
    }

    QString Text() {
        // Text runs up to the next '<' or the end of the text. White space between children is
        // kept in Text.
        qsizetype end = FText.indexOf(u'<', FPos);
        if (end < 0)
            end = FText.size();
        const QStringView raw = QStringView(FText).mid(FPos, end - FPos);
        FPos = end;
        return XmlElementTree::DecodeReferences(raw);
    }

    const QString& FText;
    qsizetype FPos;
    QHash<QStringView, QString> FNames; // keys view FText
    // The attributes of the start tag being read, gathered before they are copied at once.
    std::vector<QPair<QString, QString>> FAttributes;
};

// The text a reference stands for; empty when it is no reference this reader knows.
QString ResolveReference(QStringView entity) {
    // Entity names match with case, so "&LT;" stays as written.
    if (entity == u"lt")
        return QStringLiteral("<");
    if (entity == u"gt")
        return QStringLiteral(">");
    if (entity == u"amp")
        return QStringLiteral("&");
    if (entity == u"quot")
        return QStringLiteral("\"");
    if (entity == u"apos")
        return QStringLiteral("'");
    // A bare "&#;" gives an empty result and so stays as written.
    if (!entity.startsWith(u'#') || entity.size() < 2)
        return {};
    const bool hex = entity.at(1) == u'x' || entity.at(1) == u'X';
    bool ok = false;
    // "#x41" reads hexadecimal 0x41 and "#65" reads decimal 65. A code above 0x10FFFF, or digits
    // toUInt rejects, leave the reference as written.
    const uint code = entity.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    if (!ok || code > 0x10FFFF)
        return {};
    if (code <= 0xFFFF) // a lone surrogate unit pairs up with its neighbour in the QString
        return QString(QChar(char16_t(code)));
    // Codes above 0xFFFF become a surrogate pair through fromUcs4, two UTF-16 units.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
}

} // namespace

// A linear scan in document order; with duplicate names the first one wins.
std::optional<QString> XmlElement::Attribute(QStringView name) const {
    for (const auto& [key, value] : Attributes) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// The first direct child of that name, or null. Deeper elements are not searched.
const XmlElement* XmlElement::Child(QStringView name) const {
    for (const XmlElement& child : Children) {
        if (child.Name == name)
            return &child;
    }
    return nullptr;
}

// The returned element holds its own strings, so text need not outlive this call.
XmlElement XmlElementTree::Parse(const QString& text, qsizetype start) {
    Parser parser(text, start);
    return parser.Element(0);
}

QString XmlElementTree::DecodeReferences(QStringView raw) {
    // Text without '&' is copied at once, with no scan.
    if (!raw.contains(u'&'))
        return raw.toString();
    QString result;
    result.reserve(raw.size());
    qsizetype pos = 0;
    while (pos < raw.size()) {
        const qsizetype amp = raw.indexOf(u'&', pos);
        if (amp < 0) {
            result += raw.mid(pos);
            break;
        }
        result += raw.mid(pos, amp - pos);
        // References are short; looking further would make a text of lone "&" quadratic.
        const qsizetype semicolon = raw.mid(amp, MaxReferenceLength).indexOf(u';');
        const QString replacement =
            semicolon > 0 ? ResolveReference(raw.mid(amp + 1, semicolon - 1)) : QString();
        // An empty replacement means the reference is unknown. Only the '&' is copied and scanning
        // resumes right after it, so "&foo;" stays whole.
        if (replacement.isEmpty()) {
            result += u'&';
            pos = amp + 1;
        } else {
            result += replacement;
            pos = amp + semicolon + 1;
        }
    }
    return result;
}
