// vorlix: the host application. It opens the session, loads the movement module and embeds the
// window the module returns.

#include "ModuleLoader.h"

#include "appserver/VNmMovtoServer.h"
#include "host/base/Ugnnorma.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace
{

class HostWindow : public QMainWindow
{
public:
    explicit HostWindow(const ModuleExports &exports) : m_exports(exports)
    {
        setWindowTitle(QStringLiteral("Vorlix"));
        auto *central = new QWidget(this);
        central->setObjectName(QStringLiteral("HostArea"));
        new QVBoxLayout(central);
        central->layout()->setContentsMargins(0, 0, 0, 0);
        setCentralWidget(central);
    }
    void embed(QWidget *form)
    {
        m_form = form;
        form->setParent(centralWidget());
        centralWidget()->layout()->addWidget(form);
        resize(form->size());
        form->show();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QMainWindow::resizeEvent(event);
        if (m_form && m_exports.CambiarTamano)
            m_exports.CambiarTamano(centralWidget()->width(), centralWidget()->height());
    }

private:
    const ModuleExports &m_exports;
    QWidget *m_form = nullptr;
};

QString readPassword(const QString &user)
{
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Contraseña de %s: ", user.toLocal8Bit().constData());
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        char buffer[512] = {0};
        const char *ok = std::fgets(buffer, sizeof buffer, stdin);
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
        QString text = ok ? QString::fromLocal8Bit(buffer) : QString();
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        return text;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal") return QString();
    return QInputDialog::getText(nullptr, QStringLiteral("Vorlix"),
                                 QStringLiteral("Contraseña de %1:").arg(user),
                                 QLineEdit::Password);
}

int fail(const QString &message, int code)
{
    std::fprintf(stderr, "vorlix: %s\n", message.toLocal8Bit().constData());
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlix"));
    QApplication::setOrganizationName(QStringLiteral("Vorlix"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Movimiento contable de nómina"));
    cli.addHelpOption();
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Archivo SQLite (se crea con datos de demostración si no existe)."),
        QStringLiteral("FILE"));
    const QCommandLineOption protocol(QStringLiteral("protocol"),
                                      QStringLiteral("SQLITE o POSTGRESQL."),
                                      QStringLiteral("PROTOCOL"), QStringLiteral("SQLITE"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("PostgreSQL: host[:puerto]."),
                                    QStringLiteral("SERVER"));
    const QCommandLineOption alias(QStringLiteral("alias"),
                                   QStringLiteral("PostgreSQL: nombre de la base de datos."),
                                   QStringLiteral("ALIAS"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuario de la sesión."),
                                  QStringLiteral("USER"), QStringLiteral("admin"));
    const QCommandLineOption company(QStringLiteral("company"),
                                     QStringLiteral("Código de la empresa."),
                                     QStringLiteral("CODE"), QStringLiteral("1"));
    const QCommandLineOption params(QStringLiteral("params"),
                                    QStringLiteral("Cadena de parámetros de la sesión."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Guarda la ventana en FILE.png y termina."),
                                        QStringLiteral("FILE.png"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Guarda el listado de los movimientos de la ventana en FILE.pdf y termina."),
        QStringLiteral("FILE.pdf"));
    const QCommandLineOption module(
        QStringLiteral("module"),
        QStringLiteral("Ruta del módulo (libZOzEdade.so junto a vorlix si no se da)."),
        QStringLiteral("PATH"));
    const QCommandLineOption userCode(
        QStringLiteral("user-code"),
        QStringLiteral("Código de usuario de la suite (el usuario en mayúsculas si no se da)."),
        QStringLiteral("CODE"));
    const QCommandLineOption init(QStringLiteral("init-database"),
                                  QStringLiteral("PostgreSQL: crea las tablas y los datos de "
                                                 "demostración en la base vacía y continúa."));
    const QCommandLineOption registerServers(
        QStringLiteral("register-servers"),
        QStringLiteral("Anota en el registro de servidores del usuario la biblioteca del "
                       "servidor de aplicaciones, para que cualquier anfitrión la encuentre, y "
                       "termina."));
    cli.addOptions({database, protocol, server, alias, user, company, params, screenshot, report,
                    module, init, userCode, registerServers});
    cli.process(app);

    if (cli.isSet(registerServers)) {
        const vxl::TServerEntry entry = VNmMovto::registryEntry();
        const QString file = vxl::ServerRegistry::userRegistryFile();
        try {
            vxl::ServerRegistry::writeEntry(file, entry);
        } catch (const vxl::Exception &e) {
            return fail(e.message(), 3);
        }
        std::fprintf(stdout, "%s -> %s\n", file.toLocal8Bit().constData(),
                     entry.library.toLocal8Bit().constData());
        return 0;
    }

    const QString proto = cli.value(protocol).trimmed().toUpper();
    QString serverText = cli.value(server);
    if (proto.isEmpty() || proto == u"SQLITE") {
        QString file = cli.value(database);
        if (file.isEmpty()) {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            QDir().mkpath(dir);
            file = dir + QStringLiteral("/vorlix.db");
        }
        file = QFileInfo(file).absoluteFilePath();
        serverText = file;
    }

    QString password = qEnvironmentVariable("VORLIX_PASSWORD");
    if (proto == u"POSTGRESQL" && !qEnvironmentVariableIsSet("VORLIX_PASSWORD"))
        password = readPassword(cli.value(user));

    // A new SQLite file, or an empty PostgreSQL database on request, gets the tables and demo rows.
    const bool sqlite = proto.isEmpty() || proto == u"SQLITE";
    if (sqlite ? !QFileInfo::exists(serverText) : cli.isSet(init)) {
        vxl::TConnectionParams p;
        p.protocol = sqlite ? QStringLiteral("SQLITE") : proto;
        p.server = serverText;
        p.alias = cli.value(alias);
        p.user = cli.value(user);
        p.password = password;
        try {
            VNmMovto::createDatabase(p, true);
        } catch (const vxl::Exception &e) {
            return fail(e.message(), 3);
        }
        std::fprintf(stderr, "vorlix: tablas y datos de demostración creados en %s\n",
                     serverText.toLocal8Bit().constData());
    }

    gStCodiUsua =
        (cli.isSet(userCode) ? cli.value(userCode) : cli.value(user)).trimmed().toUpper().left(8);
    gStCodiEmpr = cli.value(company).trimmed();
    gStTipoUsuario = QStringLiteral("U");
    gStPassUsua = password;

    VNmMovto::registerServer();

    // Beside the program in the build tree; in <prefix>/lib once installed.
    QString modulePath = cli.value(module);
    if (modulePath.isEmpty()) {
        const QString dir = QCoreApplication::applicationDirPath();
        modulePath = dir + QStringLiteral("/libZOzEdade.so");
        if (!QFileInfo::exists(modulePath))
            modulePath = QDir::cleanPath(dir + QStringLiteral("/../lib/libZOzEdade.so"));
    }
    ModuleLoader loader;
    if (!loader.load(modulePath)) return fail(loader.error(), 2);

    HostWindow window(loader.exports());
    const auto u16 = [](const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); };
    const QString empty;
    const QString version = QStringLiteral("1.0;2026-12-23");
    const QString aliasText = cli.value(alias), userText = cli.value(user),
                  companyText = cli.value(company), paramText = cli.value(params);
    const int32_t handle = loader.exports().VxlLoadDllW(
        int32_t(window.winId()), u16(proto), u16(aliasText), u16(serverText), u16(userText),
        u16(password), u16(companyText), u16(paramText), u16(version));
    if (handle == 0) {
        loader.exports().VxlUnLoadDll();
        return fail(QStringLiteral("el módulo no pudo abrir la ventana de movimiento contable."),
                    4);
    }
    QWidget *form = QWidget::find(WId(handle));
    if (!form) {
        loader.exports().VxlUnLoadDll();
        return fail(QStringLiteral("el módulo devolvió una ventana desconocida."), 4);
    }
    window.embed(form);
    window.show();

    int rc = 0;
    if (cli.isSet(report)) {
        // The module's window writes its own listing; a host reaches it by name, as it would a
        // published method.
        const QString file = QFileInfo(cli.value(report)).absoluteFilePath();
        QString error;
        if (!QMetaObject::invokeMethod(form, "writeListingPdf", Q_RETURN_ARG(QString, error),
                                       Q_ARG(QString, file)))
            error = QStringLiteral("el módulo no sabe escribir el listado.");
        if (!error.isEmpty())
            rc = fail(QStringLiteral("no se pudo escribir el listado %1: %2").arg(file, error), 6);
        else
            std::fprintf(stderr, "vorlix: listado guardado en %s\n", file.toLocal8Bit().constData());
    }
    if (cli.isSet(screenshot)) {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // The window as it first appears, with its status line complete: the server may still
        // be counting and summing the rows.
        QElapsedTimer waited;
        waited.start();
        while (form->property("totalsPending").toBool() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!window.grab().save(cli.value(screenshot)))
            rc = fail(QStringLiteral("no se pudo escribir %1").arg(cli.value(screenshot)), 5);
        else
            std::fprintf(stderr, "vorlix: ventana guardada en %s\n",
                         cli.value(screenshot).toLocal8Bit().constData());
    } else if (!cli.isSet(report)) {
        rc = app.exec();
    }
    loader.exports().VxlUnLoadDll();
    VNmMovto::unregisterServer();
    return rc;
}
