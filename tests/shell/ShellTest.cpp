// The host application as a user starts it.
#include "appserver/VNmMovtoServer.h"
#include "platform/sql/PgConnInfo.h"
#include "platform/rtl/RtlConsts.h"
#include "tests/support/TestDb.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{

// What is left of a finished process. The order of the fields matters, because the results are
// built from brace lists: the error text comes before the output.
struct Outcome {
    int code;
    QString err;
    QString out;
    // False when the process had to be killed at the time limit. The exit code then says nothing,
    // so a test that fears a hang looks here first. The default serves results built without this
    // field.
    bool finished = true;
};

// Runs vorlix offscreen; env adds variables, or removes those given a null value.
Outcome run(const QString &program, const QStringList &args,
            const QList<QPair<QString, QString>> &env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Set before the loop over env, so a test can replace the platform or take it away.
    e.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto &[name, value] : env) {
        // Null and empty differ here: a null value removes the variable, while an empty one sets
        // it to nothing. QString() and QStringLiteral("") are therefore not interchangeable in
        // these lists.
        if (value.isNull())
            e.remove(name);
        else
            e.insert(name, value);
    }
    p.setProcessEnvironment(e);
    p.start(program, args);
    // The limit of 60 seconds turns a program that waits for someone into a failed test instead of
    // a suite that hangs.
    const bool finished = p.waitForFinished(60000);
    if (!finished) {
        p.kill();
        // After the kill the process still has to be waited for; otherwise the QProcess would be
        // destroyed while its child is running.
        p.waitForFinished();
    }
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()),
            QString::fromLocal8Bit(p.readAllStandardOutput()), finished};
}

Outcome vorlix(const QStringList &args, const QList<QPair<QString, QString>> &env = {})
{
    return run(QStringLiteral(VORLIX_BINARY), args, env);
}

// Gives the words of a PDF through pdftotext, where "-" sends them to standard output and -layout
// keeps the text of one printed line together. A PDF that does not exist gives an empty text.
QString pdfText(const QString &pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(60000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

TEST(Shell, CreatesTheDemoDatabaseAndWritesTheWindow)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db"), png = dir.filePath("window.png");
    // A session without a runtime folder, as under a service or a script.
    const QList<QPair<QString, QString>> noRuntime{{"XDG_RUNTIME_DIR", QString()}};
    // The file does not exist yet: this run makes the demo database, opens it and saves the
    // picture of the window.
    Outcome r = vorlix({"--database", db, "--screenshot", png}, noRuntime);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QImage image(png);
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 450);
    EXPECT_TRUE(QFile::exists(db));
    // Nobody but its owner reads the payroll.
    EXPECT_EQ(QFile::permissions(db),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // Opened again, the database is used as it is; what a normal run says goes to its output,
    // and its error stream stays empty.
    r = vorlix({"--database", db, "--screenshot", png}, noRuntime);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(r.out, QStringLiteral("vorlix: ventana guardada en %1\n").arg(png));
    // --init-database on a file that exists is no error: it says so, changes nothing and ends with
    // 0.
    r = vorlix({"--database", db, "--init-database"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(
        r.out,
        QStringLiteral("vorlix: la base de datos %1 ya existe; no se cambió nada.\n").arg(db));
}

TEST(Shell, AnSQLiteFileLoadsNothingOfPostgreSQL)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db"), png = dir.filePath("window.png");
    // The first run makes the database, so that the traced run below does nothing but open it.
    ASSERT_EQ(vorlix({"--database", db, "--screenshot", png}).code, 0);
    // The dynamic loader names every library it loads.
    const Outcome r = vorlix({"--database", db, "--screenshot", png}, {{"LD_DEBUG", "libs"}});
    ASSERT_EQ(r.code, 0);
    // The control for the two checks after it: without a trace in the error stream they would hold
    // for an empty text as well.
    EXPECT_TRUE(r.err.contains(QLatin1String("libvxlsql.so"))) << "the loader said nothing";
    // The PostgreSQL part is loaded on demand. Linking it directly into the program or into
    // libvxlsql.so would make both names appear in the trace.
    EXPECT_FALSE(r.err.contains(QLatin1String("libvxlpg.so")));
    EXPECT_FALSE(r.err.contains(QLatin1String("libpq.so")));
}

TEST(Shell, HelpAndVersionNeedNoDisplayAndSpeakSpanish)
{
    // With all three variables gone Qt has no platform it could start on, so help and version must
    // be answered before a graphical application is made.
    const QList<QPair<QString, QString>> noDisplay{
        {"DISPLAY", QString()}, {"WAYLAND_DISPLAY", QString()}, {"QT_QPA_PLATFORM", QString()}};
    Outcome r = vorlix({"--help"}, noDisplay);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    for (const char *word :
         {"Uso: vorlix [opciones]", "-h, --help", "-v, --version", "--database ARCHIVO",
          "--protocol PROTOCOLO", "--server SERVIDOR", "--alias BASE", "--user USUARIO",
          "--company CÓDIGO", "--params TEXTO", "--screenshot ARCHIVO.png", "--report ARCHIVO.pdf",
          "--module RUTA", "--init-database", "--register-servers", "VORLIX_PASSWORD"}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(word))) << r.out.toStdString();
    }
    // Words of Qt's own English help text, which would show up if the parser's standard output
    // were used. "user-code" is here because the program has no such option, as the first wrong
    // command line below confirms.
    for (const char *english : {"Usage", "Options:", "Displays", "user-code"})
        EXPECT_FALSE(r.out.contains(QString::fromUtf8(english))) << english;
    r = vorlix({"--version"}, noDisplay);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("vorlix 1.0 (2026-12-23)\n"));
    // An unknown option, an option without its value and a stray argument each give one exact line
    // that points to --help, and exit code 1.
    const struct {
        QStringList args;
        QString error;
    } wrong[] = {
        {{"--user-code", "ADMIN"}, "vorlix: opción desconocida: --user-code. Use vorlix --help.\n"},
        {{"--database"}, "vorlix: falta el valor de la opción --database. Use vorlix --help.\n"},
        {{"sobrante"}, "vorlix: argumento no esperado: sobrante. Use vorlix --help.\n"},
    };
    for (const auto &w : wrong) {
        r = vorlix(w.args, noDisplay);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, w.error);
    }
}

// Under a real display an error would be a box that waits for someone to close it: a scripted
// run writes it to the error stream and ends.
TEST(Shell, AScriptedRunUnderADisplayNeverWaitsOnABox)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        // On a build server the missing tool is a failure, so this check cannot drop out
        // unnoticed. On a developer's machine it is only skipped.
        if (!qEnvironmentVariableIsEmpty("CI")) FAIL() << "xvfb-run is missing";
        GTEST_SKIP() << "xvfb-run is missing";
    }
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    ASSERT_EQ(vorlix({"--database", db, "--init-database"}).code, 0);
    for (const char *option : {"--screenshot", "--report"}) {
        SCOPED_TRACE(option);
        // Company 2 has no imputation parameters, so the load fails once the display is already
        // open, which is where a message box would appear. The option -a lets xvfb-run choose a
        // free display number.
        const Outcome r = run(xvfb,
                              {"-a", VORLIX_BINARY, "--database", db, "--company", "2", option,
                               dir.filePath("salida")},
                              {{"QT_QPA_PLATFORM", "xcb"}});
        // A box waiting to be closed would hold the program until run() killed it, and finished
        // would be false.
        EXPECT_TRUE(r.finished);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains("No Hay Registros De Parámetros de Imputación Contable."))
            << r.err.toStdString();
    }
}

// A cron job has no display and sets no Qt platform: the scripted outputs draw offscreen.
TEST(Shell, ScriptedOutputsNeedNoDisplay)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    const QList<QPair<QString, QString>> cron{
        {"DISPLAY", QString()}, {"WAYLAND_DISPLAY", QString()}, {"QT_QPA_PLATFORM", QString()}};
    ASSERT_EQ(vorlix({"--database", db, "--init-database"}, cron).code, 0);
    // Counts the rows straight from the file, past the program, so that the number it reports is
    // compared with an independent one. The connection has its own name and leaves Qt's default
    // one alone.
    QSqlDatabase direct = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "shell-export");
    direct.setDatabaseName(db);
    ASSERT_TRUE(direct.open());
    QSqlQuery count(direct);
    ASSERT_TRUE(count.exec("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1") && count.next());
    const int rows = count.value(0).toInt();
    // Qt wants no query and no QSqlDatabase object left on a connection when it is removed by
    // name. That is why count and direct are both replaced with empty objects before
    // removeDatabase.
    count = QSqlQuery();
    direct.close();
    direct = QSqlDatabase();
    QSqlDatabase::removeDatabase("shell-export");

    const QString csv = dir.filePath("movimientos.csv"), xlsx = dir.filePath("movimientos.xlsx");
    const QString pdf = dir.filePath("listado.pdf"), png = dir.filePath("ventana.png");
    // The file's ending picks the export format, and the output path is the last argument of each
    // case, which the size check in the loop relies on.
    const struct {
        QStringList args;
        QString told;
    } cases[] = {
        {{"--export", csv},
         QStringLiteral("vorlix: exportadas %1 filas a %2\n").arg(rows).arg(csv)},
        {{"--export", xlsx},
         QStringLiteral("vorlix: exportadas %1 filas a %2\n").arg(rows).arg(xlsx)},
        {{"--report", pdf}, QStringLiteral("vorlix: listado guardado en %1\n").arg(pdf)},
        {{"--screenshot", png}, QStringLiteral("vorlix: ventana guardada en %1\n").arg(png)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args.join(u' ').toStdString());
        const Outcome r = vorlix(QStringList{"--database", db} << k.args, cron);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // The whole output is compared, so a further line on it would fail the test as much as a
        // wrong count.
        EXPECT_EQ(r.out, k.told);
        EXPECT_GT(QFileInfo(k.args.last()).size(), 0);
    }
    QFile text(csv);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // A header line, then one line a movement.
    EXPECT_EQ(text.readAll().count('\n'), rows + 1);
    QFile book(xlsx);
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    // An .xlsx workbook is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(book.read(2), QByteArray("PK"));

    // An ending it does not know is a mistake in the command line, hence code 1. A path that
    // cannot be written shows up later, during the export, and gives code 8.
    const Outcome wrong = vorlix({"--database", db, "--export", dir.filePath("x.ods")}, cron);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.err, QStringLiteral("vorlix: el archivo de --export debe terminar en .csv o "
                                        "en .xlsx: %1.\n")
                             .arg(dir.filePath("x.ods")));
    const Outcome unwritable =
        vorlix({"--database", db, "--export", dir.filePath("no-such-folder/x.csv")}, cron);
    EXPECT_EQ(unwritable.code, 8);
    EXPECT_TRUE(unwritable.err.contains("no se pudo exportar a")) << unwritable.err.toStdString();
}

TEST(Shell, ImportsAFileWithoutADisplayAllOrNothingAndSaysWhyNot)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    // A configuration folder of the test's own keeps the run apart from the settings of whoever
    // starts the tests.
    const QList<QPair<QString, QString>> cron{{"DISPLAY", QString()},
                                              {"WAYLAND_DISPLAY", QString()},
                                              {"QT_QPA_PLATFORM", QString()},
                                              {"XDG_CONFIG_HOME", dir.filePath("config")}};
    ASSERT_EQ(vorlix({"--database", db, "--init-database"}, cron).code, 0);
    // What the window exports reads back, in either format, as rows that are there already.
    for (const char *name : {"todas.csv", "todas.xlsx"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(vorlix({"--database", db, "--export", file}, cron).code, 0);
        const Outcome again = vorlix({"--database", db, "--import", file}, cron);
        EXPECT_EQ(again.code, 9) << name;
        EXPECT_TRUE(again.err.startsWith(
            QStringLiteral("vorlix: no se importó ninguna fila de %1:\nLínea 2: ya existe un "
                           "movimiento con los mismos valores.\n")
                .arg(file)))
            << again.err.toStdString();
    }

    const QString csv = dir.filePath("nuevas.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file in Latin-1 with semicolons between the fields. Its amounts are ambiguous on purpose:
    // "1,500" is one and a half with a decimal comma, or fifteen hundred with a comma for
    // thousands.
    f.write(QStringLiteral("Fecha Proceso;Cuenta Contable;Nit Tercero;Valor Transacción;Detalle\n"
                           "15/02/2026;510506;1;1,500;importada uno\n"
                           "16/02/2026;510506;2;2,250;importada dos\n")
                .toLatin1());
    // Closed here so that the text is on disk before another process reads it.
    f.close();
    Outcome r = vorlix({"--database", db, "--import", csv}, cron);
    // The program does not choose a reading of the numbers by itself: without --decimal it refuses
    // the whole file.
    EXPECT_EQ(r.code, 9);
    EXPECT_TRUE(r.err.contains("Los números del archivo se leen de dos maneras")) << r.err.toStdString();
    r = vorlix({"--database", db, "--import", csv, "--decimal", ";"}, cron);
    // A bad value for --decimal is a mistake in the command line and gives 1, not the 9 of a
    // refused file.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("vorlix: --decimal es \",\" o \".\": ;.\n"));
    // With the point as decimal sign the comma separates thousands, so the two amounts are 1500
    // and 2250.
    r = vorlix({"--database", db, "--import", csv, "--decimal", "."}, cron);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("vorlix: importadas 2 filas de %1\n").arg(csv));
    QSqlDatabase direct = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "shell-import");
    direct.setDatabaseName(db);
    ASSERT_TRUE(direct.open());
    {
        // The inner block ends the query before the connection is closed and removed below.
        QSqlQuery q(direct);
        ASSERT_TRUE(q.exec("SELECT SUM(val_tran), COUNT(*) FROM nm_movto WHERE des_deta LIKE "
                           "'importada%'") &&
                    q.next());
        // 1500 + 2250 = 3750. Read with a decimal comma, the same file would add up to 3.75.
        EXPECT_EQ(q.value(0).toDouble(), 3750.0);
        // Two rows and no more, so the two refused runs before the good one left nothing behind.
        EXPECT_EQ(q.value(1).toInt(), 2);
        // The import is also recorded as an operation, with the file's name without its folder and
        // the number of rows.
        ASSERT_TRUE(q.exec("SELECT des_oper FROM nm_hoper WHERE cla_oper = 'IMPORTA'") && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("nuevas.csv: 2 filas"));
    }
    direct.close();
    direct = QSqlDatabase();
    QSqlDatabase::removeDatabase("shell-import");
}

TEST(Shell, FailuresGiveAMessageAndANonZeroExit)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("demo.db");
    // Company 2 fails inside the module's load, after the database was made. The message has to
    // come through to the error stream even so.
    Outcome r = vorlix({"--database", db, "--company", "2", "--screenshot", dir.filePath("x.png")});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("No Hay Registros De Parámetros de Imputación Contable."))
        << r.err.toStdString();
    r = vorlix({"--database", db, "--module", dir.filePath("nothing.so")});
    // A module that cannot be opened has a code of its own, apart from the 1 of a wrong command
    // line.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("No se pudo abrir el módulo")) << r.err.toStdString();
    r = vorlix({"--protocol", "ORACLE", "--screenshot", dir.filePath("x.png")});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("El protocolo 'ORACLE' no es soportado.")) << r.err.toStdString();
}

TEST(Shell, RegistersTheServerLibraryForOtherHosts)
{
    QTemporaryDir config;
    // The registration is written below XDG_CONFIG_HOME, so a temporary folder keeps it out of the
    // real user's configuration.
    const Outcome r = vorlix({"--register-servers"}, {{"XDG_CONFIG_HOME", config.path()}});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Read back with the registry's own reader, the one other hosts would use, so the test does
    // not depend on the layout of the file.
    const QList<vxl::TServerEntry> entries =
        vxl::ServerRegistry::readEntries(config.filePath("vorlix/servers.conf"));
    ASSERT_EQ(entries.size(), 1);
    // One library entry answers to both its name and its GUID, so a host may look it up by either.
    EXPECT_TRUE(entries[0].identities.contains("VNmMovto.VNmMovtoDmr"));
    EXPECT_TRUE(entries[0].identities.contains("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}"));
    EXPECT_TRUE(entries[0].library.endsWith("/libVNmMovtoSrv.so"));
    // A host started in another folder must find the library too, which a relative path would not
    // allow.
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
    const QString words = pdfText(pdf);
    EXPECT_TRUE(words.contains(QStringLiteral("Nómina Andina de Servicios S.A.")))
        << words.toStdString();
    // Each movement prints this label once, so counting it counts the detail blocks. The total
    // printed in the listing has to give the same number.
    const int blocks = int(words.count(QStringLiteral("Fec. Proceso :")));
    EXPECT_GT(blocks, 100);
    EXPECT_TRUE(words.contains(QStringLiteral("Número de Registros de Detalle: %1").arg(blocks)));

    r = vorlix({"--database", db, "--report", dir.filePath("no-such-folder/listado.pdf")});
    // A listing that cannot be written has its own code, 6, different from the 8 of a failed
    // export.
    EXPECT_EQ(r.code, 6);
    EXPECT_TRUE(r.err.contains("no se pudo escribir el listado")) << r.err.toStdString();
}

// A shared PostgreSQL database as its administrator makes it and as its users reach it.
class ShellPostgres : public ::testing::Test
{
protected:
    void SetUp() override { REQUIRE_ENGINE("PostgreSQL"); }
    // The arguments that reach the database as p's user. The password is left out on purpose and
    // travels through password(), and the company is for each test to add.
    QStringList session(const vxl::TConnectionParams &p) const
    {
        return {"--protocol", "POSTGRESQL", "--server", p.server,
                "--alias",    p.alias,      "--user",   p.user};
    }
    // VORLIX_PASSWORD set, even when empty (a server that trusts the admin), so nobody is asked.
    QList<QPair<QString, QString>> password(const vxl::TConnectionParams &p) const
    {
        // A null password is turned into an empty one because run() would remove a variable with a
        // null value, and the program could then ask for it.
        return {{"VORLIX_PASSWORD", p.password.isNull() ? QStringLiteral("") : p.password}};
    }
};

TEST_F(ShellPostgres, InitialisesOnceAndLeavesAnInitialisedDatabaseAlone)
{
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Empty);
    const vxl::TConnectionParams admin = db.params();
    const QString where = QStringLiteral("%1 en %2").arg(admin.alias, admin.server);
    // A first initialisation, on a database without tables, is the one case in which --demo adds
    // rows.
    Outcome r = vorlix(session(admin) << "--init-database"
                                      << "--demo",
                       password(admin));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.startsWith(QStringLiteral("vorlix: base de datos %1 inicializada").arg(where)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n  - datos de demostración: 3 empresas, ")))
        << r.out.toStdString();
    // A fingerprint of the database: its movements, access policies, registered logins and first
    // detail text. It is taken before the later runs and compared after each of them.
    const auto state = [&db] {
        return QStringList{db.scalar("SELECT COUNT(*) FROM nm_movto").toString(),
                           db.scalar("SELECT COUNT(*) FROM pg_policies").toString(),
                           db.scalar("SELECT COUNT(*) FROM gn_ulogi").toString(),
                           db.scalar("SELECT MIN(des_deta) FROM nm_movto").toString()};
    };
    // An edit made by hand stands for a company's real data, which a second initialisation must
    // not put back to the demo's texts.
    db.exec("UPDATE nm_movto SET des_deta = 'cambiado a mano' WHERE cod_empr = 1");
    const QStringList before = state();
    // Makes sure that the policies exist at all; otherwise equal counts before and after would say
    // nothing about them.
    EXPECT_GT(before[1].toInt(), 10);
    r = vorlix(session(admin) << "--init-database", password(admin));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("vorlix: la base de datos %1 ya está inicializada; sus "
                                    "reglas de acceso y de auditoría quedaron al día y no se "
                                    "cambió ningún dato.\n")
                         .arg(where));
    EXPECT_EQ(state(), before);
    // Demo rows go only into a new database.
    r = vorlix(session(admin) << "--init-database"
                              << "--demo",
               password(admin));
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("vorlix: no se añadieron datos de demostración: la "
                                              "base ya tenía tablas.\n")))
        << r.out.toStdString();
    EXPECT_EQ(state(), before);
}

// An administrator who is no superuser, as on a managed server: a database of the real company
// (no demo rows), and not one warning about catalogue tables it may not analyse.
TEST_F(ShellPostgres, AnAdministratorWhoIsNoSuperuserGetsAnEmptyDatabaseAndAReport)
{
    // Declared ahead of db because C++ destroys in reverse order: the database has to be gone
    // before the role that owns it.
    const testdb::TestRole admin;
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Empty);
    // Initialising creates the group role of the users, and a role that is no superuser needs
    // CREATEROLE for that.
    db.exec(QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(admin.name()));
    db.exec(QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(db.params().alias, admin.name()));
    vxl::TConnectionParams p = admin.params();
    p.alias = db.params().alias;
    // The group is named after the database: for one called nomina it would be nomina_usuarios.
    const QString group = db.scalar("SELECT current_database() || '_usuarios'").toString();
    const Outcome r = vorlix(session(p) << "--init-database", password(p));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // PostgreSQL warns about each table an ANALYZE may not touch, so an ANALYZE of the whole
    // database would fill the error stream for this role.
    EXPECT_EQ(r.err, QString());
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // A headline and six items: tables, group role, row security, audit, no demo data and the
    // ADMIN user. The tables' line is checked by its beginning, the others in full.
    ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("vorlix: base de datos %1 en %2 inicializada; el rol de "
                                       "grupo de sus usuarios es %3. Se creó:")
                            .arg(p.alias, p.server, group));
    // Every table the database now has, and every one of them with a company under row security.
    const int tables =
        db.scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema()").toInt();
    // DISTINCT because a table may have several policies and should count once.
    const int guarded = db.scalar("SELECT COUNT(DISTINCT tablename) FROM pg_policies WHERE "
                                  "schemaname = current_schema()")
                            .toInt();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  - %1 tablas (gn_empre, ").arg(tables)))
        << lines[1].toStdString();
    EXPECT_EQ(
        lines.mid(2),
        QStringList({QStringLiteral("  - rol de grupo %1 creado").arg(group),
                     QStringLiteral("  - seguridad por filas en %1 tablas").arg(guarded),
                     "  - auditoría de movimientos en nm_hmovt", "  - sin datos de demostración",
                     QStringLiteral("  - el usuario %1 es ADMIN").arg(p.user)}));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nm_movto").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM gn_empre").toInt(), 0);
    // The program works as the login it was given, so the tables belong to that role and not to
    // the superuser behind db.
    EXPECT_EQ(db.scalar("SELECT tableowner FROM pg_tables WHERE tablename = 'nm_movto'").toString(),
              admin.name());
    // The module's tables have their statistics all the same.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM pg_stat_user_tables WHERE relname IN ('nm_movto', "
                        "'gn_uempr') AND last_analyze IS NOT NULL")
                  .toInt(),
              2);
    // No company yet: a user cannot be given one, and is told so in Spanish.
    const testdb::TestRole clerk;
    QSqlQuery q(db.direct());
    // The companies are asked for as 3, 1, 3 and the message names "1, 3": repeated ones are
    // dropped and the rest are sorted.
    EXPECT_FALSE(q.exec(
        QStringLiteral("SELECT gn_alta_usuario('%1', 'ANA', ARRAY[3, 1, 3])").arg(clerk.name())));
    EXPECT_TRUE(q.lastError().databaseText().contains(
        QStringLiteral("No existen en gn_empre las empresas 1, 3: regístrelas")))
        << q.lastError().databaseText().toStdString();
    // The database and the group go before the administrator that owns them.
    db.exec(QStringLiteral("REASSIGN OWNED BY %1 TO CURRENT_USER").arg(admin.name()));
}

// What libpq already has reaches the session: a password in the password file (no prompt, even
// at a terminal) and a service of the service file naming the server and the database.
TEST_F(ShellPostgres, LibpqsPasswordFileAndServiceNeedNoPromptAndNoServer)
{
    // The program asks for a password only at a terminal, and script provides one. Run through a
    // plain pipe, this test could not tell a password that was found from a question that was not
    // possible.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) FAIL() << "script (util-linux) is missing: no terminal to type at";
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Demo);
    const testdb::TestRole user;
    db.exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUC', ARRAY[3])").arg(user.name()));
    const vxl::TConnectionParams p = user.params();
    QTemporaryDir dir;
    QFile pass(dir.filePath("pgpass")), services(dir.filePath("pg_service.conf"));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly) && services.open(QIODevice::WriteOnly));
    // A line of the password file reads host, port, database, user and password. The stars match
    // any server and database, so the user name alone selects it.
    pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(user.name(), p.password).toUtf8());
    pass.close();
    // On Unix libpq ignores a password file that the group or others can read, so the permissions
    // have to be narrowed to the owner.
    pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString host, port;
    // The server text may carry a port as well as the host, and a service file wants them as
    // separate entries. Without a port, PostgreSQL's usual 5432 is written.
    for (const auto &[k, v] : vxl::pgServerOptions(p.server)) {
        if (k == u"host") host = v;
        if (k == u"port") port = v;
    }
    services.write(QStringLiteral("[nomina]\nhost=%1\nport=%2\ndbname=%3\n")
                       .arg(host, port.isEmpty() ? QStringLiteral("5432") : port,
                            db.params().alias)
                       .toUtf8());
    services.close();
    const QString pdf = dir.filePath("listado.pdf");
    // The same service is named once by option and once by libpq's own variable. In both rounds
    // the command has neither --server nor --alias, so the address and the database can only come
    // from the service file.
    for (const bool byOption : {true, false}) {
        SCOPED_TRACE(byOption ? "--service" : "PGSERVICE");
        // Removed before each round so that the listing of the first cannot pass for that of the
        // second.
        QFile::remove(pdf);
        QStringList command{QStringLiteral(VORLIX_BINARY), "--protocol", "POSTGRESQL", "--user",
                            user.name(), "--company", "3", "--report", pdf};
        if (byOption) command << "--service" << "nomina";
        QProcess t;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.remove("VORLIX_PASSWORD");
        e.insert("PGPASSFILE", pass.fileName());
        e.insert("PGSERVICEFILE", services.fileName());
        if (!byOption) e.insert("PGSERVICE", "nomina");
        t.setProcessEnvironment(e);
        // script runs the command on a terminal of its own: -q drops its banners, -e passes on the
        // command's exit code and -c takes the command. Its log goes to /dev/null. The command is
        // one shell line, so none of its parts may contain a blank.
        t.start(script, {"-qec", command.join(u' '), "/dev/null"});
        // With the input closed, a question that should not have been asked meets the end of the
        // input instead of waiting for an answer.
        t.closeWriteChannel();
        EXPECT_TRUE(t.waitForFinished(60000));
        const QString out = QString::fromUtf8(t.readAllStandardOutput());
        EXPECT_EQ(t.exitCode(), 0) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("Contraseña de"))) << out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(pdf));
    }
}

// At a terminal a wrong password is asked for again, up to three times; VORLIX_PASSWORD is not.
TEST_F(ShellPostgres, AWrongPasswordIsAskedForAgainThreeTimesInAll)
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) FAIL() << "script (util-linux) is missing: no terminal to type at";
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Demo);
    const testdb::TestRole user;
    db.exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUC', ARRAY[3])").arg(user.name()));
    vxl::TConnectionParams p = user.params();
    p.alias = db.params().alias;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("listado.pdf");
    QStringList command{QStringLiteral(VORLIX_BINARY)};
    command << session(p) << "--company"
            << "3"
            << "--report" << pdf;
    // A terminal of its own (script's), typed at line by line.
    const auto typed = [&](const QStringList &lines) {
        QProcess t;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.remove("VORLIX_PASSWORD");
        t.setProcessEnvironment(e);
        t.start(script, {"-qec", command.join(u' '), "/dev/null"});
        t.waitForStarted();
        // All answers are sent at once, and the terminal holds them until the program reads them,
        // one line for each question.
        t.write((lines.join(u'\n') + u'\n').toUtf8());
        EXPECT_TRUE(t.waitForFinished(60000));
        // On a terminal the output and the error stream arrive mixed, so the whole text is put in
        // out and err stays empty.
        return Outcome{t.exitCode(), QString(), QString::fromUtf8(t.readAllStandardOutput())};
    };
    const QString wrong = QStringLiteral("La contraseña no es válida.");
    // Two wrong answers and then the right one: three questions, two refusals, and the listing is
    // written.
    Outcome r = typed({"mala", "otra", user.params().password});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(int(r.out.count(QStringLiteral("Contraseña de %1:").arg(user.name()))), 3);
    EXPECT_EQ(int(r.out.count(wrong)), 2);
    EXPECT_TRUE(r.out.contains(QStringLiteral("vorlix: listado guardado en %1").arg(pdf)));
    // The server's own English text must not reach the user beside the Spanish message.
    EXPECT_FALSE(r.out.contains("password authentication failed")) << r.out.toStdString();

    // After the third wrong answer the program gives up. The short refusal still appears only
    // twice, since the closing message takes its place the third time, and the right password in
    // the fourth line is not used.
    r = typed({"mala", "otra", "tampoco", user.params().password});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(int(r.out.count(wrong)), 2);
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("vorlix: la contraseña de %1 no es válida; se pidió 3 veces.")
                           .arg(user.name())))
        << r.out.toStdString();

    // A password from the environment would be the same on a second try, so one refusal ends the
    // run, with a message that names the variable.
    r = vorlix(session(p) << "--company"
                          << "3"
                          << "--report" << pdf,
               {{"VORLIX_PASSWORD", "mala"}});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err,
              QStringLiteral("vorlix: la contraseña de %1 en VORLIX_PASSWORD no es válida.\n")
                  .arg(user.name()));
}

TEST_F(ShellPostgres, InitialisingWithoutTheRightToCreateTablesSaysWhoLacksWhichRight)
{
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Empty);
    // As every server from PostgreSQL 15 on has it.
    db.exec("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    const testdb::TestRole clerk;
    vxl::TConnectionParams p = clerk.params();
    p.alias = db.params().alias;
    const Outcome r = vorlix(session(p) << "--init-database", password(p));
    EXPECT_EQ(r.code, 3);
    const QString told =
        QStringLiteral("vorlix: ") +
        vxl::msg::setupDenied().arg(QStringLiteral("PostgreSQL '%1' en %2").arg(p.alias, p.server),
                                    clerk.name()) +
        QStringLiteral("\nDetalle: ");
    EXPECT_TRUE(r.err.startsWith(told)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("permission denied for schema public")))
        << r.err.toStdString();
    // A refused initialisation leaves nothing half made.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'").toInt(), 0);
}

TEST_F(ShellPostgres, ALoginReachesOnlyItsCompaniesWhateverTheCommandLineSays)
{
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Demo);
    {
        // Of the two logins only b is registered as a user of the program; stranger can connect to
        // the server and no more.
        const testdb::TestRole b, stranger;
        db.exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[3])").arg(b.name()));
        vxl::TConnectionParams p = b.params();
        p.alias = db.params().alias;
        // Counted through the test's own connection, not the login's, so it is an independent
        // figure for the rows of company 3.
        const int own = db.scalar("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 3").toInt();
        QTemporaryDir dir;
        const QString pdf = dir.filePath("listado.pdf");
        // Three ways to ask for another company's rows: by company, by an added condition and by
        // both. The last condition holds for any positive company code, so it would let in
        // everything if the filter text alone decided.
        for (const QStringList &extra :
             {QStringList{"--company", "1"}, QStringList{"--params", "AND cod_empr = 1"},
              QStringList{"--company", "1", "--params", "AND (cod_empr = 1 OR cod_empr > 0)"}}) {
            SCOPED_TRACE(extra.join(u' ').toStdString());
            // An old listing left in place would be read as the result of a run that wrote none.
            QFile::remove(pdf);
            const Outcome r = vorlix(session(p) << extra << "--report" << pdf, password(p));
            const QString words = pdfText(pdf);
            EXPECT_FALSE(words.contains(QStringLiteral("Nómina Andina"))) << r.err.toStdString();
            // The size tells the case with --params alone from the one that also has --company.
            // There the session opens in company 3 and the condition asks for company 1, which no
            // row meets.
            if (extra.contains("--params") && extra.size() == 2) continue; // nothing to list
            // The company asked for is refused aloud; the listing is of the login's own.
            EXPECT_NE(r.code, 0);
            EXPECT_TRUE(r.err.contains(QStringLiteral(
                "La empresa 1 no existe o el usuario 'USUB' no la tiene autorizada; se abre la "
                "empresa 3 - Técnicos Asociados de Bogotá S.A.S.")))
                << r.err.toStdString();
            EXPECT_TRUE(words.contains(QStringLiteral("Técnicos Asociados de Bogotá S.A.S.")));
            // The PDF is written although the exit code reports the refusal, and it holds exactly
            // the rows of the login's own company.
            EXPECT_EQ(int(words.count(QStringLiteral("Fec. Proceso :"))), own);
        }
        vxl::TConnectionParams s = stranger.params();
        s.alias = db.params().alias;
        // A valid login of the server without a user of the program gets no window at all, and the
        // message names the login.
        const Outcome r =
            vorlix(session(s) << "--screenshot" << dir.filePath("x.png"), password(s));
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("El usuario '%1' no es usuario del programa").arg(s.user)))
            << r.err.toStdString();
    }
}

namespace
{

// The administrator's check of the trail, on a database whose trail the program's server wrote.
class ShellAudit : public ::testing::TestWithParam<std::string>
{
};

TEST_P(ShellAudit, VerifyAuditSaysTheChainIsIntactOrWhereItBreaks)
{
    REQUIRE_ENGINE(GetParam());
    // The schema alone, without demo rows, so that the three inserts below are the whole trail and
    // the counts are known.
    testdb::TestDatabase db(GetParam(), testdb::TestDatabase::Schema);
    db.script(QStringLiteral(
        "INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Nómina Andina');"
        "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '510506', 'Sueldos');"));
    {
        // The rows are written through the program's server, under a session user, so the trail is
        // the one that real work leaves. The inner block ends this connection before the program
        // opens the database.
        VNmMovto::TVNmMovtoDmr server(db.params());
        server.sessionUser(QStringLiteral("ADMIN"));
        for (const char *detail : {"uno", "dos", "tres"})
            server.database().execute(
                QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, "
                               "des_deta) VALUES (1, '510506', 1, 10, '%1')")
                    .arg(QString::fromLatin1(detail)));
    }
    const vxl::TConnectionParams &p = db.params();
    const QStringList args =
        db.isPostgres() ? QStringList{"--protocol", "POSTGRESQL", "--server", p.server, "--alias",
                                      p.alias,      "--user",     p.user,   "--verify-audit"}
                        : QStringList{"--database", p.server, "--verify-audit"};
    const QList<QPair<QString, QString>> env{
        {"VORLIX_PASSWORD", p.password.isNull() ? QStringLiteral("") : p.password}};
    Outcome r = vorlix(args, env);
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("vorlix: Empresa 1: la cadena de auditoría está "
                                                "íntegra: 3 filas selladas desde la fila ")))
        << r.out.toStdString();

    // The id is looked up because the numbering need not start at 1. The second of three rows has
    // a neighbour on both sides, so the check has to name the right row and not just the first or
    // the last.
    const qlonglong second =
        db.scalar(QStringLiteral("SELECT ide_audi FROM nm_hmovt ORDER BY ide_audi LIMIT 1 OFFSET 1"))
            .toLongLong();
    // Changes the recorded content and leaves the stored fingerprint as it was, so the two no
    // longer agree.
    const QString change = QStringLiteral("UPDATE nm_hmovt SET val_nuev = replace(val_nuev, "
                                          "'dos', 'DOS') WHERE ide_audi = %1")
                               .arg(second);
    // The trail's triggers refuse changes, so they have to be out of the way first. PostgreSQL can
    // switch them off and on again for the table; in SQLite the trigger is dropped.
    if (db.isPostgres())
        db.script(QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER USER; %1; ALTER TABLE "
                                 "nm_hmovt ENABLE TRIGGER USER;")
                      .arg(change));
    else
        db.script(QStringLiteral("DROP TRIGGER nm_hmovt_sin_cambios; %1;").arg(change));
    r = vorlix(args, env);
    // A broken chain has its own code, 10, so a scheduled check can tell it from a run that
    // failed. The finding is a result and goes to the output, not to the error stream.
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.out, QStringLiteral("vorlix: Empresa 1: la cadena de auditoría se rompe en la "
                                    "fila %1: su contenido ya no corresponde a su huella (fue "
                                    "modificada).\n")
                         .arg(second));

    // A company it cannot read is no intact chain.
    r = vorlix(args + QStringList{"--company", "9"}, env);
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.contains(QStringLiteral("la empresa 9 no existe o el usuario")))
        << r.err.toStdString();
}

// Runs the suite once for each engine that engines() lists, and EngineName puts the engine into
// the name of the test.
INSTANTIATE_TEST_SUITE_P(Engines, ShellAudit, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
