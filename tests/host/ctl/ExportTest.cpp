// The exported workbook as a real spreadsheet program reads it, under the locales our users run:
// numbers as numbers with every cent, dates as dates, whatever the session's decimal mark.
#include "host/ctl/Scexcelexport.h"
#include "tests/support/MemDataSet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>

using namespace vxl;

namespace
{

std::unique_ptr<MemDataSet> movements()
{
    auto ds = std::make_unique<MemDataSet>(nullptr, QStringLiteral("Movimientos"));
    ds->packet.columns = {{"cod_cuen", TFieldType::ftString, 16},
                          {"fec_proc", TFieldType::ftDateTime, 0},
                          {"cod_ccos", TFieldType::ftSmallint, 0},
                          {"val_tran", TFieldType::ftFloat, 0}};
    ds->packet.rows = {
        {"510506", QDateTime(QDate(2026, 1, 15), QTime()), 100, 8995100.25},
        {"250505", QDateTime(QDate(2026, 2, 28), QTime()), 110, -0.01},
        {"Ñandú", QDateTime(QDate(2026, 12, 31), QTime()), QVariant(), 1234567890123.45},
    };
    ds->addField("cod_cuen", TFieldType::ftString, 16)->setDisplayLabel("Cuenta");
    ds->addField("fec_proc", TFieldType::ftDateTime)->setDisplayLabel("Fecha");
    ds->addField("cod_ccos", TFieldType::ftSmallint)->setDisplayLabel("Centro");
    TField *value = ds->addField("val_tran", TFieldType::ftFloat);
    value->setDisplayLabel("Valor");
    value->setDisplayFormat("#,##0.00");
    ds->Open();
    return ds;
}

// The first sheet as LibreOffice reads it, written back as plain CSV with its raw values
// (comma separated, point decimal, dates as ISO text).
QStringList readBack(const QString &book, const QString &folder)
{
    QProcess office;
    office.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder); // a profile of its own
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    office.setProcessEnvironment(env);
    // Filter options: comma, double quote, UTF-8, first line 1, raw values (not as shown).
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("--convert-to"),
                  QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                                 "false,false"),
                  QStringLiteral("--outdir"), folder, book});
    if (!office.waitForFinished(120000)) return {QStringLiteral("soffice did not finish")};
    QFile csv(QDir(folder).filePath(QFileInfo(book).completeBaseName() + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::ReadOnly))
        return {QStringLiteral("no CSV: ") + QString::fromLocal8Bit(office.readAllStandardError())};
    return QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

std::string lines(const QStringList &l)
{
    return l.join(u'\n').toStdString();
}

TEST(Export, AWorkbookReadsTheSameInASpreadsheetWhateverTheSessionsLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char *locale : {"es_CO.UTF-8", "en_US.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(std::setlocale(LC_ALL, locale)) << "the locale is installed";
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("movimientos.xlsx"));
        auto ds = movements();
        EXPECT_EQ(Scexcelexport::exportXlsx(ds.get(), {"cod_cuen", "fec_proc", "cod_ccos", "val_tran"},
                                            book, {QStringLiteral("Movimientos"), {}}),
                  3);
        std::setlocale(LC_ALL, saved.c_str());
        // A date cell comes back in the reader's own date form (month first): a text would come
        // back as written.
        EXPECT_EQ(lines(readBack(book, dir.path())),
                  lines({"Cuenta,Fecha,Centro,Valor", "510506,01/15/2026,100,8995100.25",
                         "250505,02/28/2026,110,-0.01", "Ñandú,12/31/2026,,1234567890123.45"}));
        EXPECT_EQ(lines(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)),
                  lines({"movimientos.csv", "movimientos.xlsx"}))
            << "nothing of the writing is left beside it";
    }
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
