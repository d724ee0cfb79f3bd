#include "VNmMovtoServer.h"
#include "VNmMovtoAudit.h"
#include "VNmMovtoChain.h"
#include "VNmMovtoQueries.h"
#include "VNmMovtoMigrations.h"
#include "VNmMovtoOperations.h"
#include "platform/sql/PgConnInfo.h"

#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/StringList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// Stays outside the namespaces because Q_INIT_RESOURCE cannot be used inside one. readResource
// calls it before opening a script, so the resources are registered even if the linker dropped
// their automatic start-up.
static void initResources()
{
    Q_INIT_RESOURCE(vnmmovto_sql);
}

namespace VNmMovto
{

namespace
{
const char *const kMovto = "SELECT * FROM NM_MOVTO\r\n";
const char *const kConceptos =
    "select cod_conc, nom_conc\r\nfrom nm_conce\r\nwhere cod_empr = :CODEMPR\r\n";
const char *const kCuentas = "select cod_cuen, nom_cuen\r\nfrom nm_ctaco\r\nwhere cod_empr = "
                             ":CODEMPR and\r\n           cod_cuen = :cod_cuen\r\n";
const char *const kCcos = "select cod_ccos, nom_ccos\r\nfrom gn_ccost\r\nwhere cod_empr = :CODEMPR "
                          "and \r\n           cod_ccos = :cod_ccos\r\n";
const char *const kUnidades = "select cod_unes, nom_unes\r\nfrom nm_unest\r\nwhere cod_empr = "
                              ":CODEMPR and\r\n           cod_unes = :cod_unes\r\n";
const char *const kNiveles = "select cod_arbo, ide_arbo, num_nive, cod_nive, nom_nive\r\nfrom "
                             "gn_nivel\r\nwhere cod_empr = :CODEMPR\r\n";
const char *const kGnAnive = "select cod_empr, rmt_aniv, cod_arbo, ide_arbo, num_nive, cod_nive, "
                             "rmt_ante\r\nfrom gn_anive\r\nwhere cod_empr = :CODEMPR\r\n  and "
                             "cod_arbo = :CODARBO\r\n  and ide_arbo = :IDEARBO\r\n";
const char *const kParIC = "select *\r\nfrom nm_paric\r\nwhere cod_empr = :CODEMPR\r\n";
const char *const kParaf =
    "SELECT COD_PROV, NOM_PROV, IND_PROV\r\nFROM NM_BEPRO\r\nWHERE COD_EMPR = :CODEMPR\r\n";
const char *const kGnEmpre = "select cod_empr, nom_empr, ini_empr, nit_empr, bmp_repo\r\nfrom "
                             "gn_empre\r\nwhere cod_empr = :PSM_COD_EMPR\r\n";
const char *const kEmpresas = "select cod_empr, nom_empr, ini_empr, nit_empr\r\nfrom gn_empre\r\n";
const char *const kUempr =
    "select cod_usua, cod_empr\r\nfrom gn_uempr\r\nwhere cod_usua = :COD_USUA\r\n";
// A company's closing day and the exceptions its user has (expiry compared by the client).
const char *const kCierre =
    "select c.fec_cier, x.fec_desd, x.fec_hast, x.fec_venc\r\nfrom nm_cierre c\r\nleft join "
    "nm_cierx x on x.cod_empr = c.cod_empr and x.cod_usua = :COD_USUA\r\nwhere c.cod_empr = "
    ":CODEMPR\r\n";
const char *const kNotas =
    "select nom_form, cod_empr, val_llav, tex_nota, act_usua, act_hora\r\nfrom gn_notas\r\nwhere "
    "nom_form = :NOM_FORM and cod_empr = :COD_EMPR and val_llav = :VAL_LLAV\r\n";

// A shared database: its server authenticates the login and guards the rows, and users write
// through the owner's functions of its access script.
bool isShared(vxl::SqlDatabase &db)
{
    return db.driver().authenticatesUsers();
}

// The suite user that the mapping gives the login this connection authenticated as. Read once,
// as the server starts, before any client statement has run in the session.
QString mappedUser(vxl::SqlDatabase &db)
{
    // Used only to word the messages; the query goes by session_user, which SET ROLE does not
    // change, unlike current_user.
    const QString login = db.params().user;
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT cod_usua FROM gn_ulogi WHERE nom_logi = session_user"))) {
        const QString state = q.lastError().nativeErrorCode();
        // SQLSTATE 42501 is insufficient privilege: the table exists but this login may not read
        // it. Other failures are reported as a database not yet prepared for several users.
        if (state == u"42501")
            throw vxl::EDatabaseError(
                QStringLiteral("El usuario '%1' no es usuario del programa en %2: pida al "
                               "administrador que lo dé de alta.")
                    .arg(login, db.describe()));
        throw vxl::EDatabaseError(
            QStringLiteral("%1 no está preparada para varios usuarios: un administrador debe "
                           "ejecutar vorlix --init-database.")
                .arg(db.describe()));
    }
    // No row, a NULL code and a blank code all count as no mapping, so the caller never receives
    // an empty user.
    if (!q.next() || q.value(0).toString().trimmed().isEmpty())
        throw vxl::EDatabaseError(
            QStringLiteral("El usuario '%1' no tiene un código de usuario de la suite en %2: pida "
                           "al administrador que lo dé de alta.")
                .arg(login, db.describe()));
    return q.value(0).toString().trimmed();
}

// If work throws, commit is not reached and tx goes out of scope uncommitted; the exception passes
// on to the caller.
void runInTransaction(vxl::SqlDatabase &db, const std::function<void()> &work)
{
    vxl::SqlTransaction tx(db, QStringLiteral("VNmMovto"));
    work();
    tx.commit();
}

// An argument that is absent or not a list becomes an empty list, so callers need not check how
// many arguments arrived.
QVariantList listArg(const QVariantList &args, int i)
{
    const QVariant v = args.value(i);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QStringList namesArg(const QVariantList &args, int i)
{
    QStringList names;
    for (const QVariant &f : listArg(args, i))
        names << f.toString();
    return names;
}

// The company of a change log's rows (a window writes one company at a time).
int deltaCompany(const vxl::TDelta &delta)
{
    int column = -1;
    for (int i = 0; i < delta.fields.size() && column < 0; ++i)
        if (delta.fields.at(i).name.compare(QLatin1String("cod_empr"), Qt::CaseInsensitive) == 0)
            column = i;
    for (const vxl::TDeltaEntry &entry : delta.entries) {
        const QVector<QVariant> &row = entry.kind == vxl::TDeltaEntry::Delete ? entry.original
                                                                             : entry.current;
        if (column >= 0 && column < row.size() && !vxl::isNullValue(row.at(column)))
            return row.at(column).toInt();
    }
    throw vxl::EDatabaseError(QStringLiteral("La operación no tiene filas de una empresa."));
}

// Throws when the resource cannot be opened, so a script is never run as empty text by mistake.
QString readResource(const QString &path)
{
    initResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw vxl::EDatabaseError(QStringLiteral("No se encontró el guion %1.").arg(path));
    return QString::fromUtf8(f.readAll());
}
} // namespace

TVNmMovtoDmr::TVNmMovtoDmr(const vxl::TConnectionParams &params) : TRemoteDataModule(params)
{
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    setAppliedTable(QStringLiteral("gn_aplic"));
    // An apply the user asked for as a whole is an operation of the trail, opened in its
    // transaction for the company of its rows.
    addProvider(QStringLiteral("DtsPNmMovto"), s(kMovto), QStringLiteral("NM_MOVTO"))
        .setApplySteps(
            [](vxl::SqlDatabase &db, const vxl::TDelta &delta) {
                if (delta.operation.isEmpty()) return;
                openTrailOperation(db, deltaCompany(delta), delta.operation);
            },
            [](vxl::SqlDatabase &db, const vxl::TDelta &delta) {
                if (!delta.operation.isEmpty()) closeTrailOperation(db);
            });
    addProvider(QStringLiteral("DtsPConceptos"), s(kConceptos));
    addProvider(QStringLiteral("DtsPCuentas"), s(kCuentas));
    addProvider(QStringLiteral("DtsPCcos"), s(kCcos));
    addProvider(QStringLiteral("DtsPUnidades"), s(kUnidades));
    addProvider(QStringLiteral("DtsPNiveles"), s(kNiveles));
    addProvider(QStringLiteral("DtsPGnAnive"), s(kGnAnive));
    addProvider(QStringLiteral("DtsPNmParIC"), s(kParIC));
    addProvider(QStringLiteral("DtsPNmParaf"), s(kParaf));
    addProvider(QStringLiteral("DtsGnEmpre"), s(kGnEmpre));
    addProvider(QStringLiteral("DtsPTemporal"));
    addProvider(QStringLiteral("DtsPError"));
    addProvider(QStringLiteral("DtsPGnUempr"), s(kUempr));
    addProvider(QStringLiteral("DtsPEmpresa"), s(kEmpresas));
    addProvider(QStringLiteral("DtsPNotas"), s(kNotas), QStringLiteral("gn_notas"));
    addProvider(QStringLiteral("DtsPCierre"), s(kCierre));
    addMethod(
        QStringLiteral("BuscarPathProgramaArreglo"),
        [this](vxl::SqlDatabase &, QVariantList &args) { return BuscarPathProgramaArreglo(args); });
    // The trail of a table's rows: the history of one (table, company, field names, values) and
    // the rows deleted (table, company).
    addMethod(QStringLiteral("HistoriaRegistro"), [](vxl::SqlDatabase &db, QVariantList &args) {
        if (args.value(0).toString().compare(QStringLiteral("NM_MOVTO"), Qt::CaseInsensitive) != 0)
            return QVariant(QVariantList());
        return QVariant(
            movementHistory(db, args.value(1).toInt(), namesArg(args, 2), listArg(args, 3)));
    });
    // What other sessions did to a row since it held the values given (table, company, field
    // names, values): for a conflict, who changed or deleted it and when.
    addMethod(QStringLiteral("CambiosPosteriores"), [](vxl::SqlDatabase &db, QVariantList &args) {
        if (args.value(0).toString().compare(QStringLiteral("NM_MOVTO"), Qt::CaseInsensitive) != 0)
            return QVariant(QVariantList());
        return QVariant(
            changesAfter(db, args.value(1).toInt(), namesArg(args, 2), listArg(args, 3)));
    });
    addMethod(QStringLiteral("RegistrosBorrados"), [](vxl::SqlDatabase &db, QVariantList &args) {
        if (args.value(0).toString().compare(QStringLiteral("NM_MOVTO"), Qt::CaseInsensitive) != 0)
            return QVariant(QVariantList());
        return QVariant(deletedMovements(db, args.value(1).toInt(), 2000));
    });

    // A company's imports (company) and the rows one inserted (company, operation), to undo it.
    addMethod(QStringLiteral("Importaciones"), [](vxl::SqlDatabase &db, QVariantList &args) {
        return QVariant(companyImports(db, args.value(0).toInt(), 200));
    });
    addMethod(QStringLiteral("FilasOperacion"), [](vxl::SqlDatabase &db, QVariantList &args) {
        return QVariant(operationInserts(db, args.value(0).toInt(), args.value(1).toLongLong()));
    });

    // The trail's chain, checked by an administrator: answers chainChecksVariant for the
    // company given (all the session reads when negative).
    addMethod(QStringLiteral("EsAdministrador"),
              [this](vxl::SqlDatabase &, QVariantList &) { return QVariant(isAdministrator()); });
    addMethod(QStringLiteral("VerificaAuditoria"), [this](vxl::SqlDatabase &db, QVariantList &args) {
        if (!isAdministrator())
            throw vxl::EDatabaseError(
                QStringLiteral("Solo un administrador puede verificar la cadena de auditoría."));
        return chainChecksVariant(verifyAuditChain(db, args.value(0, -1).toInt()));
    });

    // Saved queries of the session's user: [company] lists them as [id, name, shared, author,
    // conditions]; [company, name, conditions, shared] saves one (its id); [id] deletes one.
    addMethod(QStringLiteral("ConsultasGuardadas"), [this](vxl::SqlDatabase &db, QVariantList &args) {
        QVariantList list;
        for (const SavedQuery &q : savedQueries(db, args.value(0).toInt(), m_mappedUser))
            list << QVariant(QVariantList{q.id, q.name, q.shared, q.author, q.conditions});
        return QVariant(list);
    });
    addMethod(QStringLiteral("GuardaConsulta"), [this](vxl::SqlDatabase &db, QVariantList &args) {
        return QVariant(saveQuery(db, args.value(0).toInt(), m_mappedUser, isAdministrator(),
                                  args.value(1).toString(), args.value(2).toString(),
                                  args.value(3).toBool()));
    });
    addMethod(QStringLiteral("BorraConsulta"), [this](vxl::SqlDatabase &db, QVariantList &args) {
        return QVariant(deleteQuery(db, args.value(0).toLongLong(), m_mappedUser, isAdministrator()));
    });

    vxl::SqlDatabase &db = database();
    if (isShared(db)) {
        m_mappedUser = mappedUser(db);
        // Users of a database whose rules are up to date delete through the owner's function
        // (they hold no table-wide delete right, and so cannot lock a table against the others);
        // one prepared before that still deletes directly until its administrator runs
        // --init-database again.
        QSqlQuery q(db.connection());
        if (q.exec(
                QStringLiteral("SELECT to_regprocedure('gn_borra_fila(text, tid)') IS NOT NULL")) &&
            q.next() && q.value(0).toBool())
            setRowDeleter(QStringLiteral("gn_borra_fila"));
    } else if (!db.tableColumns(QStringLiteral("nm_movto")) ||
               !db.tableColumns(QStringLiteral("gn_uempr"))) {
        // An empty file, or another program's: said before any window reads a table it lacks.
        throw vxl::ESqlFailure(
            vxl::SqlDriver::Failure::MissingTable,
            vxl::sqlFailureMessage(db.driver(), vxl::SqlDriver::Failure::MissingTable,
                                   vxl::SqlAction::Read, db.describe(), db.params().user));
    } else {
        // A file made by an earlier version is brought up to date; one that cannot be written
        // (read-only, locked) goes on as it is.
        try {
            migrate(db);
        } catch (const vxl::Exception &) {
        }
    }
}

void TVNmMovtoDmr::applyUpdates(const QString &provider, const vxl::TDelta &delta)
{
    try {
        TRemoteDataModule::applyUpdates(provider, delta);
    } catch (const vxl::ESqlFailure &e) {
        // An SQLite trigger says only that the period is closed: which one is read here.
        if (e.failure() != vxl::SqlDriver::Failure::Refused ||
            !e.message().startsWith(QString::fromUtf8(kClosedOnSqlite)))
            throw;
        int company = -1, date = -1;
        for (int i = 0; i < delta.fields.size(); ++i) {
            const QString &name = delta.fields.at(i).name;
            if (name.compare(QLatin1String("cod_empr"), Qt::CaseInsensitive) == 0) company = i;
            if (name.compare(QLatin1String("fec_proc"), Qt::CaseInsensitive) == 0) date = i;
        }
        QSqlQuery q(database().connection());
        q.prepare(QStringLiteral("SELECT fec_cier FROM nm_cierre WHERE cod_empr = ?"));
        for (const vxl::TDeltaEntry &entry : delta.entries) {
            for (const QVector<QVariant> *row : {&entry.original, &entry.current}) {
                if (company < 0 || date < 0 || row->size() <= std::max(company, date) ||
                    vxl::isNullValue(row->at(date)))
                    continue;
                q.bindValue(0, row->at(company).toInt());
                if (!q.exec() || !q.next()) continue;
                const QDate day = vxl::convertValue(vxl::TFieldType::ftDateTime, q.value(0))
                                      .toDateTime()
                                      .date();
                if (row->at(date).toDateTime().date() <= day) {
                    throw vxl::ESqlFailure(e.failure(),
                                           closedPeriodMessage(row->at(company).toInt(), day),
                                           e.detail());
                }
            }
        }
        throw;
    }
}

QString TVNmMovtoDmr::sessionUser(const QString &claimed)
{
    vxl::SqlDatabase &db = database();
    if (isShared(db)) return m_mappedUser;
    QString user = claimed.trimmed();
    if (user.isEmpty()) user = db.params().user.trimmed().toUpper().left(8);
    if (hasAuditTrail(db)) db.setSessionStatements(sqliteSessionStatements(db, user));
    m_mappedUser = user;
    return user;
}

bool TVNmMovtoDmr::isAdministrator()
{
    if (m_mappedUser.compare(QLatin1String("ADMIN"), Qt::CaseInsensitive) == 0) return true;
    if (!isShared(database())) return false;
    QSqlQuery q(database().connection());
    return q.exec(QStringLiteral("SELECT pg_has_role(session_user, c.relowner, 'MEMBER') FROM "
                                 "pg_class c WHERE c.oid = to_regclass('nm_hmovt')")) &&
           q.next() && q.value(0).toBool();
}

QVariant TVNmMovtoDmr::BuscarPathProgramaArreglo(QVariantList &args)
{
    while (args.size() < 5)
        args << QVariant();
    QVariant keysArg = args.at(0);
    const QVariantList keyArray =
        keysArg.typeId() == QMetaType::QVariantList ? keysArg.toList() : QVariantList{keysArg};
    const QStringList keys = vxl::parseCommaText(keyArray.value(0).toString());

    // The user must be one who may use the company named in the text.
    const QStringList words = args.at(1).toString().split(u' ', Qt::SkipEmptyParts);
    // On a shared database the server's own user, never the one the client names.
    const QString user = isShared(database()) ? m_mappedUser : args.at(3).toString().trimmed();
    const QString typeAndCompany = words.value(0);
    const QString userType = args.at(2).toString();
    QString companyText = typeAndCompany;
    if (!userType.isEmpty() && companyText.startsWith(userType))
        companyText = companyText.mid(userType.size());
    bool allowed = false;
    {
        QSqlQuery q(database().connection());
        q.prepare(QStringLiteral("SELECT 1 FROM gn_uempr WHERE cod_usua = ? AND cod_empr = ?"));
        q.bindValue(0, user);
        q.bindValue(1, companyText.toInt());
        allowed = q.exec() && q.next();
    }

    QStringList paths;
    QSqlQuery &q =
        database().prepared(QStringLiteral("SELECT pat_prog FROM gn_progr WHERE cod_prog = ?"));
    for (const QString &key : keys) {
        QString path;
        if (allowed) {
            q.bindValue(0, key.trimmed().toUpper());
            if (q.exec() && q.next()) path = q.value(0).toString();
            q.finish();
        }
        paths << path;
    }
    const QVariant result = QVariantList{vxl::toCommaText(paths)};
    args[4] = result;
    return result;
}

void registerServer()
{
    const vxl::ServerFactory factory = [](const vxl::TConnectionParams &params) {
        // The server's sessions say in pg_stat_activity which program and window they serve.
        if (vxl::pgApplicationName() == QCoreApplication::applicationName())
            vxl::setPgApplicationName(QCoreApplication::applicationName() +
                                      QStringLiteral(" - Movimiento contable"));
        return std::unique_ptr<vxl::IAppServer>(new TVNmMovtoDmr(params));
    };
    vxl::ServerRegistry::registerServer(
        {QString::fromLatin1(kServerGUID), QString::fromLatin1(kServerName),
         QString::fromLatin1(kServerGUIDNet), QString::fromLatin1(kServerNameNet)},
        factory);
}

// Must name the same four identifiers as registerServer.
void unregisterServer()
{
    vxl::ServerRegistry::unregisterServer(
        {QString::fromLatin1(kServerGUID), QString::fromLatin1(kServerName),
         QString::fromLatin1(kServerGUIDNet), QString::fromLatin1(kServerNameNet)});
}

QString schemaScript()
{
    return readResource(QStringLiteral(":/vnmmovto/schema.sql"));
}

QString demoScript()
{
    return readResource(QStringLiteral(":/vnmmovto/demo.sql"));
}

QString accessScript()
{
    return readResource(QStringLiteral(":/vnmmovto/access_postgresql.sql"));
}

// PostgreSQL roles belong to the whole server, not to one database, so the name carries the
// database's: nomina gives nomina_usuarios.
QString userGroup(const QString &database)
{
    return database + QStringLiteral("_usuarios");
}

namespace
{
QVariant scalar(vxl::SqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db.connection());
    if (q.exec(sql) && q.next()) return q.value(0);
    return QVariant();
}

// The tables the module's scripts create, lower case.
QStringList moduleTables()
{
    static const QRegularExpression created(
        QStringLiteral("CREATE TABLE (?:IF NOT EXISTS )?(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const QString &script : {schemaScript(), accessScript()}) {
        auto it = created.globalMatch(script);
        while (it.hasNext()) {
            const QString name = it.next().captured(1).toLower();
            if (!tables.contains(name)) tables << name;
        }
    }
    for (const QString &name : migrationTables())
        if (!tables.contains(name)) tables << name;
    return tables;
}

// The planner's statistics for the module's tables that this login owns: ANALYZE of anything
// else (the catalogue, another owner's table) needs rights an administrator need not have.
void analyseModuleTables(vxl::SqlDatabase &db)
{
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT quote_ident(tablename) FROM pg_tables WHERE schemaname = "
                             "current_schema() AND tableowner = current_user AND tablename = "
                             "ANY (CAST(? AS TEXT[])) ORDER BY tablename"));
    q.addBindValue(QStringLiteral("{%1}").arg(moduleTables().join(u',')));
    QStringList owned;
    if (q.exec())
        while (q.next())
            owned << q.value(0).toString();
    q.finish();
    if (!owned.isEmpty()) db.execute(QStringLiteral("ANALYZE ") + owned.join(QStringLiteral(", ")));
}
} // namespace

InitOutcome createDatabase(const vxl::TConnectionParams &params, bool demo)
{
    return initDatabase(params, demo).outcome;
}

InitReport initDatabase(const vxl::TConnectionParams &params, bool demo)
{
    InitReport report;
    const vxl::SqlDriver &driver = vxl::SqlDriver::forProtocol(params.protocol);
    if (driver.authenticatesUsers()) {
        vxl::SqlDatabase db(params);
        const bool access = db.tableColumns(QStringLiteral("gn_ulogi")) != nullptr;
        const bool tables = db.tableColumns(QStringLiteral("nm_movto")) != nullptr;
        report.outcome = access   ? InitOutcome::AlreadyInitialised
                         : tables ? InitOutcome::AccessAdded
                                  : InitOutcome::Created;
        const bool mapped =
            access && scalar(db, QStringLiteral("SELECT COUNT(*) FROM gn_ulogi WHERE nom_logi = "
                                                "session_user"))
                              .toInt() > 0;
        if (!tables) {
            runInTransaction(db, [&] {
                db.runScript(schemaScript());
                if (demo) db.runScript(demoScript());
            });
        }
        // The schema's later changes first, so that the rules cover the tables they add.
        const QStringList migrated = migrate(db);
        if (report.outcome == InitOutcome::AlreadyInitialised)
            for (const QString &m : migrated)
                report.repaired << QStringLiteral("cambio del esquema: %1").arg(m);
        runInTransaction(db, [&] {
            // The rules of an earlier version are brought up to date; no row changes.
            db.runScript(accessScript());
            const QString told =
                scalar(db, QStringLiteral("SELECT current_setting('vorlix.informe', true)"))
                    .toString();
            if (!told.isEmpty()) report.repaired = told.split(u'\n');
            report.group = scalar(db, QStringLiteral("SELECT nom_grup FROM gn_grupo")).toString();
        });
        analyseModuleTables(db);

        if (report.outcome == InitOutcome::Created) {
            const QStringList names = moduleTables();
            report.created << QStringLiteral("%1 tablas (%2)")
                                  .arg(names.size())
                                  .arg(names.join(QStringLiteral(", ")));
        }
        if (report.outcome != InitOutcome::AlreadyInitialised) {
            // What a first run makes is told as made, not as repaired.
            report.created << report.repaired;
            report.repaired.clear();
            report.created << QStringLiteral("seguridad por filas en %1 tablas")
                                  .arg(scalar(db, QStringLiteral(
                                                      "SELECT COUNT(DISTINCT tablename) FROM "
                                                      "pg_policies WHERE schemaname = "
                                                      "current_schema()"))
                                           .toInt())
                           << QStringLiteral("auditoría de movimientos en nm_hmovt");
            if (report.outcome == InitOutcome::Created)
                report.created
                    << (demo ? QStringLiteral("datos de demostración: %1 empresas, %2 movimientos")
                                   .arg(scalar(db, QStringLiteral("SELECT COUNT(*) FROM gn_empre"))
                                            .toInt())
                                   .arg(scalar(db, QStringLiteral("SELECT COUNT(*) FROM nm_movto"))
                                            .toInt())
                             : QStringLiteral("sin datos de demostración"));
        }
        if (!mapped)
            (report.outcome == InitOutcome::AlreadyInitialised ? report.repaired : report.created)
                << QStringLiteral("el usuario %1 es ADMIN")
                       .arg(scalar(db, QStringLiteral("SELECT session_user")).toString());
        return report;
    }

    if (QFileInfo::exists(params.server))
        throw vxl::EDatabaseError(
            QStringLiteral("La base de datos %1 ya existe.").arg(params.server));
    {
        // Created empty, for its owner alone, before anything is in it; the server opens only
        // files that exist. SQLite gives its journal files the same permissions.
        QFile f(params.server);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            const QDir folder = QFileInfo(params.server).absoluteDir();
            const QString why =
                folder.exists() ? QStringLiteral("no se puede crear el archivo en la carpeta %1")
                                      .arg(folder.path())
                                : QStringLiteral("la carpeta %1 no existe").arg(folder.path());
            throw vxl::EDatabaseError(vxl::msg::databaseOpen().arg(params.server, why));
        }
    }
    try {
        vxl::SqlDatabase db(params);
        // Several users may share the file: with a write-ahead log readers never wait for a
        // writer, and the setting stays with the file.
        db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        runInTransaction(db, [&] {
            db.runScript(schemaScript());
            if (demo) db.runScript(demoScript());
        });
        db.reloadCatalog();
        migrate(db);
        db.execute(QStringLiteral("ANALYZE"));
    } catch (...) {
        QFile::remove(params.server);
        throw;
    }
    report.created << (demo ? QStringLiteral("tablas y datos de demostración")
                            : QStringLiteral("tablas"));
    return report;
}

} // namespace VNmMovto
