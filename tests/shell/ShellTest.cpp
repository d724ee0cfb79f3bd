// The host application as a user starts it.
#include "tests/support/TestDb.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

struct Outcome {
    int code;
    QString err;
};

Outcome vorlix(const QStringList &args, const QString &configHome = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!configHome.isEmpty()) env.insert("XDG_CONFIG_HOME", configHome);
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

TEST(Shell, RegistersTheServerLibraryForOtherHosts)
{
    QTemporaryDir config;
    const Outcome r = vorlix({"--register-servers"}, config.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QList<vxl::TServerEntry> entries =
        vxl::ServerRegistry::readEntries(config.filePath("vorlix/servers.conf"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].identities.contains("VNmMovto.VNmMovtoDmr"));
    EXPECT_TRUE(entries[0].identities.contains("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}"));
    EXPECT_TRUE(entries[0].library.endsWith("/libVNmMovtoSrv.so"));
    EXPECT_TRUE(QFileInfo(entries[0].library).isAbsolute());
    EXPECT_TRUE(QFile::exists(entries[0].library));
}

} // namespace

TEST(Shell, WritesTheListingOfTheWindowToPdf)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db"), pdf = dir.filePath("listado.pdf");
    Outcome r = vorlix({"--database", db, "--report", pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Nómina Andina de Servicios S.A."))) << words.toStdString();
    const int blocks = int(words.count(QStringLiteral("Fec. Proceso :")));
    EXPECT_GT(blocks, 100);
    EXPECT_TRUE(words.contains(QStringLiteral("Número de Registros de Detalle: %1").arg(blocks)));

    r = vorlix({"--database", db, "--report", dir.filePath("no-such-folder/listado.pdf")});
    EXPECT_EQ(r.code, 6);
    EXPECT_TRUE(r.err.contains("no se pudo escribir el listado")) << r.err.toStdString();
}
