// The host application as a user starts it.
#include "tests/support/TestDb.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

struct Outcome {
    int code;
    QString err;
};

Outcome vorlix(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VORLIX_BINARY), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(Shell, CreatesTheDemoDatabaseAndWritesTheWindow)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db"), png = dir.filePath("window.png");
    const Outcome r = vorlix({"--database", db, "--screenshot", png});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QImage image(png);
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 450);
    EXPECT_TRUE(QFile::exists(db));
    // Opened again, the database is used as it is.
    EXPECT_EQ(vorlix({"--database", db, "--screenshot", png}).code, 0);
}

TEST(Shell, FailuresGiveAMessageAndANonZeroExit)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    Outcome r = vorlix({"--database", db, "--company", "2", "--screenshot", dir.filePath("x.png")});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("No Hay Registros De Parámetros de Imputación Contable."))
        << r.err.toStdString();
    r = vorlix({"--database", db, "--module", dir.filePath("nothing.so")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("No se pudo abrir el módulo")) << r.err.toStdString();
    r = vorlix({"--protocol", "ORACLE", "--screenshot", dir.filePath("x.png")});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("El protocolo 'ORACLE' no es soportado.")) << r.err.toStdString();
}

} // namespace
