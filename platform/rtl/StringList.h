#pragma once
// An ordered list of texts with the classic string-list views: Text (every line followed by CR LF)
// and CommaText. A change callback lets an owner keep another view (a command text) in step.

#include "platform/VxlPlatformExport.h"

#include <QStringList>
#include <QVector>
#include <functional>

namespace vxl
{

class VXLPLATFORM_EXPORT TStringList
{
public:
    TStringList() = default;
    explicit TStringList(const QStringList &lines) : m_lines(lines) {}

    int count() const { return int(m_lines.size()); }
    const QString &strings(int index) const { return m_lines.at(index); }
    const QString &operator[](int index) const { return m_lines.at(index); }
    void setStrings(int index, const QString &value);
    int add(const QString &line);
    void insert(int index, const QString &line);
    void remove(int index);
    void clear();
    // Case-insensitive, as the classic list is by default; -1 when absent.
    int indexOf(const QString &line) const;

    QString text() const;
    void setText(const QString &text);
    QString commaText() const;
    void setCommaText(const QString &text);

    const QStringList &lines() const { return m_lines; }
    void assign(const QStringList &lines);

    std::function<void()> onChange;

private:
    void changed();
    QStringList m_lines;
    int m_updating = 0;
};

// Comma text as the classic list reads it: items separated by commas or blanks, an item in double
// quotes may hold both, and "" inside quotes is one quote.
VXLPLATFORM_EXPORT QStringList parseCommaText(const QString &text);
VXLPLATFORM_EXPORT QString toCommaText(const QStringList &items);

// Rows of delimited text as spreadsheets write it: cells apart by `separator`, a row a line (CR LF,
// LF or CR), a cell holding the separator, a line break or a quote written in quotes with its
// quotes doubled. Blank rows are kept. `lines`, when given, gets the line each row starts on.
VXLPLATFORM_EXPORT QVector<QStringList> splitDelimited(const QString &text, QChar separator,
                                                       QVector<int> *lines = nullptr);

} // namespace vxl
