#pragma once
// Reading a PDF back as a person's tools do: its words through pdftotext, its information
// through pdfinfo (poppler-utils).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace pdftest
{

inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Text of the file, page after page, in reading order.
inline QString text(const QString &file)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
}

inline QString info(const QString &file)
{
    return run(QStringLiteral("pdfinfo"), {file});
}

} // namespace pdftest
