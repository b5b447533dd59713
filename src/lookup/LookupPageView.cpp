/*
 * Shows the lookup's local HTML pages with the corrections the header describes. LoadPage clears
 * the heading sizes and then loads the page; during the load Qt calls loadResource for the page
 * and its style sheet. That hook reads each file with a size cap, decodes and rewrites it, and
 * records the heading sizes. ApplyHeadingSizes then writes those sizes into the built document, so
 * they must be collected before they are applied.
 */
#include "lookup/LookupPageView.h"

#include "platform/AnsiCodec.h"
#include "platform/SharedFile.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace {

// The pages and their style sheet are written by the lookup into a folder the suite's users
// share; a page is a few kilobytes, so anything far larger was put there by someone else.
constexpr qint64 kMaxResourceBytes = 16 * 1024 * 1024;

// The heading levels and pixel sizes that rules like "h1 { ...; font-size:16px; }" set.
QHash<int, int> HeadingPixelSizes(const QString& styleSheet) {
    // The brace must follow the heading name directly. "h2 { color:red; font-size:14px }" gives 2
    // → 14, while in "h1, h2 {...}" only h2 counts. This runs after StyleSheetInPixels, so
    // "font-size:14" already reads "14px".
    static const QRegularExpression rule(
        QStringLiteral("\\bh([1-6])\\s*\\{[^}]*\\bfont-size\\s*:\\s*(\\d+)px"),
        QRegularExpression::CaseInsensitiveOption);
    QHash<int, int> sizes;
    // A later rule for the same level replaces an earlier one.
    for (const QRegularExpressionMatch& match : rule.globalMatch(styleSheet))
        sizes.insert(match.captured(1).toInt(), match.captured(2).toInt());
    return sizes;
}

} // namespace

LookupPageView::LookupPageView(QWidget* parent) : QTextBrowser(parent) {
    setOpenExternalLinks(true);
}

void LookupPageView::LoadPage(const QString& fileName) {
    // Cleared first so that sizes from an earlier style sheet do not carry over to a page whose
    // sheet sets none.
    FHeadingPixelSizes.clear();
    const QUrl url = QUrl::fromLocalFile(fileName);
    if (source() == url)
        reload();
    else
        setSource(url);
    ApplyHeadingSizes();
}

QVariant LookupPageView::loadResource(int type, const QUrl& name) {
    if ((type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource) &&
        name.isLocalFile()) {
        const std::optional<QByteArray> bytes =
            SharedFile::Read(name.toLocalFile(), kMaxResourceBytes);
        // A file that cannot be read, or is larger than the cap, yields an empty resource instead
        // of an error.
        if (!bytes)
            return QVariant();
        const QString text = AnsiCodec::Decode(*bytes);
        if (type == QTextDocument::HtmlResource)
            return WithoutBlanksAfterBlocks(text);
        const QString styleSheet = StyleSheetInPixels(text);
        // With several sheets, a level set again by a later sheet takes that sheet's size.
        FHeadingPixelSizes.insert(HeadingPixelSizes(styleSheet));
        return styleSheet;
    }
    return QTextBrowser::loadResource(type, name);
}

QString LookupPageView::StyleSheetInPixels(const QString& styleSheet) {
    // "font-size:16;" becomes "font-size:16px;", and "margin-left: -3.5 }" gets "px" before the
    // brace. "16px" and "50%" are left alone because the number must be followed directly by ";",
    // "}" or a line end.
    static const QRegularExpression bareLength(
        QStringLiteral("(\\b(?:font-size|width|height|margin(?:-\\w+)?|padding(?:-\\w+)?|"
                       "text-indent)\\s*:\\s*-?\\d+(?:\\.\\d+)?)(?=\\s*(?:;|\\}|$))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QString result = styleSheet;
    return result.replace(bareLength, QStringLiteral("\\1px"));
}

QString LookupPageView::WithoutBlanksAfterBlocks(const QString& page) {
    // "</h1>\r\n  <p>" becomes "</h1><p>". Only the bare "<hr>" form is matched, so "<hr/>" keeps
    // the blanks after it.
    static const QRegularExpression blockEnd(
        QStringLiteral("(</(?:h[1-6]|center|p|div|ul|ol|table)>|<hr>)\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = page;
    return result.replace(blockEnd, QStringLiteral("\\1"));
}

// Qt sizes a heading by its level alone: its fragments get the rule's pixel size instead.
void LookupPageView::ApplyHeadingSizes() {
    // Changes are gathered first and applied afterwards, because setting a format while walking
    // the fragments would change the fragments being walked.
    struct Change {
        int Position;
        int Length;
        QTextCharFormat Format;
    };
    QList<Change> changes;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Ordinary paragraphs have heading level 0, and a level the sheet does not set reads 0
        // from the hash; both are skipped.
        const int size = FHeadingPixelSizes.value(block.blockFormat().headingLevel());
        if (size <= 0)
            continue;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            QTextCharFormat format = fragment.fragment().charFormat();
            // Point size and size adjustment are cleared so that neither competes with the pixel
            // size set below.
            format.clearProperty(QTextFormat::FontPointSize);
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setProperty(QTextFormat::FontPixelSize, size);
            changes.append({fragment.fragment().position(), fragment.fragment().length(), format});
        }
    }
    for (const Change& change : changes) {
        QTextCursor cursor(document());
        cursor.setPosition(change.Position);
        cursor.setPosition(change.Position + change.Length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.Format);
    }
}
