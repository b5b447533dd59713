/*
 * Parses a filter made of one field name, one operator and one single-quoted operand, and tests
 * field values against it. A local Scanner keeps a cursor over the text; Parse calls its readers
 * in a fixed order with blanks skipped between them, and accepts only when every reader succeeds
 * and the cursor ends at the end of the text. Any other text throws EConvertError. Matches rejects
 * NULL, compares exactly for Equal, and passes Like to LikeMatch.
 */
#include "platform/FilterExpression.h"

#include "platform/Exceptions.h"

namespace {

// A small cursor over the expression text; every reader returns false when the text at
// the cursor is not what it expects.
class Scanner {
public:
    explicit Scanner(const QString& text) : FText(text) {}

    void SkipBlanks() {
        while (FPos < FText.size() && FText.at(FPos).isSpace())
            ++FPos;
    }
    bool AtEnd() const { return FPos >= FText.size(); }

    // A bracketed name runs to the first ']' and is trimmed, so "[Last name]" gives "Last name"
    // and "[ ]" fails; otherwise it is a run of letters, digits and underscores.
    bool ReadFieldName(QString& name) {
        if (!AtEnd() && FText.at(FPos) == u'[') {
            const qsizetype close = FText.indexOf(u']', FPos + 1);
            if (close < 0)
                return false;
            name = FText.mid(FPos + 1, close - FPos - 1).trimmed();
            FPos = close + 1;
            return !name.isEmpty();
        }
        const qsizetype start = FPos;
        while (!AtEnd() && (FText.at(FPos).isLetterOrNumber() || FText.at(FPos) == u'_'))
            ++FPos;
        name = FText.mid(start, FPos - start);
        return !name.isEmpty();
    }

    bool ReadOperator(FilterExpression::Operator& op) {
        if (!AtEnd() && FText.at(FPos) == u'=') {
            ++FPos;
            op = FilterExpression::Operator::Equal;
            return true;
        }
        const QString like = QStringLiteral("LIKE");
        if (FText.mid(FPos, like.size()).compare(like, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype after = FPos + like.size();
        // LIKE must be followed by a blank, so a name such as "LIKELY" is not read as the
        // operator; "=" needs no blank after it.
        if (after >= FText.size() || !FText.at(after).isSpace())
            return false;
        FPos = after;
        op = FilterExpression::Operator::Like;
        return true;
    }

    bool ReadQuoted(QString& value) {
        if (AtEnd() || FText.at(FPos) != u'\'')
            return false;
        ++FPos;
        value.clear();
        while (!AtEnd()) {
            const QChar c = FText.at(FPos++);
            if (c != u'\'') {
                value += c;
                continue;
            }
            // A doubled quote stands for one quote: 'it''s' gives it's. Any other character after
            // a quote ends the value; text that runs out before a closing quote fails.
            if (AtEnd() || FText.at(FPos) != u'\'')
                return true;
            value += c;
            ++FPos;
        }
        return false;
    }

private:
    // Only a reference is kept, so the text must outlive the scanner; Parse keeps both on its
    // stack.
    const QString& FText;
    qsizetype FPos = 0;
};

} // namespace

FilterExpression FilterExpression::Parse(const QString& expression) {
    Scanner scanner(expression);
    QString fieldName;
    Operator op = Operator::Equal;
    QString operand;
    scanner.SkipBlanks();
    bool ok = scanner.ReadFieldName(fieldName);
    scanner.SkipBlanks();
    ok = ok && scanner.ReadOperator(op);
    scanner.SkipBlanks();
    ok = ok && scanner.ReadQuoted(operand);
    scanner.SkipBlanks();
    // Trailing text after the operand, such as a second condition, makes the whole expression
    // invalid.
    if (!ok || !scanner.AtEnd())
        throw EConvertError(
            QStringLiteral("Invalid filter expression \"%1\": expected Field = 'text' or "
                           "Field LIKE 'pattern'")
                .arg(expression));
    return FilterExpression(fieldName, op, operand);
}

bool FilterExpression::Matches(bool isNull, const QString& text) const {
    if (isNull)
        return false;
    if (FOperator == Operator::Equal)
        return text == FOperand;
    return LikeMatch(FOperand, text);
}

// Greedy match with one back-tracking point: the last % seen. Linear in practice and
// never worse than pattern length times text length.
bool FilterExpression::LikeMatch(const QString& pattern, const QString& text) {
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    // Trace of pattern "a%c" on "abxc": 'a' matches, '%' records starP=1 and starT=1, 'c' fails on
    // 'b' so t restarts at 2, fails on 'x' so t restarts at 3, then 'c' matches and p ends at 3.
    while (t < text.size()) {
        if (p < pattern.size() && pattern.at(p) == u'%') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern.at(p) == u'_' || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing % signs match the empty rest, so "ab%" matches "ab".
    while (p < pattern.size() && pattern.at(p) == u'%')
        ++p;
    return p == pattern.size();
}
