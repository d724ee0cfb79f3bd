// vorlix: the host application. It opens the session, loads the movement module and embeds the
// window the module returns.

#include "CommandLine.h"
#include "ModuleLoader.h"

#include "appserver/VNmMovtoServer.h"
#include "host/base/Ugnnorma.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <sys/stat.h>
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
        // The title bar names the module's window, and follows it.
        setWindowTitle(form->windowTitle());
        form->installEventFilter(this);
        form->setParent(centralWidget());
        centralWidget()->layout()->addWidget(form);
        resize(form->size());
        form->show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form && event->type() == QEvent::WindowTitleChange &&
            !m_form->windowTitle().isEmpty())
            setWindowTitle(m_form->windowTitle());
        return QMainWindow::eventFilter(watched, event);
    }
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

// Asks for the password at the terminal; where there is none, in a window when one can be
// shown. Empty when nobody can be asked.
QString readPassword(const QString &user, bool mayShowWindow)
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
    if (!mayShowWindow || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return QString();
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal") return QString();
    return QInputDialog::getText(nullptr, QStringLiteral("Vorlix"),
                                 QStringLiteral("Contraseña de %1:").arg(user),
                                 QLineEdit::Password);
}

int fail(const QString &message, int code)
{
    std::fprintf(stderr, "vorlix: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return code;
}

// An error in the user's words, and the database's own text, when there is one, below it.
int fail(const vxl::Exception &e, int code)
{
    if (!e.detail().isEmpty())
        return fail(QStringLiteral("%1\nDetalle: %2").arg(e.message(), e.detail()), code);
    return fail(e.message(), code);
}

void say(const QString &message)
{
    std::fprintf(stdout, "vorlix: %s\n", message.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Qt falls back to a folder of its own, and says so on every start, when the session has no
// runtime folder (a service, a container, a script): the program makes the same one quietly.
void ensureRuntimeFolder()
{
    const QByteArray current = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {
    };
    if (!current.isEmpty() && ::stat(current.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700)
        return;
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(::getuid());
    if (::mkdir(dir.constData(), 0700) != 0 &&
        !(::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
          (st.st_mode & 0777) == 0700)) {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/vorlix-runtime-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        dir = pattern;
    }
    qputenv("XDG_RUNTIME_DIR", dir);
}

// Platforms without windows of their own (offscreen, minimal) say at each embedding that they
// cannot reparent or size a native window; nothing is wrong, and a script's error stream stays
// for errors.
QtMessageHandler g_qtHandler = nullptr;
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (g_qtHandler) g_qtHandler(type, context, message);
}

vxl::TConnectionParams connectionParams(const CommandLine &cli, const QString &password)
{
    vxl::TConnectionParams p;
    const QString proto = cli.parser.value(cli.protocol).trimmed().toUpper();
    p.protocol = proto.isEmpty() ? QStringLiteral("SQLITE") : proto;
    p.server = cli.parser.value(cli.server);
    p.alias = cli.parser.value(cli.alias);
    p.user = cli.parser.value(cli.user);
    p.password = password;
    if (p.protocol == u"SQLITE") {
        QString file = cli.parser.value(cli.database);
        if (file.isEmpty()) {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            QDir().mkpath(dir);
            file = dir + QStringLiteral("/vorlix.db");
        }
        p.server = QFileInfo(file).absoluteFilePath();
    }
    return p;
}

QString sessionPassword(const CommandLine &cli, bool mayShowWindow)
{
    if (qEnvironmentVariableIsSet("VORLIX_PASSWORD"))
        return qEnvironmentVariable("VORLIX_PASSWORD");
    if (cli.parser.value(cli.protocol).trimmed().toUpper() != u"POSTGRESQL") return QString();
    return readPassword(cli.parser.value(cli.user), mayShowWindow);
}

int registerServers()
{
    const vxl::TServerEntry entry = VNmMovto::registryEntry();
    const QString file = vxl::ServerRegistry::userRegistryFile();
    try {
        vxl::ServerRegistry::writeEntry(file, entry);
    } catch (const vxl::Exception &e) {
        return fail(e, 3);
    }
    std::fprintf(stdout, "%s -> %s\n", file.toLocal8Bit().constData(),
                 entry.library.toLocal8Bit().constData());
    return 0;
}

int initDatabase(const CommandLine &cli)
{
    const vxl::TConnectionParams p = connectionParams(cli, sessionPassword(cli, false));
    const bool sqlite = p.protocol == u"SQLITE";
    const QString where = sqlite ? p.server : QStringLiteral("%1 en %2").arg(p.alias, p.server);
    if (sqlite && QFileInfo::exists(p.server)) {
        say(QStringLiteral("la base de datos %1 ya existe; no se cambió nada.").arg(where));
        return 0;
    }
    try {
        switch (VNmMovto::createDatabase(p, true)) {
        case VNmMovto::InitOutcome::Created:
            say(sqlite ? QStringLiteral("tablas y datos de demostración creados en %1.").arg(where)
                       : QStringLiteral("base de datos %1 inicializada: tablas, rol de grupo %2, "
                                        "reglas de acceso, auditoría y datos de demostración. "
                                        "El usuario %3 es ADMIN.")
                             .arg(where, VNmMovto::userGroup(p.alias), p.user));
            break;
        case VNmMovto::InitOutcome::AccessAdded:
            say(QStringLiteral("la base de datos %1 ya tenía las tablas; se añadieron el rol de "
                               "grupo %2, las reglas de acceso y la auditoría.")
                    .arg(where, VNmMovto::userGroup(p.alias)));
            break;
        case VNmMovto::InitOutcome::AlreadyInitialised:
            say(QStringLiteral("la base de datos %1 ya está inicializada; sus reglas de acceso "
                               "y de auditoría quedaron al día y no se cambió ningún dato.")
                    .arg(where));
            break;
        }
    } catch (const vxl::Exception &e) {
        return fail(e, 3);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine cli;
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (!cli.parse(arguments)) return fail(cli.error, 1);
    }
    if (cli.parser.isSet(cli.help)) {
        std::fputs(cli.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (cli.parser.isSet(cli.version)) {
        std::fputs(CommandLine::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    ensureRuntimeFolder();
    QCoreApplication::setApplicationName(QStringLiteral("vorlix"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlix"));

    // The administrator's commands run without a window, and so without a display.
    if (cli.parser.isSet(cli.registerServers) || cli.parser.isSet(cli.init)) {
        QCoreApplication app(argc, argv);
        return cli.parser.isSet(cli.registerServers) ? registerServers() : initDatabase(cli);
    }

    g_qtHandler = qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);

    // A scripted run (a screenshot, a listing) never waits on a box: what would be shown goes to
    // the error stream, and the run ends with a non-zero code.
    const bool scripted = cli.parser.isSet(cli.screenshot) || cli.parser.isSet(cli.report);
    int reported = 0;
    if (scripted) {
        Application()->setExceptionSink([&reported](const QString &message) {
            ++reported;
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            if (!Application()->lastDetail().isEmpty())
                std::fprintf(stderr, "Detalle: %s\n",
                             Application()->lastDetail().toLocal8Bit().constData());
            std::fflush(stderr);
        });
        Application()->setWarningSink([](const QString &message) {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            std::fflush(stderr);
        });
        Application()->setConfirmSink([&reported](const QString &question) {
            ++reported;
            fail(QStringLiteral("sin respuesta en una ejecución sin usuario: %1").arg(question), 0);
            return false;
        });
    }

    const QString password = sessionPassword(cli, !scripted);
    const vxl::TConnectionParams session = connectionParams(cli, password);
    const QString proto = session.protocol;
    const QString serverText = session.server;

    // A new SQLite file gets the tables and the demo rows.
    if (proto == u"SQLITE" && !QFileInfo::exists(serverText)) {
        try {
            VNmMovto::createDatabase(session, true);
        } catch (const vxl::Exception &e) {
            return fail(e, 3);
        }
        say(QStringLiteral("tablas y datos de demostración creados en %1").arg(serverText));
    }

    // The session's user code is the server's to give: on SQLite the login's, as the suite
    // spells it; on PostgreSQL the one mapped to the login the server authenticated.
    gStCodiUsua.clear();
    gStCodiEmpr = cli.parser.value(cli.company).trimmed();
    gStTipoUsuario = QStringLiteral("U");
    gStPassUsua = password;

    VNmMovto::registerServer();

    // Beside the program in the build tree; in <prefix>/lib once installed.
    QString modulePath = cli.parser.value(cli.module);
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
    const QString aliasText = cli.parser.value(cli.alias), userText = cli.parser.value(cli.user),
                  companyText = cli.parser.value(cli.company),
                  paramText = cli.parser.value(cli.params);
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
    if (cli.parser.isSet(cli.report)) {
        // The module's window writes its own listing; a host reaches it by name, as it would a
        // published method.
        const QString file = QFileInfo(cli.parser.value(cli.report)).absoluteFilePath();
        QString error;
        if (!QMetaObject::invokeMethod(form, "writeListingPdf", Q_RETURN_ARG(QString, error),
                                       Q_ARG(QString, file)))
            error = QStringLiteral("el módulo no sabe escribir el listado.");
        if (!error.isEmpty())
            rc = fail(QStringLiteral("no se pudo escribir el listado %1: %2").arg(file, error), 6);
        else
            say(QStringLiteral("listado guardado en %1").arg(file));
    }
    if (cli.parser.isSet(cli.screenshot)) {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // The window as it first appears, with its status line complete: the server may still
        // be counting and summing the rows.
        QElapsedTimer waited;
        waited.start();
        while (form->property("totalsPending").toBool() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString file = cli.parser.value(cli.screenshot);
        if (!window.grab().save(file))
            rc = fail(QStringLiteral("no se pudo escribir %1").arg(file), 5);
        else
            say(QStringLiteral("ventana guardada en %1").arg(file));
    } else if (!scripted) {
        rc = app.exec();
    }
    loader.exports().VxlUnLoadDll();
    VNmMovto::unregisterServer();
    if (rc == 0 && reported > 0) rc = 7;
    return rc;
}
