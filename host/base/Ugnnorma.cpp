#include "Ugnnorma.h"
#include "ModuleUnits.h"

#include "host/ctl/IconCache.h"
#include "host/ctl/Udateinfo.h"
#include "platform/remote/ServerRegistry.h"

#include "platform/dbctrls/DBCtrls.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>
#include <cstdio>
#include <optional>

int32_t gHandleTareas = 0;
QString gStParSrv, gStParUsu, gStParPas, gStParEmp, gStParHpv;
vxl::TStringList *gSlParams = nullptr;
QString gStAliasCnx, gStProtocolo;
QString gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken;
QString gStVersionCliente, gStFechaCliente;
QString gStNombProg;
QString gStCodiUsua, gStCodiEmpr, gStTipoUsuario, gStPassUsua;

namespace
{
int g_ugnnorma = 0;
int g_montoescrito = 0;
std::unique_ptr<vxl::TStringList> g_params;
std::unique_ptr<TApplication> g_application;
} // namespace

namespace Ugnnorma
{

void assignParams(std::unique_ptr<vxl::TStringList> list)
{
    g_params = std::move(list);
    gSlParams = g_params.get();
}

// Qt's own texts (the standard buttons Sí/No/Cancelar, the file and print dialogs) in Spanish
// while the module is loaded, whatever language the host runs in.
static QTranslator *g_qtSpanish = nullptr;

// The texts Qt's Spanish catalogue lacks: the file dialog's kinds of entry, which Qt 6 asks
// under a context the catalogue does not have yet ("Folder" beside every folder).
class QtSpanishGaps : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return QString();
        static const char *const texts[][2] = {{"Folder", "Carpeta"},
                                               {"Drive", "Unidad"},
                                               {"File", "Archivo"},
                                               {"%1 File", "Archivo %1"},
                                               {"Shortcut", "Acceso directo"}};
        for (const auto &t : texts)
            if (qstrcmp(sourceText, t[0]) == 0) return QString::fromUtf8(t[1]);
        return QString();
    }
    bool isEmpty() const override { return false; }
};
static QTranslator *g_qtSpanishGaps = nullptr;

static void installQtSpanish()
{
    if (g_qtSpanish || !QCoreApplication::instance()) return;
    auto *t = new QTranslator;
    if (t->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(t)) {
        g_qtSpanish = t;
        g_qtSpanishGaps = new QtSpanishGaps;
        QCoreApplication::installTranslator(g_qtSpanishGaps);
        return;
    }
    delete t;
}

// Without a locale of the session (the C locale of a server or a bare container) Qt's own
// controls (the calendar's months and days, spin boxes) follow the suite's Spanish conventions,
// not English ones; a host's own choice of default is kept and given back at unload.
static std::optional<QLocale> g_hostDefault;

static void installSpanishDefault()
{
    if (g_hostDefault || QLocale::system().language() != QLocale::C ||
        QLocale().language() != QLocale::C)
        return;
    g_hostDefault = QLocale();
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Colombia));
}

static void removeSpanishDefault()
{
    if (!g_hostDefault) return;
    QLocale::setDefault(*g_hostDefault);
    g_hostDefault.reset();
}

static void removeQtSpanish()
{
    if (!g_qtSpanish) return;
    if (QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(g_qtSpanishGaps);
        QCoreApplication::removeTranslator(g_qtSpanish);
    }
    delete g_qtSpanishGaps;
    g_qtSpanishGaps = nullptr;
    delete g_qtSpanish;
    g_qtSpanish = nullptr;
}

void initialization()
{
    if (g_ugnnorma++ == 0 && !g_params) assignParams(std::make_unique<vxl::TStringList>());
    installQtSpanish();
    if (g_ugnnorma == 1) installSpanishDefault();
}

void finalization()
{
    if (g_ugnnorma > 0 && --g_ugnnorma == 0) {
        removeQtSpanish();
        removeSpanishDefault();
    }
}

bool initialized()
{
    return g_ugnnorma > 0;
}

void registerUnits(ModuleUnits &units)
{
    if (units.contains(QStringLiteral("VorlixBase"))) return;
    // First in, last out: the pictures go while the application that made them is still there,
    // and so do the connections the closed sessions left open for the next ones.
    units.add({QStringLiteral("VorlixBase"), {}, [] {
                   IconCache::clear();
                   vxl::ServerRegistry::closeIdleConnections();
               }, {}, {}});
    units.add({QStringLiteral("Ugnnorma"), initialization, finalization, {}, {}});
    units.add({QStringLiteral("Montoescrito"), Montoescrito::initialization,
               Montoescrito::finalization, {}, {}});
    units.add({QStringLiteral("Udateinfo"), Udateinfo::initialization, Udateinfo::finalization,
               {}, {}});
    units.add({QStringLiteral("Scexcelexport"), Scexcelexport::initialization,
               Scexcelexport::finalization, {}, {}});
}

} // namespace Ugnnorma

namespace Montoescrito
{
void initialization()
{
    ++g_montoescrito;
}
void finalization()
{
    if (g_montoescrito > 0) --g_montoescrito;
}
bool initialized()
{
    return g_montoescrito > 0;
}
} // namespace Montoescrito

TApplication::TApplication()
{
    vxl::setControlErrorHandler([this] { HandleException(); });
}

bool TApplication::nobodyToAsk() const
{
    if (m_alwaysShowBoxes) return false;
    const QString platform = QGuiApplication::platformName();
    return !qobject_cast<QApplication *>(QCoreApplication::instance()) ||
           platform == u"offscreen" || platform == u"minimal";
}

int TApplication::Ask(const QString &question, const QStringList &answers, int defaultAnswer,
                      int escapeAnswer, int headlessAnswer)
{
    if (m_ask) return m_ask(question, answers);
    // A host that answers yes or no only: yes takes the default answer, no the escape one.
    if (m_confirm) return m_confirm(question) ? defaultAnswer : escapeAnswer;
    if (nobodyToAsk()) return headlessAnswer;
    QWidget *parent = QApplication::activeWindow();
    if (!parent) parent = m_mainForm;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmar"), question,
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("Pregunta"));
    QList<QAbstractButton *> buttons;
    // One role for all: the buttons keep the order given on every platform.
    for (const QString &a : answers)
        buttons << box.addButton(a, QMessageBox::ActionRole);
    if (auto *b = qobject_cast<QPushButton *>(buttons.value(defaultAnswer)))
        box.setDefaultButton(b);
    if (QAbstractButton *b = buttons.value(escapeAnswer)) box.setEscapeButton(b);
    const QPointer<QWidget> focused = QApplication::focusWidget();
    box.exec();
    // Answered, the keyboard goes back where it was; not every window manager gives it back.
    if (focused && focused->isVisible() && QApplication::focusWidget() != focused) {
        focused->activateWindow();
        focused->setFocus(Qt::OtherFocusReason);
    }
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : escapeAnswer;
}

bool TApplication::Confirm(const QString &question, bool headlessAnswer, bool defaultYes)
{
    if (m_confirm) return m_confirm(question);
    return Ask(question, {QStringLiteral("&Sí"), QStringLiteral("&No")}, defaultYes ? 0 : 1, 1,
               headlessAnswer ? 0 : 1) == 0;
}

TApplication *Application()
{
    if (!g_application) g_application = std::make_unique<TApplication>();
    return g_application.get();
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const vxl::Exception &e) {
        ShowException(e.message(), e.detail());
    } catch (const std::exception &e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Error desconocido."));
    }
}

void TApplication::ShowException(const QString &message, const QString &detail)
{
    m_lastDetail = detail;
    if (m_sink) {
        m_sink(message);
        return;
    }
    if (nobodyToAsk()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        if (!detail.isEmpty())
            std::fprintf(stderr, "Detalle: %s\n", detail.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QWidget *parent = QApplication::activeWindow();
    if (!parent) parent = m_mainForm;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("Error"));
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

void TApplication::ShowWarning(const QString &message)
{
    m_lastDetail.clear();
    if (m_warningSink) {
        m_warningSink(message);
        return;
    }
    if (m_sink) {
        m_sink(message);
        return;
    }
    if (nobodyToAsk()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QWidget *parent = QApplication::activeWindow();
    if (!parent) parent = m_mainForm;
    QMessageBox::warning(parent, QStringLiteral("Aviso"), message);
}

bool guarded(const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (...) {
        Application()->HandleException();
        return false;
    }
}
