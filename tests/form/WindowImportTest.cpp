// The window's import items on both engines: Archivo > Importar beside Exportar, a file imported
// by the window as a host without a screen asks it to, and Archivo > Deshacer una importación.
#include "WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QTemporaryDir>

namespace
{

// Imports a two-row file through the window, checks the rows in the table, then undoes the import
// and checks that the count is back where it was. The order matters: the undo takes the first
// entry of its list, which has to be the import just made. The test uses the shared fixture
// directly, so the suite for Window is instantiated here.
TEST_P(Window, ArchivoImportsAFileAndUndoesTheImportAsAWhole)
{
    const QList<QAction *> items = form->Archivo1->actions();
    const int exportAt = items.indexOf(form->actExportar);
    // A missing action would give -1, and the positions counted from it below would look at the
    // wrong items.
    ASSERT_GE(exportAt, 0);
    EXPECT_EQ(items.value(exportAt + 1)->objectName(), QStringLiteral("Importar1"));
    EXPECT_EQ(items.value(exportAt + 1)->text(), QStringLiteral("&Importar..."));
    EXPECT_EQ(items.value(exportAt + 2)->objectName(), QStringLiteral("DeshacerImportacion1"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traslado.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The window's labels name columns too ("Centro Costo", "Valor").
    f.write("Fecha Proceso;Cuenta;Centro Costo;Nit Tercero;Valor;Detalle\r\n"
            "03/03/2026;510515;100;800100200;1.250.000,50;traslado uno\r\n"
            "04/03/2026;236505;300;800100201;99,99;traslado dos\r\n");
    // Closing writes out what is buffered; the import opens the file again by its path.
    f.close();
    const int before = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    QVariantMap answer;
    // The method is found by name at run time, so a renamed one, or other argument types, fails
    // here and not in the build.
    ASSERT_TRUE(QMetaObject::invokeMethod(form, "importFile", Q_RETURN_ARG(QVariantMap, answer),
                                          Q_ARG(QString, path), Q_ARG(QString, QString())));
    ASSERT_TRUE(answer.value("ok").toBool())
        << answer.value("lines").toStringList().join('\n').toStdString();
    EXPECT_EQ(answer.value("rows").toInt(), 2);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), before + 2);
    // "1.250.000,50" has to arrive as 1250000.5, a value a double holds exactly, so plain equality
    // is enough.
    EXPECT_EQ(
        db->scalar("SELECT val_tran FROM nm_movto WHERE des_deta = 'traslado uno'").toDouble(),
        1250000.5);
    // The imported rows are already in the table and are not left as pending changes of the
    // window's dataset.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);

    // Armed before the trigger, because the list of imports is modal. Accepting it leads to the
    // yes/no question, which the fixture's sink answers with yes.
    onNextModal([](QWidget *w) {
        auto *choose = qobject_cast<QInputDialog *>(w);
        if (!choose) return;
        EXPECT_TRUE(
            choose->comboBoxItems().value(0).contains(QStringLiteral("traslado.csv: 2 filas")));
        choose->accept();
    });
    form->findChild<QAction *>(QStringLiteral("DeshacerImportacion1"))->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Se borrarán todos los movimientos que "
                                                       "insertó la importación")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), before);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_hoper WHERE cla_oper = 'DESHACE'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Window, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
