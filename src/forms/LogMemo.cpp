/*
 * Appends log lines at the end of the document and scrolls to the bottom after each new one. It
 * counts the lines itself so that an empty memo and one holding an empty line can be told apart.
 */
#include "forms/LogMemo.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogMemo::Clear() {
    clear();
    FLineCount = 0;
}

void LogMemo::Add(const QString& line) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A new block is started only after the first line, so the first entry leaves no blank line
    // above it.
    if (FLineCount > 0)
        cursor.insertBlock();
    cursor.insertText(line);
    ++FLineCount;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogMemo::AddAll(const QStringList& lines) {
    for (const QString& line : lines)
        Add(line);
}

void LogMemo::AppendToLast(const QString& text) {
    if (FLineCount == 0) {
        Add(text);
        return;
    }
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The text joins the last line without a new block, and the view does not scroll.
    cursor.insertText(text);
}

QStringList LogMemo::Lines() const {
    // Zero lines gives an empty list, while a single empty line gives a list holding one empty
    // string.
    return FLineCount == 0 ? QStringList() : toPlainText().split(QLatin1Char('\n'));
}
