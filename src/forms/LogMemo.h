#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A page's log: read-only, fixed-pitch, no wrapping, one line per entry; the last line can
// be completed later (" OK" after "Downloading ..."). New lines scroll into view.
class LogMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogMemo(QWidget* parent = nullptr);

    void Clear();
    void Add(const QString& line);
    void AddAll(const QStringList& lines);
    void AppendToLast(const QString& text);
    QStringList Lines() const;

private:
    // An empty memo and a memo holding one empty line look alike in the document.
    int FLineCount = 0;
};
