// Saved queries as the window's user meets them: the query by example kept under a name, run
// again in one step from Registro › Consultas guardadas, and offered in the query window.
#include "form/UNmMovtoQueries.h"
#include "tests/form/WindowFixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>

using namespace vxl;

namespace
{

class WindowSavedQuery : public Window
{
protected:
    QStringList conditions() { return form->VSDBQbeFrm->describe(false); }
};

TEST_P(WindowSavedQuery, AQueryKeptUnderANameRunsAgainFromTheMenuAndTheQueryWindow)
{
    TSavedQueries *saved = form->consultas();
    ASSERT_TRUE(saved);
    TVSDBQbe *qbe = form->VSDBQbeFrm;
    qbe->addCondition(QStringLiteral("cod_cuen"), QStringLiteral("="), QStringLiteral("510506"));
    qbe->addCondition(QStringLiteral("fec_proc"), QStringLiteral(">="),
                      QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    qbe->Ejecutar();
    const QStringList wanted = conditions();
    const int rows = DtmNmMovto->QryNmMovto->RecordCount();
    ASSERT_GT(rows, 0);
    ASSERT_GT(saved->save(QStringLiteral("Sueldos del año"), false), 0);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Another query; then the saved one from the menu, in one step.
    qbe->Inicializar();
    qbe->Ejecutar();
    ASSERT_GT(DtmNmMovto->QryNmMovto->RecordCount(), rows);
    emit saved->menu()->aboutToShow();
    QAction *run = nullptr;
    for (QAction *a : saved->menu()->actions())
        if (a->text() == QStringLiteral("Sueldos del año")) run = a;
    ASSERT_TRUE(run);
    run->trigger();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(conditions(), wanted);
    EXPECT_EQ(DtmNmMovto->QryNmMovto->RecordCount(), rows);

    // In the query window: chosen at its top, it fills the rows, and Aceptar runs it.
    qbe->Inicializar();
    qbe->Ejecutar();
    onNextModal([&](QWidget *modal) {
        auto *chooser = modal->findChild<QComboBox *>(QStringLiteral("cmbGuardadas"));
        ASSERT_TRUE(chooser);
        ASSERT_EQ(chooser->count(), 2);
        EXPECT_EQ(chooser->itemText(1), QStringLiteral("Sueldos del año"));
        chooser->setCurrentIndex(1);
        auto *value = modal->findChild<QLineEdit *>(QStringLiteral("valor1"));
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text(), QStringLiteral("510506"));
        static_cast<QDialog *>(modal)->accept();
    });
    EXPECT_TRUE(qbe->showDialog(form));
    EXPECT_EQ(conditions(), wanted);
    EXPECT_EQ(DtmNmMovto->QryNmMovto->RecordCount(), rows);

    // A kept text naming anything but the dataset's fields and their operators is refused, and
    // the conditions stay.
    for (const char *text : {"[{\"campo\":\"1=1; --\",\"operador\":\"=\",\"valor\":1}]",
                             "[{\"campo\":\"cod_cuen\",\"operador\":\"OR 1=1\",\"valor\":\"x\"}]",
                             "no es una lista"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(qbe->setConditionsText(QString::fromLatin1(text)), vxl::Exception);
        EXPECT_EQ(conditions(), wanted);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowSavedQuery, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
