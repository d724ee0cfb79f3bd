// Loads libZOzEdade.so with dlopen and calls its exports the way a host does. This binary has no
// QApplication of its own: the module makes one at load and removes it at unload.
#include "appserver/VNmMovtoServer.h"
#include "host/base/UgnnormaForm.h"
#include "host/ctl/IconCache.h"
#include "host/ctl/Vhistoria.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/rtl/Bstr.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace
{

using LoadW = int32_t (*)(int32_t, const char16_t *, const char16_t *, const char16_t *,
                          const char16_t *, const char16_t *, const char16_t *, const char16_t *,
                          const char16_t *);
using LoadB = int32_t (*)(int32_t, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);
using Void = void (*)();
using GetB = void (*)(BSTR *);
using GetW = void (*)(const char16_t **);
using Size2 = void (*)(int32_t, int32_t);
using Size1 = void (*)(int32_t);
using SizeW = void (*)(const char16_t *, const char16_t *);

// The pointer leads into the QString's own NUL-terminated buffer, so it is good only while that
// string lives unchanged. A temporary passed inside a call lasts until the call returns, which is
// long enough for a load.
const char16_t *u16(const QString &s)
{
    return reinterpret_cast<const char16_t *>(s.utf16());
}

// The library is opened once for the suite, while each test runs its own sessions in it. The tests
// share the process and the session globals, so each one has to end with the module unloaded;
// TearDown sees to that even when an ASSERT has left the test early.
class Module : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves the symbols at once, so an unresolved function fails here with a text
        // from dlerror and not in the middle of a test. RTLD_LOCAL keeps the module's names out of
        // the global scope, which is why the exports are fetched with dlsym.
        handle = dlopen(VORLIX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        VNmMovto::registerServer();
    }
    static void TearDownTestSuite()
    {
        VNmMovto::unregisterServer();
        // The handle is null when dlopen failed, and dlclose must not be given a null one.
        if (handle) dlclose(handle);
    }
    // F is taken on trust: the cast does not compare it with the export's real signature, so a
    // wrong alias compiles and then corrupts the call. A missing name is reported with EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    template <class F> F sym(const char *name)
    {
        void *p = dlsym(handle, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    void SetUp() override
    {
        messages.clear();
        // The sink captures this fixture, so TearDown has to take it away before the fixture is
        // destroyed. Until then what the module reports collects in messages, where the tests
        // compare it or print it when a load fails.
        Application()->setExceptionSink([this](const QString &m) { messages << m; });
        // Set again before each test, since a session on PostgreSQL replaces it with the code of
        // the login.
        gStCodiUsua = QStringLiteral("ADMIN");
    }
    void TearDown() override
    {
        // Tests that have unloaded already come through here too, which works because a further
        // unload does nothing. The sink is removed after this call so that it still receives what
        // the unload reports.
        sym<Void>("VxlUnLoadDll")();
        Application()->setExceptionSink(nullptr);
    }
    // Records creation, closing and freeing of what the load makes.
    void watch(QStringList &log)
    {
        // The lambdas and closeSpy keep a reference to log, so log must outlive every watched
        // object. A test whose log is a local variable therefore unloads before it returns and
        // does not leave that to TearDown.
        QObject::connect(Application(), &TApplication::componentCreated, Application(),
                         [&log, this](QObject *o) {
                             log << QStringLiteral("create %1")
                                        .arg(QString::fromLatin1(o->metaObject()->className()));
                             // A QPointer turns null when its object is destroyed, so a test can
                             // later ask which of these objects are still alive without touching
                             // freed memory.
                             created << o;
                             // The name is copied now because destroyed is emitted from QObject's
                             // destructor. By then the derived class is gone and className would
                             // answer "QObject".
                             const QString name = QString::fromLatin1(o->metaObject()->className());
                             QObject::connect(o, &QObject::destroyed,
                                              [&log, name] { log << "free " + name; });
                             if (auto *w = qobject_cast<QWidget *>(o))
                                 w->installEventFilter(&closeSpy);
                         });
        closeSpy.log = &log;
    }
    void unwatch()
    {
        // Stops the logging of new objects only. Those already seen keep their destroyed
        // connection and their event filter, so a later unload still logs its "close" and "free"
        // entries.
        QObject::disconnect(Application(), &TApplication::componentCreated, nullptr, nullptr);
    }

    struct CloseSpy : QObject {
        QStringList *log = nullptr;
        // Returning false passes the event on to the window, so the spy notes the closing without
        // changing what it does.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Close && log)
                *log << "close " + QString::fromLatin1(o->metaObject()->className());
            return false;
        }
    } closeSpy;

    static inline void *handle = nullptr;
    QStringList messages;
    QList<QPointer<QObject>> created;
};

TEST_F(Module, ExportsExactlyTheTwelveEntryPoints)
{
    // With --defined-only nm leaves out the symbols the library imports, so the list holds just
    // what it offers to others.
    FILE *p = popen("nm -D --defined-only " VORLIX_MODULE_PATH, "r");
    ASSERT_NE(p, nullptr);
    QStringList names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        // A defined symbol prints as address, type and name, so three parts make a usable line.
        // Type A marks absolute symbols, which are not entry points and are skipped.
        const QStringList parts = QString::fromLatin1(line).simplified().split(u' ');
        if (parts.size() == 3 && parts[1] != u"A") names << parts[2];
    }
    pclose(p);
    // The sort compares code units, which puts capitals before small letters: "VxlUnLoadDll" comes
    // ahead of "getServerGuidNet" in the expected list.
    names.sort();
    EXPECT_EQ(names, QStringList({"CambiarAltura", "CambiarTamano", "CambiarTamanoW", "VxlLoadDll",
                                  "VxlLoadDllW", "VxlUnLoadDll", "getServerGuidNet",
                                  "getServerGuidNetW", "getServerNameNet", "getServerNameNetW",
                                  "getServerPublicT", "getServerPublicTW"}));
}

TEST_F(Module, ServerIdentitiesAnswerWithoutALoad)
{
    const struct {
        const char *b, *w;
        const char *value;
    } cases[] = {
        {"getServerGuidNet", "getServerGuidNetW", "{9985FC62-FA67-4796-8342-971C4F376579}"},
        {"getServerNameNet", "getServerNameNetW", "VNmMovtoBD.VNmMovto"},
        {"getServerPublicT", "getServerPublicTW", "9e71a4c2d05b8f36"}};
    for (const auto &c : cases) {
        // The variable goes in holding a string, not null, so the getter has to replace a value
        // that is already there.
        BSTR value = vxl::toBstr(QStringLiteral("previous value that must be freed"));
        sym<GetB>(c.b)(&value);
        EXPECT_EQ(vxl::fromBstr(value), QString::fromLatin1(c.value));
        // SysStringLen counts UTF-16 units and strlen counts bytes. The two agree because the
        // expected values are plain ASCII.
        EXPECT_EQ(SysStringLen(value), uint32_t(strlen(c.value)));
        SysFreeString(value);
        const char16_t *w = nullptr;
        // The wide variant hands out a pointer that is read and not released here, unlike the BSTR
        // above, which the caller frees.
        sym<GetW>(c.w)(&w);
        EXPECT_EQ(vxl::fromUtf16z(w), QString::fromLatin1(c.value));
    }
    // Had a getter started a session to find its answer, a QApplication would exist by now.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(Module, LoadStoresTheSessionCreatesInOrderAndUnloadReleasesInOrder)
{
    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Demo);
    QStringList log;
    watch(log);
    // The quotes hold words with blanks together, so this text has three parts. The first two end
    // up in gSlParams and the third, the condition, in gStParHpv without its quotes.
    const QString params = QStringLiteral("Nómina \"valor con blancos\" \"AND cod_conc = 5\"");
    // The last text carries two values divided by a semicolon: "7.3.1" becomes the client's
    // version and "2026-12-01" its date.
    const int32_t h =
        sym<LoadW>("VxlLoadDllW")(4242, u"SQLITE", u"DBVorlix", u16(db.params().server), u"admin",
                                  u"clave", u"1", u16(params), u"7.3.1;2026-12-01");
    ASSERT_NE(h, 0) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
    // Qt's standard buttons and dialogs speak Spanish while the module is loaded.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Sí"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));

    EXPECT_EQ(gHandleTareas, 4242);
    EXPECT_EQ(Application()->Handle(), 4242);
    EXPECT_EQ(gStParSrv, db.params().server);
    EXPECT_EQ(gStParUsu, QStringLiteral("admin"));
    EXPECT_EQ(gStParPas, QStringLiteral("clave"));
    EXPECT_EQ(gStParEmp, QStringLiteral("1"));
    EXPECT_EQ(gStAliasCnx, QStringLiteral("DBVorlix"));
    EXPECT_EQ(gStProtocolo, QStringLiteral("SQLITE"));
    ASSERT_NE(gSlParams, nullptr);
    EXPECT_EQ(gSlParams->lines(), QStringList({"Nómina", "valor con blancos"}));
    EXPECT_EQ(gStParHpv, QStringLiteral("AND cod_conc = 5"));
    EXPECT_EQ(gStServerGUID, QStringLiteral("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}"));
    EXPECT_EQ(gStServerName, QStringLiteral("VNmMovto.VNmMovtoDmr"));
    EXPECT_EQ(gStServerGUIDNet, QStringLiteral("{9985FC62-FA67-4796-8342-971C4F376579}"));
    EXPECT_EQ(gStServerNameNet, QStringLiteral("VNmMovtoBD.VNmMovto"));
    EXPECT_EQ(gStPublicKeyToken, QStringLiteral("9e71a4c2d05b8f36"));
    EXPECT_EQ(gStVersionCliente, QStringLiteral("7.3.1"));
    EXPECT_EQ(gStFechaCliente, QStringLiteral("2026-12-01"));
    EXPECT_EQ(gStNombProg, QStringLiteral("VNmMovto"));
    // Four objects in a fixed order, the data module before the window. The unload further down is
    // checked against the exact reverse.
    EXPECT_EQ(log, QStringList({"create TDtmNmMovto", "create TFrmNmMovto", "create TRptNmMovto",
                                "create TCaptura"}));

    // The number a load returns is the window's id, and QWidget::find turns it back into the
    // widget because host and module share one process and one Qt.
    QWidget *form = QWidget::find(WId(h));
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->metaObject()->className(), "TFrmNmMovto");
    // The toolbar's pictures are made once and kept for the next window.
    EXPECT_GT(IconCache::size(), 0);
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Movimiento Contable"));
    sym<Size2>("CambiarTamano")(900, 600);
    EXPECT_EQ(form->size(), QSize(900, 600));
    // Changes the height alone: 900 by 600 becomes 900 by 500.
    sym<Size1>("CambiarAltura")(500);
    EXPECT_EQ(form->size(), QSize(900, 500));
    sym<SizeW>("CambiarTamanoW")(u"640", u"480");
    EXPECT_EQ(form->size(), QSize(640, 480));
    // A text that is no integer is reported through the sink and the window stays at 640 by 480.
    sym<SizeW>("CambiarTamanoW")(u"abc", u"480");
    EXPECT_EQ(form->size(), QSize(640, 480));
    EXPECT_EQ(messages, QStringList({"'abc' no es un valor entero válido."}));
    // With a null width the height is not applied either: the window does not shrink to 1.
    sym<SizeW>("CambiarTamanoW")(nullptr, u"1");
    EXPECT_EQ(form->size(), QSize(640, 480));

    // Emptied so that the next comparison sees the unload's entries alone.
    log.clear();
    unwatch();
    sym<Void>("VxlUnLoadDll")();
    // What was made last goes first. The window gets its close event before it is freed, and the
    // data module goes last because the window was built after it.
    EXPECT_EQ(log, QStringList({"free TCaptura", "free TRptNmMovto", "close TFrmNmMovto",
                                "free TFrmNmMovto", "free TDtmNmMovto"}));
    // No picture and no connection outlives the application the module made.
    EXPECT_EQ(IconCache::size(), 0);
    EXPECT_EQ(vxl::SqlDatabase::keptCount(), 0);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    sym<Void>("VxlUnLoadDll")(); // a second unload does nothing
}

TEST_F(Module, BstrLoadReadsTextsByTheirLengthPrefix)
{
    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Demo);
    BSTR texts[8];
    const QString values[8] = {"SQLITE", "DBVorlix", db.params().server, "admin", "", "1",
                               "   ",    "8.0"};
    for (int i = 0; i < 8; ++i)
        texts[i] = vxl::toBstr(values[i]);
    // The version text's prefix says 3 characters although more follow before the NUL.
    SysFreeString(texts[7]);
    texts[7] = SysAllocStringLen(u"8.0;2026-01-01", 3);
    // The list is in place before the load, as from a host that fills it directly, and
    // assignParams takes over its ownership. The blank seventh text must leave it untouched.
    auto previous = std::make_unique<vxl::TStringList>(QStringList{"del anfitrión"});
    Ugnnorma::assignParams(std::move(previous));
    const int32_t h = sym<LoadB>("VxlLoadDll")(7, texts[0], texts[1], texts[2], texts[3], texts[4],
                                               texts[5], texts[6], texts[7]);
    // The caller frees its eight texts before anything is compared, so the globals checked below
    // must hold copies and not pointers into them.
    for (BSTR b : texts)
        SysFreeString(b);
    ASSERT_NE(h, 0) << messages.join("\n").toStdString();
    EXPECT_EQ(gStVersionCliente, QStringLiteral("8.0"));
    // A version text without a semicolon leaves the date empty.
    EXPECT_EQ(gStFechaCliente, QString());
    // A blank parameter string leaves the host's list and keeps the blank text.
    EXPECT_EQ(gSlParams->lines(), QStringList({"del anfitrión"}));
    EXPECT_EQ(gStParHpv, QStringLiteral("   "));
}

TEST_F(Module, AFailedLoadIsShownReturnsZeroAndKeepsWhatItMadeUntilUnload)
{
    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Demo);
    QTemporaryDir dir;
    const QString garbage = dir.filePath("texto.db");
    {
        // The inner block closes the file, and so writes it out, before a load tries to open it.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("esto no es una base de datos, aunque lo diga el nombre\n");
    }
    // Each case fails for a different reason, yet all stop at the same point: the data module and
    // the window exist, while the report form and the dialog were not reached.
    const struct {
        const char *name;
        QString protocol, server, company;
        QString message;
    } cases[] = {
        {"unknown_protocol", "ORACLE", db.params().server, "1",
         "El protocolo 'ORACLE' no es soportado. Use SQLITE o POSTGRESQL."},
        {"missing_database", "SQLITE", "/nonexistent/vorlix.db", "1",
         "No se pudo abrir la base de datos SQLite '/nonexistent/vorlix.db': el archivo no existe"},
        {"not_a_database", "SQLITE", garbage, "1",
         QStringLiteral("No se pudo abrir la base de datos SQLite '%1': el archivo no es una base "
                        "de datos SQLite")
             .arg(garbage)},
        {"no_imputation_parameters", "SQLITE", db.params().server, "2",
         "No Hay Registros De Parámetros de Imputación Contable."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        created.clear();
        QStringList log;
        watch(log);
        const int32_t h = sym<LoadW>("VxlLoadDllW")(1, u16(c.protocol), u"", u16(c.server),
                                                    u"admin", u"x", u16(c.company), u"", u"1");
        unwatch();
        EXPECT_EQ(h, 0);
        // One failure gives one message, with nothing added or repeated on the way out.
        EXPECT_EQ(messages, QStringList({c.message}));
        EXPECT_EQ(log, QStringList({"create TDtmNmMovto", "create TFrmNmMovto"}));
        // A failed load does not clean up after itself. Both objects are still alive here and go
        // with the unload that follows.
        for (const auto &o : created)
            EXPECT_FALSE(o.isNull());
        // Called inside the loop because the watched objects write to this round's log as they are
        // freed.
        sym<Void>("VxlUnLoadDll")();
        for (const auto &o : created)
            EXPECT_TRUE(o.isNull());
    }
}

TEST_F(Module, UnloadBeforeLoadAndLoadAgainWork)
{
    // Nothing has been loaded yet, so there is no session to release and no application to remove.
    sym<Void>("VxlUnLoadDll")();
    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Demo);
    for (int round = 0; round < 2; ++round) {
        // Null is accepted for the texts a host leaves out. With a null protocol the SQLite file
        // still opens.
        const int32_t h = sym<LoadW>("VxlLoadDllW")(1, nullptr, nullptr, u16(db.params().server),
                                                    u"admin", nullptr, u"1", nullptr, nullptr);
        ASSERT_NE(h, 0) << messages.join("\n").toStdString();
        EXPECT_EQ(gStFechaCliente, QString());
        QWidget *form = QWidget::find(WId(h));
        ASSERT_NE(form, nullptr);
        // The second application's window has pictures too, made anew for it.
        auto *navigator = form->findChild<TVNavegador *>(QStringLiteral("VNvgdrFrm"));
        ASSERT_NE(navigator, nullptr);
        // A pixmap cannot outlive its QApplication. In the second round a picture kept from the
        // first would come out null or broken, so the icons must have been drawn again.
        EXPECT_FALSE(navigator->action(TVNavegador::nbFirst)->icon().pixmap(16).isNull());
        sym<Void>("VxlUnLoadDll")();
    }
}

TEST_F(Module, ALoadOverALoadReleasesTheFirstSessionAsAnUnloadWould)
{
    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Demo);
    QStringList log;
    watch(log);
    const int32_t first = sym<LoadW>("VxlLoadDllW")(1, u"SQLITE", u"", u16(db.params().server),
                                                    u"admin", u"", u"1", u"", u"1.0;2026-01-01");
    ASSERT_NE(first, 0) << messages.join("\n").toStdString();
    // A copy, because created goes on growing with the objects of the second load.
    const QList<QPointer<QObject>> firstSet = created;
    // An edit the user has not posted yet: the second load must not lose it.
    auto *form = qobject_cast<TfrmFormaMaestro *>(QWidget::find(WId(first)));
    ASSERT_NE(form, nullptr);
    vxl::TDataSet *ds = form->dtsFrm->DataSet();
    ds->First();
    // The record is left in edit state on purpose, with no Post, so the second load finds a change
    // that exists only in the window.
    ds->Edit();
    ds->FieldByName("des_deta")->setValue(QStringLiteral("Escrito antes de la segunda carga"));

    log.clear();
    const int32_t second = sym<LoadW>("VxlLoadDllW")(2, u"SQLITE", u"", u16(db.params().server),
                                                     u"admin", u"", u"1", u"", u"2.0;2026-02-02");
    unwatch();
    ASSERT_NE(second, 0) << messages.join("\n").toStdString();
    // The whole first session goes, in unload order, before the first object of the second is
    // made. The two never exist side by side.
    EXPECT_EQ(log, QStringList({"free TCaptura", "free TRptNmMovto", "close TFrmNmMovto",
                                "free TFrmNmMovto", "free TDtmNmMovto", "create TDtmNmMovto",
                                "create TFrmNmMovto", "create TRptNmMovto", "create TCaptura"}));
    for (const auto &o : firstSet)
        EXPECT_TRUE(o.isNull());
    EXPECT_EQ(gStVersionCliente, QStringLiteral("2.0"));
    EXPECT_EQ(gHandleTareas, 2);
    // One row with the text shows that the pending edit was posted and sent to the database while
    // the first window was closing.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE des_deta = "
                                       "'Escrito antes de la segunda carga'"))
                  .toInt(),
              1);
    sym<Void>("VxlUnLoadDll")(); // while the log the watchers write to is alive
}

TEST_F(Module, TextsKeepEveryCodeUnitAcrossTheBoundary)
{
    // A leading U+FEFF or U+FFFE is part of the text, not a byte-order mark.
    const char16_t feff[] = {0xFEFF, u'a', u'ñ', 0};
    const char16_t fffe[] = {0xFFFE, u'b', 0};
    // QString::fromUtf16 would take the first unit as a byte-order mark: it drops U+FEFF, and
    // after U+FFFE it swaps the bytes of the rest. The size of three, mark included, shows that
    // this conversion does not.
    EXPECT_EQ(vxl::fromUtf16z(feff), QChar(0xFEFF) + QStringLiteral("añ"));
    EXPECT_EQ(vxl::fromUtf16z(feff).size(), 3);
    EXPECT_EQ(vxl::fromUtf16z(fffe).at(0).unicode(), 0xFFFE);
    EXPECT_EQ(vxl::fromUtf16z(fffe).at(1), QChar(u'b'));
    BSTR b = SysAllocStringLen(fffe, 2);
    EXPECT_EQ(vxl::fromBstr(b).size(), 2);
    EXPECT_EQ(vxl::fromBstr(b).at(0).unicode(), 0xFFFE);
    SysFreeString(b);

    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Demo);
    // Split at the blank, this gives two parameters, and the mark has to stay at the front of the
    // first one.
    const char16_t params[] = {0xFEFF, u'x', u' ', u'y', 0};
    ASSERT_NE(sym<LoadW>("VxlLoadDllW")(1, u"SQLITE", u"", u16(db.params().server), u"admin", u"",
                                        u"1", params, u"1"),
              0)
        << messages.join("\n").toStdString();
    ASSERT_NE(gSlParams, nullptr);
    EXPECT_EQ(gSlParams->lines(), QStringList({QChar(0xFEFF) + QStringLiteral("x"), "y"}));
}

} // namespace

// Any host: on a shared database the user code of the session, its companies and its stamps are
// those of the login the server authenticated, not the code the host set.
TEST_F(Module, OnPostgreSQLTheSessionUserIsTheLoginsWhateverTheHostSet)
{
    REQUIRE_ENGINE("PostgreSQL");
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Demo);
    {
        const testdb::TestRole b;
        // Ties the login to the user code USUB and to company 3, its only one. The load below asks
        // for company 1 under the code ADMIN and gets neither.
        db.exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[3])").arg(b.name()));
        gStCodiUsua = QStringLiteral("ADMIN");
        const vxl::TConnectionParams p = b.params();
        const int32_t h =
            sym<LoadW>("VxlLoadDllW")(0, u"POSTGRESQL", u16(db.params().alias), u16(p.server),
                                      u16(p.user), u16(p.password), u"1", u"", u"1.0;2026-12-01");
        ASSERT_NE(h, 0) << messages.join("\n").toStdString();
        EXPECT_EQ(gStCodiUsua, QStringLiteral("USUB"));
        // The company in use is the login's own 3, not the 1 that was passed.
        EXPECT_EQ(Application()->Tag(), 3);
        auto *form = qobject_cast<TfrmFormaMaestro *>(QWidget::find(WId(h)));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->cmbEmpresa->count(), 1);
        vxl::TDataSet *ds = form->dtsFrm->DataSet();
        ASSERT_NE(ds, nullptr);
        ds->First();
        ds->Edit();
        ds->FieldByName(QStringLiteral("des_deta"))->setAsString(QStringLiteral("cambio de B"));
        ds->Post();
        // No change left pending means that the server accepted the post. The stamps read next
        // come from the database and not from the data set.
        EXPECT_EQ(ds->ChangeCount(), 0) << messages.join("\n").toStdString();
        EXPECT_EQ(db.scalar("SELECT act_usua FROM nm_movto WHERE des_deta = 'cambio de B'"),
                  QVariant(QStringLiteral("USUB")));
        EXPECT_EQ(db.scalar("SELECT cod_usua FROM nm_hmovt WHERE tip_oper = 'M'"),
                  QVariant(QStringLiteral("USUB")));

        // The window's history of the record: who changed it and the detail, old -> new.
        const QString detail = ds->FieldByName(QStringLiteral("des_deta"))->DisplayLabel();
        // val_ante holds the old record as JSON text. The first section call takes what follows
        // the key des_deta and its opening quote, the second cuts at the next quote: {"des_deta":
        // "abc", ...} gives abc.
        const QString oldDetail = db.scalar("SELECT val_ante FROM nm_hmovt WHERE tip_oper = 'M'")
                                      .toString()
                                      .section(QStringLiteral("\"des_deta\": \""), 1)
                                      .section(u'"', 0, 0);
        {
            TVHistoria history(form, form->DCOMCnction, ds, 3);
            ASSERT_EQ(history.history()->topLevelItemCount(), 1);
            QTreeWidgetItem *change = history.history()->topLevelItem(0);
            EXPECT_EQ(change->text(1), QStringLiteral("Modificación"));
            EXPECT_EQ(change->text(2), QStringLiteral("USUB"));
            // One child under the change: the detail is the one field listed, with its old value
            // in column 3 and the new one in column 4.
            ASSERT_EQ(change->childCount(), 1);
            EXPECT_EQ(change->child(0)->text(0), detail);
            EXPECT_EQ(change->child(0)->text(3), oldDetail);
            EXPECT_EQ(change->child(0)->text(4), QStringLiteral("cambio de B"));
        }
        // Deleted, it is found among the deletions by a value.
        ds->Delete();
        EXPECT_EQ(ds->ChangeCount(), 0) << messages.join("\n").toStdString();
        {
            TVHistoria history(form, form->DCOMCnction, ds, 3);
            history.findChild<QTabWidget *>()->setCurrentIndex(1);
            ASSERT_EQ(history.deleted()->topLevelItemCount(), 1);
            // The search ignores case: this text has to find "cambio de B".
            history.search()->setText(QStringLiteral("CAMBIO de b"));
            EXPECT_FALSE(history.deleted()->topLevelItem(0)->isHidden());
            EXPECT_EQ(history.deleted()->topLevelItem(0)->text(1), QStringLiteral("USUB"));
            EXPECT_TRUE(history.deleted()->topLevelItem(0)->text(2).contains(
                detail + QStringLiteral(": cambio de B")));
            history.search()->setText(QStringLiteral("otra cosa"));
            // A row that does not match is hidden and not removed, so the same item can still be
            // read here.
            EXPECT_TRUE(history.deleted()->topLevelItem(0)->isHidden());
        }
        // Ends the session before the block does, so the login's connection is closed by the time
        // its role object is destroyed.
        sym<Void>("VxlUnLoadDll")();
    }
}
