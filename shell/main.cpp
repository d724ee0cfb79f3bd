// vorlix: the host application. It opens the session, loads the movement module and embeds the
// window the module returns.

#include "CommandLine.h"
#include "LoginCheck.h"
#include "platform/sql/PgConnInfo.h"
#include "ModuleLoader.h"

#include "appserver/VNmMovtoChain.h"
#include "appserver/VNmMovtoServer.h"
#include "host/base/Ugnnorma.h"
#include "host/base/UgnnormaForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QInputDialog>
#include <QMessageBox>
#include <QMainWindow>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <optional>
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
    // A reference into the ModuleLoader, not a copy: the loader must outlive this window, and an
    // unload() there empties the pointers seen here.
    const ModuleExports &m_exports;
    QWidget *m_form = nullptr;
};

// Whether somebody can be asked for a password: at a terminal, or in a window where one shows.
bool canAskPassword(bool mayShowWindow)
{
    if (isatty(STDIN_FILENO)) return true;
    if (!mayShowWindow || !qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

// Asks for the password at the terminal; where there is none, in a window when one can be
// shown. Nothing when nobody can be asked or the user cancels; `again` says the last one was
// wrong.
std::optional<QString> readPassword(const QString &user, bool mayShowWindow, bool again)
{
    const QString wrong = QStringLiteral("La contraseña no es válida.");
    if (isatty(STDIN_FILENO)) {
        if (again) std::fprintf(stderr, "%s\n", wrong.toLocal8Bit().constData());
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
        if (!ok) return std::nullopt;
        QString text = QString::fromLocal8Bit(buffer);
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        return text;
    }
    if (!canAskPassword(mayShowWindow)) return std::nullopt;
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Vorlix"));
    dialog.setLabelText((again ? wrong + u'\n' : QString()) +
                        QStringLiteral("Contraseña de %1:").arg(user));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("Aceptar"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

// Returns the code it was given, so a caller can report and leave in one statement: return
// fail(message, 3).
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

// Results go to standard output, apart from the errors of fail(). The flush keeps the two in order
// when both are sent to the same file or pipe.
void say(const QString &message)
{
    std::fprintf(stdout, "vorlix: %s\n", message.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Qt falls back to a folder of its own, and says so on every start, when the session has no
// runtime folder (a service, a container, a script): the program makes the same one quietly.
void ensureRuntimeFolder()
{
    // Must run before the application object is created, since Qt looks at the variable from then
    // on.
    const QByteArray current = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {
    };
    // An existing folder is kept only if it is a directory, belongs to this user and has mode
    // exactly 0700; with 0755, for example, another one is chosen.
    if (!current.isEmpty() && ::stat(current.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700)
        return;
    // For user id 1000 and a temporary folder /tmp this gives /tmp/runtime-1000. If it exists from
    // an earlier run it is reused under the same three conditions; lstat does not follow links, so
    // a link of that name does not count as the folder.
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(::getuid());
    if (::mkdir(dir.constData(), 0700) != 0 &&
        !(::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
          (st.st_mode & 0777) == 0700)) {
        // mkdtemp replaces the X characters in place and creates the folder with mode 0700, so
        // pattern then holds the real name. If that fails too, the variable stays as it was.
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
// Drops only warnings with this exact beginning; every other message goes to the handler that was
// installed before.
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
    if (cli.parser.isSet(cli.service)) {
        // A service in libpq's words, beside whatever else the server text says.
        try {
            vxl::PgOptions options = vxl::pgServerOptions(p.server);
            options.append({QStringLiteral("service"), cli.parser.value(cli.service)});
            p.server = vxl::pgConnInfo(options);
        } catch (const vxl::Exception &) {
            // The server text itself is refused, with its reason, when the session opens.
        }
    }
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

bool isPostgres(const CommandLine &cli)
{
    return cli.parser.value(cli.protocol).trimmed().toUpper() == u"POSTGRESQL";
}

// The session's password: VORLIX_PASSWORD, or asked for. On PostgreSQL the server is asked
// whether it takes it before anything else connects; a wrong one typed by the user is asked
// again, three times in all. Nothing, with the reason told, when the session cannot go on.
std::optional<QString> sessionPassword(const CommandLine &cli, bool mayShowWindow)
{
    const bool given = qEnvironmentVariableIsSet("VORLIX_PASSWORD");
    if (given && !isPostgres(cli)) return qEnvironmentVariable("VORLIX_PASSWORD");
    if (!isPostgres(cli)) return QString();
    const QString user = cli.parser.value(cli.user);
    const bool canAsk = !given && canAskPassword(mayShowWindow);
    // libpq may have one of its own (~/.pgpass, a service, a certificate) or the server may want
    // none: asked only once the server says it needs one.
    if (!given && checkLogin(connectionParams(cli, QString())) != LoginOutcome::WrongPassword)
        return QString();
    // Nobody to ask: the login goes without one, and the server says whether that will do.
    std::optional<QString> password = given    ? qEnvironmentVariable("VORLIX_PASSWORD")
                                      : canAsk ? readPassword(user, mayShowWindow, false)
                                               : QString();
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (!password) {
            fail(QStringLiteral("no se dio la contraseña de %1.").arg(user), 0);
            return std::nullopt;
        }
        const vxl::TConnectionParams p = connectionParams(cli, *password);
        if (checkLogin(p) != LoginOutcome::WrongPassword) return password;
        if (!canAsk) {
            fail(given ? QStringLiteral("la contraseña de %1 en VORLIX_PASSWORD no es válida.")
                             .arg(user)
                       : QStringLiteral("el servidor pide la contraseña de %1 y no hay a quién "
                                        "pedírsela: désela en VORLIX_PASSWORD.")
                             .arg(user),
                 0);
            return std::nullopt;
        }
        if (attempt == kAttempts) {
            const QString told = QStringLiteral("la contraseña de %1 no es válida; se pidió %2 "
                                                "veces.")
                                     .arg(user)
                                     .arg(kAttempts);
            fail(told, 0);
            // Whoever typed in a window reads the outcome there too.
            if (!isatty(STDIN_FILENO)) {
                QMessageBox box(QMessageBox::Critical, QStringLiteral("Vorlix"),
                                told.left(1).toUpper() + told.mid(1));
                box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
                box.exec();
            }
            return std::nullopt;
        }
        password = readPassword(user, mayShowWindow, true);
    }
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

// A heading and its items, one a line.
void sayList(const QString &heading, const QStringList &items)
{
    say(heading);
    for (const QString &item : items)
        std::fprintf(stdout, "  - %s\n", item.toLocal8Bit().constData());
    std::fflush(stdout);
}

int initDatabase(const CommandLine &cli)
{
    const std::optional<QString> password = sessionPassword(cli, false);
    if (!password) return 3;
    const vxl::TConnectionParams p = connectionParams(cli, *password);
    const bool sqlite = p.protocol == u"SQLITE";
    const QString where = sqlite ? p.server : QStringLiteral("%1 en %2").arg(p.alias, p.server);
    if (sqlite && QFileInfo::exists(p.server)) {
        say(QStringLiteral("la base de datos %1 ya existe; no se cambió nada.").arg(where));
        return 0;
    }
    // A new SQLite file is the embedded demo, as on a first run; a shared database is a real
    // company's, and gets the demo rows only when asked.
    const bool demo = sqlite || cli.parser.isSet(cli.demo);
    try {
        const VNmMovto::InitReport r = VNmMovto::initDatabase(p, demo);
        const QString noDemo =
            QStringLiteral("no se añadieron datos de demostración: la base ya tenía tablas.");
        switch (r.outcome) {
        case VNmMovto::InitOutcome::Created:
            if (sqlite)
                say(QStringLiteral("tablas y datos de demostración creados en %1.").arg(where));
            else
                sayList(QStringLiteral("base de datos %1 inicializada; el rol de grupo de sus "
                                       "usuarios es %2. Se creó:")
                            .arg(where, r.group),
                        r.created);
            break;
        case VNmMovto::InitOutcome::AccessAdded:
            sayList(QStringLiteral("la base de datos %1 ya tenía las tablas y no se cambió ningún "
                                   "dato; el rol de grupo de sus usuarios es %2. Se añadió:")
                        .arg(where, r.group),
                    r.created);
            if (cli.parser.isSet(cli.demo)) say(noDemo);
            break;
        case VNmMovto::InitOutcome::AlreadyInitialised:
            if (r.repaired.isEmpty())
                say(QStringLiteral("la base de datos %1 ya está inicializada; sus reglas de acceso "
                                   "y de auditoría quedaron al día y no se cambió ningún dato.")
                        .arg(where));
            else
                sayList(QStringLiteral("la base de datos %1 ya está inicializada; sus reglas de "
                                       "acceso y de auditoría quedaron al día, no se cambió ningún "
                                       "dato y se reparó:")
                            .arg(where),
                        r.repaired);
            if (cli.parser.isSet(cli.demo)) say(noDemo);
            break;
        }
    } catch (const vxl::Exception &e) {
        return fail(e, 3);
    }
    return 0;
}

// Walks the trail's chain of every company the login may read (or the one --company names) and
// says, for each, that it is intact or where it breaks. 10 when one is broken.
int verifyAudit(const CommandLine &cli)
{
    const std::optional<QString> password = sessionPassword(cli, false);
    if (!password) return 3;
    const vxl::TConnectionParams p = connectionParams(cli, *password);
    if (p.protocol == u"SQLITE" && !QFileInfo::exists(p.server))
        return fail(QStringLiteral("la base de datos %1 no existe.").arg(p.server), 3);
    try {
        // Through the program's server, so that a file made by an earlier version is brought up
        // to date first, and a shared database is read as this login may read it.
        VNmMovto::TVNmMovtoDmr server(p);
        server.sessionUser(p.user);
        const int company = cli.parser.isSet(cli.company) ? cli.parser.value(cli.company).toInt() : -1;
        if (company >= 0) {
            // A company the login may not read has no rows to show it: that is no intact chain.
            QSqlQuery q(server.database().connection());
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM gn_empre WHERE cod_empr = ?"));
            q.addBindValue(company);
            if (!q.exec() || !q.next() || q.value(0).toInt() == 0)
                return fail(QStringLiteral("la empresa %1 no existe o el usuario '%2' no la tiene "
                                           "autorizada: no se verificó su auditoría.")
                                .arg(company)
                                .arg(p.user),
                            3);
        }
        const QVector<VNmMovto::ChainCheck> checks =
            VNmMovto::verifyAuditChain(server.database(), company);
        bool broken = false;
        for (const VNmMovto::ChainCheck &c : checks) {
            say(c.message());
            broken = broken || c.broken != VNmMovto::ChainCheck::Intact;
        }
        if (checks.isEmpty()) say(QStringLiteral("la auditoría no tiene filas."));
        return broken ? 10 : 0;
    } catch (const vxl::Exception &e) {
        return fail(e, 3);
    }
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
    // Without TZ the C library looks the zone file up again at every local time Qt asks for (a
    // file system call per date read or stamped: most of an import's time); with it, once.
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication::setApplicationName(QStringLiteral("vorlix"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlix"));

    // The administrator's commands run without a window, and so without a display.
    if (cli.parser.isSet(cli.verifyAudit)) {
        QCoreApplication app(argc, argv);
        return verifyAudit(cli);
    }
    if (cli.parser.isSet(cli.registerServers) || cli.parser.isSet(cli.init)) {
        QCoreApplication app(argc, argv);
        return cli.parser.isSet(cli.registerServers) ? registerServers() : initDatabase(cli);
    }

    // A scripted run (a screenshot, a listing, an export) never waits on a box: what would be
    // shown goes to the error stream, and the run ends with a non-zero code. Without a display
    // (a cron job, a service) it draws offscreen, unless the caller chose a platform.
    const bool scripted = cli.parser.isSet(cli.screenshot) || cli.parser.isSet(cli.report) ||
                          cli.parser.isSet(cli.exportFile) || cli.parser.isSet(cli.importFile);
    if (scripted && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    g_qtHandler = qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);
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

    const std::optional<QString> asked = sessionPassword(cli, !scripted);
    if (!asked) return 3;
    const QString password = *asked;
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

    // Beside the program in the build tree; in <libdir>/vorlix once installed.
    QString modulePath = cli.parser.value(cli.module);
    if (modulePath.isEmpty()) {
        const QString dir = QCoreApplication::applicationDirPath();
        modulePath = dir + QStringLiteral("/libZOzEdade.so");
        if (!QFileInfo::exists(modulePath))
            modulePath =
                QDir::cleanPath(dir + QStringLiteral("/" VORLIX_LIB_FROM_BINDIR "/libZOzEdade.so"));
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
    if (cli.parser.isSet(cli.importFile)) {
        // The window imports as its menu item does, with the mapping remembered or guessed;
        // first, so that a listing or an export of the same run has the rows imported.
        const QString file = QFileInfo(cli.parser.value(cli.importFile)).absoluteFilePath();
        auto *master = qobject_cast<TfrmFormaMaestro *>(form);
        QVariantMap answer;
        if (master)
            answer = master->importFile(file, cli.parser.value(cli.decimal));
        else
            answer[QStringLiteral("lines")] =
                QStringList{QStringLiteral("el módulo no sabe importar.")};
        const int rows = answer.value(QStringLiteral("rows")).toInt();
        if (answer.value(QStringLiteral("ok")).toBool()) {
            say(rows == 1 ? QStringLiteral("importada 1 fila de %1").arg(file)
                          : QStringLiteral("importadas %1 filas de %2").arg(rows).arg(file));
        } else {
            rc = fail(QStringLiteral("no se importó ninguna fila de %1:").arg(file), 9);
            for (const QString &line : answer.value(QStringLiteral("lines")).toStringList())
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        }
    }
    if (cli.parser.isSet(cli.report)) {
        // The module's window writes its own listing, through the base window it is.
        const QString file = QFileInfo(cli.parser.value(cli.report)).absoluteFilePath();
        auto *master = qobject_cast<TfrmFormaMaestro *>(form);
        const QString error = master ? master->writeListingPdf(file)
                                     : QStringLiteral("el módulo no sabe escribir el listado.");
        if (!error.isEmpty())
            rc = fail(QStringLiteral("no se pudo escribir el listado %1: %2").arg(file, error), 6);
        else
            say(QStringLiteral("listado guardado en %1").arg(file));
    }
    if (cli.parser.isSet(cli.exportFile)) {
        // The rows of the window as its export button writes them, every one of them.
        const QString file = QFileInfo(cli.parser.value(cli.exportFile)).absoluteFilePath();
        auto *master = qobject_cast<TfrmFormaMaestro *>(form);
        QString error;
        int rows = 0;
        try {
            if (!master) throw vxl::Exception(QStringLiteral("la ventana no sabe exportar."));
            rows = master->ExportTo(file);
        } catch (const vxl::Exception &e) {
            error = e.message();
        }
        if (!error.isEmpty())
            rc = fail(QStringLiteral("no se pudo exportar a %1: %2").arg(file, error), 8);
        else
            say(rows == 1 ? QStringLiteral("exportada 1 fila a %1").arg(file)
                          : QStringLiteral("exportadas %1 filas a %2").arg(rows).arg(file));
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
