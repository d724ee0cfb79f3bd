// Export from the window as a user does it: the file dialog, the type chosen, the folder kept
// for next time, and the file a spreadsheet of the session's locale reads.
#include "tests/form/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

using namespace vxl;

namespace
{

class WindowExport : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The user's settings stay out of it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }
    void TearDown() override
    {
        resetFormatSettings();
        Window::TearDown();
    }
    struct Seen {
        QStringList filters;
        QString folder, offered;
    };
    // Exports through the dialog, choosing the type with `filter` (0 the workbook, 1 the text)
    // and typing `name`.
    Seen exportAs(int filter, const QString &name)
    {
        Seen seen;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_TRUE(dialog);
            seen.filters = dialog->nameFilters();
            seen.folder = dialog->directory().absolutePath();
            if (auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                seen.offered = typed->text();
            dialog->selectNameFilter(seen.filters.value(filter));
            // Typed in, as a person does: selectFile races the dialog's reading of the folder.
            dialog->setDirectory(dir.path());
            auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(typed);
            typed->setText(name);
            static_cast<QDialog *>(dialog)->accept();
        });
        form->actExportar->trigger();
        return seen;
    }
    QStringList csvLines(const QString &name)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        return QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QTemporaryDir dir, settingsDir;
};

TEST_P(WindowExport,
       ATypedExtensionOrTheChosenTypeDecidesTheFormatAndTheSeparatorFollowsTheDecimalMark)
{
    const struct {
        const char *name;
        FormatSettings number;
        const char *filter, *header, *amount;
    } cases[] = {
        {"decimal_comma",
         {u',', u'.', "$"},
         "Texto separado por punto y coma, con coma decimal (*.csv)",
         "Fecha Proceso;Concepto;Nombre Concepto;Cuenta Contable;",
         "8995100,25"},
        {"decimal_point",
         {u'.', u',', "$"},
         "Texto separado por comas, con punto decimal (*.csv)",
         "Fecha Proceso,Concepto,Nombre Concepto,Cuenta Contable,",
         "8995100.25"},
    };
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    const QString first = QString::number(
        db->scalar("SELECT val_tran FROM nm_movto WHERE cod_empr = 1 AND val_tran = 8995100.25")
            .toDouble(),
        'f', 2);
    ASSERT_EQ(first, QStringLiteral("8995100.25")) << "the demo row the amounts are read from";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setFormatSettings(c.number);
        const QString file = QString::fromLatin1(c.name);
        const Seen seen = exportAs(1, file); // no extension typed
        EXPECT_EQ(seen.filters, QStringList({"Libro de Excel (*.xlsx)", c.filter}));
        EXPECT_EQ(seen.offered,
                  QStringLiteral("Movimiento contable %1 %2.xlsx")
                      .arg(db->scalar("SELECT nom_empr FROM gn_empre WHERE cod_empr = 1")
                               .toString()
                               .simplified(),
                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        const QStringList lines = csvLines(file + QStringLiteral(".csv"));
        ASSERT_EQ(lines.size(), rows + 1);
        EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.header))) << lines[0].toStdString();
        EXPECT_FALSE(lines.filter(QString::fromLatin1(c.amount)).isEmpty());
        // Whole on the line, or in its tip when the line is too short for it, once the
        // server's totals have come (the export read its rows apart from them).
        QElapsedTimer waited;
        waited.start();
        while (form->totalsPending() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString status = form->lblEstado->toolTip().isEmpty() ? form->lblEstado->text()
                                                                    : form->lblEstado->toolTip();
        EXPECT_EQ(
            status,
            QStringLiteral("Registro 1 de %1   Exportadas %1 filas a %2.csv").arg(rows).arg(file));
    }

    // A known extension typed chooses the type whatever type is chosen; none typed, the type
    // chosen adds its own.
    exportAs(0, QStringLiteral("prueba.csv"));
    EXPECT_EQ(csvLines(QStringLiteral("prueba.csv")).size(), rows + 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("prueba.csv.xlsx")));
    exportAs(1, QStringLiteral("libro.XLSX"));
    exportAs(0, QStringLiteral("libro.csv.xlsx"));
    for (const char *name : {"libro.XLSX", "libro.csv.xlsx"}) {
        QFile book(dir.filePath(name));
        ASSERT_TRUE(book.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(book.read(2) == "PK") << name;
    }
    m->QryNmMovto->Next();
    EXPECT_EQ(form->lblEstado->text(), QStringLiteral("Registro 2 de %1").arg(rows))
        << "the notice goes with the record";

    // The next window offers the folder of the last export first.
    delete FrmNmMovto;
    Application()->CreateForm(FrmNmMovto, session);
    form = FrmNmMovto;
    form->show();
    // Replacing a file asks, and No keeps it as it was.
    answer = false;
    questions.clear();
    EXPECT_EQ(exportAs(0, QStringLiteral("libro.csv.xlsx")).folder,
              QDir(dir.path()).absolutePath());
    EXPECT_EQ(questions,
              QStringList({QStringLiteral("El archivo %1 ya existe. ¿Lo reemplaza?")
                               .arg(QDir::toNativeSeparators(dir.filePath("libro.csv.xlsx")))}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowExport, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
