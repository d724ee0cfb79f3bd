// The module in a host that is not vorlix: a C program that links nothing of the project opens
// it with dlopen, with no server registered and no environment prepared, and the server library
// is found through the registry file or beside the module.
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Starts the C host as a child process on a demo SQLite database and judges it by its exit code
// and what it printed. Each test gets a fresh home folder and database; run() gives the child an
// environment built around that home, and writeRegistry() fills the configuration folder which
// that environment names, so a test that needs an entry writes it before calling run(). The cases
// go from no registry at all, through a valid entry and broken ones, to a prefix installed for the
// occasion.
struct HostRun {
    int exitCode = -1;
    QString out, err;
};

class AnyHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        db = std::make_unique<testdb::TestDatabase>("SQLite", testdb::TestDatabase::Demo);
    }

    // The C host with an environment that holds nothing of ours: a home of its own, config
    // folders of its own, and the offscreen platform because nobody watches.
    HostRun run(const QString &module, const char *mode)
    {
        // Starts empty instead of from the system environment, so the child sees just the six
        // variables inserted here and nothing from the shell that runs the tests.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // This folder is not created anywhere in the fixture; naming it keeps a servers.conf
        // installed on the machine from taking part.
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("etc-xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VORLIX_CHOST),
                {module, db->params().server, QString::fromLatin1(mode)});
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
        // timeout the test is marked as failed and whatever the child printed so far is still
        // returned.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    void writeRegistry(const QString &library)
    {
        const QString dir = home.filePath(QStringLiteral("config/vorlix"));
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/servers.conf"));
        // WriteOnly truncates, so a second call replaces the earlier entry instead of adding to
        // it. The file is closed when f leaves scope, before the caller can start the host.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[VNmMovto]\nIdentities={52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}, "
                "VNmMovto.VNmMovtoDmr\nLibrary=" +
                library.toUtf8() + "\n");
    }

    QTemporaryDir home;
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_F(AnyHost, FindsTheServerBesideTheModuleAndLoadsUnloadsAndLoadsAgain)
{
    // No registry was written, so nothing in the child's configuration folders names a server
    // library.
    const HostRun r = run(QStringLiteral(VORLIX_MODULE_PATH), "ok");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("load 1 ok\nload 2 ok\n"));
}

TEST_F(AnyHost, LoadsTheServerTheRegistryNames)
{
    writeRegistry(QStringLiteral(VORLIX_SERVER_PATH));
    const HostRun r = run(QStringLiteral(VORLIX_MODULE_PATH), "ok");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("load 1 ok\nload 2 ok\n"));
}

TEST_F(AnyHost, ABadRegistryEntryIsShownAndTheLoadReturnsZero)
{
    const QString file = home.filePath(QStringLiteral("config/vorlix/servers.conf"));
    const struct {
        QString library;
        QString message;
    } cases[] = {
        {QStringLiteral(VORLIX_PLATFORM_PATH),
         QStringLiteral("La biblioteca %1 no es un servidor de aplicaciones: no registra "
                        "'{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}'.")
             .arg(QStringLiteral(VORLIX_PLATFORM_PATH))},
        {QStringLiteral("libVNmMovtoSrv.so"),
         QStringLiteral("El registro de servidores %1 nombra para '{52DD5EF8-32CE-4AA3-8129-"
                        "3D9F1E72A9DA}' la biblioteca 'libVNmMovtoSrv.so', que no es una ruta "
                        "absoluta.")
             .arg(file)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library.toStdString());
        writeRegistry(c.library);
        const HostRun r = run(QStringLiteral(VORLIX_MODULE_PATH), "fails");
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
}

// Installed under a prefix, as GNUInstallDirs lays it out; then the prefix copied elsewhere and
// the original gone: the copy's hosts get the server beside the module although the registry
// still names the old prefix's; without one there, the registry's missing library is told.
TEST_F(AnyHost, AnInstalledPrefixServesItsOwnHostsAndACopiedOneToo)
{
    auto prefix = std::make_unique<QTemporaryDir>();
    QProcess install;
    install.start(QStringLiteral(VORLIX_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(VORLIX_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix->path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QString lib = QStringLiteral(VORLIX_INSTALL_LIBDIR "/vorlix/");
    for (const QString &file :
         {QStringLiteral("bin/vorlix"), lib + "libZOzEdade.so", lib + "libVNmMovtoSrv.so",
          lib + "libvxlplatform.so", QStringLiteral("share/vorlix/sql/schema.sql"),
          QStringLiteral("share/vorlix/sql/demo.sql"),
          QStringLiteral("share/vorlix/reports/frxRNmMovto.json"),
          QStringLiteral("include/vorlix/zozedade.h"),
          QStringLiteral(VORLIX_INSTALL_LIBDIR "/pkgconfig/vorlix-zozedade.pc"),
          QStringLiteral("share/man/man1/vorlix.1.gz")})
        EXPECT_TRUE(QFile::exists(prefix->filePath(file))) << file.toStdString();
    // Nothing of the project's own in the public library folder.
    EXPECT_FALSE(QFile::exists(
        prefix->filePath(QStringLiteral(VORLIX_INSTALL_LIBDIR "/libvxlplatform.so"))));
    const QString registry = QStringLiteral("etc/xdg/vorlix/servers.conf");
    QFile conf(prefix->filePath(registry));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QString registered = prefix->filePath(lib + "libVNmMovtoSrv.so");
    EXPECT_TRUE(conf.readAll().contains("Library=" + registered.toUtf8()));

    HostRun r = run(prefix->filePath(lib + "libZOzEdade.so"), "ok");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("load 1 ok\nload 2 ok\n"));

    QTemporaryDir copy;
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), prefix->path() + "/.", copy.path()});
    ASSERT_TRUE(cp.waitForFinished(60000));
    ASSERT_EQ(cp.exitCode(), 0);
    prefix.reset();
    ASSERT_FALSE(QFile::exists(registered));
    r = run(copy.filePath(lib + "libZOzEdade.so"), "ok");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("load 1 ok\nload 2 ok\n"));

    ASSERT_TRUE(QFile::remove(copy.filePath(lib + "libVNmMovtoSrv.so")));
    r = run(copy.filePath(lib + "libZOzEdade.so"), "fails");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("El servidor de aplicaciones '{52DD5EF8-32CE-4AA3-"
                                              "8129-3D9F1E72A9DA}' está registrado en %1, pero "
                                              "su biblioteca %2 no existe.")
                                   .arg(QDir::cleanPath(copy.filePath(registry)), registered)))
        << r.err.toStdString();
}

} // namespace
