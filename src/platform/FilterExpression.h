#pragma once

#include <QString>

// A data set filter of one of the two forms the programs use:
//   Field = 'text'       exact, letter-case-sensitive comparison
//   Field LIKE 'pattern' SQL LIKE: % stands for any run of characters, _ for one
// Quotes inside the text are doubled; a field name with blanks goes in brackets.
class FilterExpression {
public:
    enum class Operator { Equal, Like };

    // Raises EConvertError for any other expression.
    static FilterExpression Parse(const QString& expression);

    const QString& FieldName() const { return FFieldName; }
    Operator Op() const { return FOperator; }
    const QString& Operand() const { return FOperand; }

    // NULL never passes.
    bool Matches(bool isNull, const QString& text) const;

    static bool LikeMatch(const QString& pattern, const QString& text);

private:
    FilterExpression(QString fieldName, Operator op, QString operand)
        : FFieldName(std::move(fieldName)), FOperator(op), FOperand(std::move(operand)) {}

    QString FFieldName;
    Operator FOperator;
    QString FOperand;
};
