#include "VNmMovtoServer.h"

#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/StringList.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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
const char *const kNotas =
    "select nom_form, cod_empr, val_llav, tex_nota, act_usua, act_hora\r\nfrom gn_notas\r\nwhere "
    "nom_form = :NOM_FORM and cod_empr = :COD_EMPR and val_llav = :VAL_LLAV\r\n";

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
    addProvider(QStringLiteral("DtsPNmMovto"), s(kMovto), QStringLiteral("NM_MOVTO"));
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
    addMethod(
        QStringLiteral("BuscarPathProgramaArreglo"),
        [this](vxl::SqlDatabase &, QVariantList &args) { return BuscarPathProgramaArreglo(args); });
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
    const QString user = args.at(3).toString().trimmed();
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
        return std::unique_ptr<vxl::IAppServer>(new TVNmMovtoDmr(params));
    };
    vxl::ServerRegistry::registerServer(
        {QString::fromLatin1(kServerGUID), QString::fromLatin1(kServerName),
         QString::fromLatin1(kServerGUIDNet), QString::fromLatin1(kServerNameNet)},
        factory);
}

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

void createDatabase(const vxl::TConnectionParams &params, bool demo)
{
    const vxl::SqlDriver driver = vxl::SqlDriver::forProtocol(params.protocol);
    if (driver.engine() == vxl::SqlDriver::SQLite) {
        if (QFileInfo::exists(params.server))
            throw vxl::EDatabaseError(
                QStringLiteral("La base de datos %1 ya existe.").arg(params.server));
        // Create the empty file; the server opens only files that exist.
        QFile f(params.server);
        if (!f.open(QIODevice::WriteOnly))
            throw vxl::EDatabaseError(vxl::msg::databaseOpen().arg(params.server, f.errorString()));
        f.close();
    }
    try {
        vxl::SqlDatabase db(params);
        // Several users may share the file: with a write-ahead log readers never wait for a
        // writer, and the setting stays with the file.
        if (driver.engine() == vxl::SqlDriver::SQLite)
            db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        QSqlDatabase &conn = db.connection();
        conn.transaction();
        try {
            db.runScript(schemaScript());
            if (demo) db.runScript(demoScript());
        } catch (...) {
            conn.rollback();
            throw;
        }
        conn.commit();
        // The planner's statistics from the first session on.
        db.execute(QStringLiteral("ANALYZE"));
    } catch (...) {
        if (driver.engine() == vxl::SqlDriver::SQLite) QFile::remove(params.server);
        throw;
    }
}

} // namespace VNmMovto
