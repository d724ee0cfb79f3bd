/*
 * Builds the client datasets for the rows of NM_MOVTO and the tables they refer to, and hangs the
 * editing rules on their events. The constructor makes the datasets first, then the movement's
 * fields that point to them, then the handlers. After that the events drive the work: a new record
 * is stamped and opens the reference queries for the session's company, a typed code is looked up
 * in its table, and edit, delete and post are refused in a closed period. Two pieces of state
 * outlive a single event: the closing last read and the codes already found while rows are typed
 * together.
 */
#include "DNmMovto.h"
#include "MovementColumns.h"
#include "MovementNames.h"

#include "host/base/ModuleUnits.h"
#include "host/base/Ugnlibre.h"
#include "host/base/Ugnnorma.h"
#include "platform/report/PdfExport.h"
#include "platform/rtl/RtlConsts.h"

#include <QDateTime>

using vxl::TFieldKind;
using vxl::TFieldType;
using vxl::TParamType;

// Set by the constructor itself, so code that runs during construction can already use it; the
// destructor clears it.
TDtmNmMovto *DtmNmMovto = nullptr;
QString gStChNomina, gStChParafiscal, gStChProvision, gStChSeguridadSocial;

namespace
{

SClientDataSet *dataSet(QObject *owner, const char *name, const char *provider, const char *filter,
                        std::initializer_list<const char *> lines)
{
    // The owner becomes the parent, so Qt deletes the dataset with the data module, and
    // movementField can find it by name among the module's children.
    auto *ds = new SClientDataSet(owner, QString::fromLatin1(name));
    ds->setProviderName(QString::fromLatin1(provider));
    ds->setCompany(0);
    ds->setSAuditFields(false);
    ds->setFilter(QString::fromLatin1(filter));
    QString text;
    // Each piece ends in a line break, so pieces need no spaces at their ends: "from nm_conce" and
    // "where cod_empr = :CODEMPR" would otherwise run together as one word.
    for (const char *line : lines)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    ds->setCommandText(text);
    return ds;
}

vxl::TField *field(SClientDataSet *ds, const char *name, TFieldType type, int size = 0,
                   const char *label = nullptr, TFieldKind kind = TFieldKind::fkData)
{
    vxl::TField *f = ds->addField(QString::fromLatin1(name), type, size, kind);
    // The full name joins dataset and field: cod_empr of QryNmMovto becomes QryNmMovtocod_empr,
    // the same as the member that points to it.
    f->setName(ds->Name() + QString::fromLatin1(name));
    if (label) f->setDisplayLabel(QString::fromUtf8(label));
    return f;
}

void param(SClientDataSet *ds, const char *name, TFieldType type, TParamType direction)
{
    ds->Params().CreateParam(type, QString::fromLatin1(name), direction);
}

// The query that reads one code of a code table: the company and the code as input parameters,
// the code and its name as fields.
SClientDataSet *perCodeQuery(QObject *owner, const MovementColumns::CodeTable &t)
{
    // The empty list only stands in until the table's own statement is set on the next line.
    // CODEMPR is created before the code because validateCode hands ReConsultar its values without
    // names, company first.
    auto *ds = dataSet(owner, t.dataSet, t.provider, t.filter, {});
    ds->setCommandText(t.perCodeStatement());
    param(ds, "CODEMPR", TFieldType::ftSmallint, TParamType::ptInput);
    param(ds, t.code, t.codeType, TParamType::ptInput);
    field(ds, t.code, t.codeType, t.codeSize);
    field(ds, t.name, t.nameType, t.nameSize);
    return ds;
}

// A field of the movement as its column says.
void movementField(TDtmNmMovto *dtm, SClientDataSet *m, const MovementColumns::Column &c)
{
    vxl::TField *f = field(m, c.field, c.type, c.size, c.caption, c.kind);
    // Key columns must have a value, and they are part of the condition that finds the row when an
    // update is applied.
    if (c.flags & MovementColumns::Column::Key) {
        f->setRequired(true);
        f->setProviderFlags(vxl::pfInUpdate | vxl::pfInWhere | vxl::pfInKey);
    }
    if (c.format) f->setDisplayFormat(QString::fromUtf8(c.format));
    if (const MovementColumns::Lookup *l = c.lookup) {
        // The dataset is looked up by name among the module's direct children, so it must exist
        // before the movement's fields are made. A lookup without a dataset name stays unconnected
        // here; setCompanyList connects DtfNmbEmpresa later.
        if (l->dataSet)
            f->setLookupDataSet(dtm->findChild<SClientDataSet *>(QString::fromLatin1(l->dataSet),
                                                                 Qt::FindDirectChildrenOnly));
        f->setKeyFields(QString::fromLatin1(l->keyFields));
        f->setLookupKeyFields(QString::fromLatin1(l->lookupKeyFields));
        f->setLookupResultField(QString::fromLatin1(l->resultField));
    }
}

} // namespace

TDtmNmMovto::TDtmNmMovto(Session &session) : m_session(session)
{
    setObjectName(QStringLiteral("DtmNmMovto"));
    DtmNmMovto = this;
    // A default that asks the session at every call, so a stamp carries the user of that moment.
    // The owner of the module may put another function in its place.
    CodiUsua = [this] { return m_session.userCode(); };

    QryNmMovto =
        dataSet(this, "QryNmMovto", "DtsPNmMovto", "cod_empr > 0", {"SELECT * FROM NM_MOVTO"});
    QryNmMovto->setSMainTable(QStringLiteral("NM_MOVTO"));
    QryConceptos =
        dataSet(this, "QryConceptos", "DtsPConceptos", "cod_conc > 0",
                {"select cod_conc, nom_conc", "from nm_conce", "where cod_empr = :CODEMPR"});
    // The per-code queries of the code tables, in their order.
    for (const MovementColumns::CodeTable &t : MovementColumns::codeTables())
        m_codeQueries << perCodeQuery(this, t);
    // These three are not datasets of their own but entries of m_codeQueries, so they can be taken
    // only after the loop above has filled the list.
    QryCuentas = codeQuery(QStringLiteral("cod_cuen"));
    QryCcos = codeQuery(QStringLiteral("cod_ccos"));
    QryUnidades = codeQuery(QStringLiteral("cod_unes"));
    QryNiveles = dataSet(this, "QryNiveles", "DtsPNiveles", "cod_nive > 0",
                         {"select cod_arbo, ide_arbo, num_nive, cod_nive, nom_nive",
                          "from gn_nivel", "where cod_empr = :CODEMPR"});
    QryGnAnive =
        dataSet(this, "QryGnAnive", "DtsPGnAnive", "COD_EMPR > 0",
                {"select cod_empr, rmt_aniv, cod_arbo, ide_arbo, num_nive, cod_nive, rmt_ante",
                 "from gn_anive", "where cod_empr = :CODEMPR", "  and cod_arbo = :CODARBO",
                 "  and ide_arbo = :IDEARBO"});
    QryNmParIC = dataSet(this, "QryNmParIC", "DtsPNmParIC", "COD_EMPR > 0",
                         {"select *", "from nm_paric", "where cod_empr = :CODEMPR"});
    QryNmParaf = dataSet(
        this, "QryNmParaf", "DtsPNmParaf", "COD_PROV > 0",
        {"SELECT COD_PROV, NOM_PROV, IND_PROV", "FROM NM_BEPRO", "WHERE COD_EMPR = :CODEMPR"});
    // The left join gives one row for each exception the user has, all with the same closing day.
    // A company with a closing but no exception for this user still gives one row, with the
    // exception columns null. closedThrough reads the columns by position, so their order here
    // matters.
    QryCierre = dataSet(this, "QryCierre", "DtsPCierre", "",
                        {"select c.fec_cier, x.fec_desd, x.fec_hast, x.fec_venc",
                         "from nm_cierre c",
                         "left join nm_cierx x on x.cod_empr = c.cod_empr and x.cod_usua = "
                         ":COD_USUA",
                         "where c.cod_empr = :CODEMPR"});
    param(QryCierre, "COD_USUA", TFieldType::ftString, TParamType::ptInput);
    param(QryCierre, "CODEMPR", TFieldType::ftSmallint, TParamType::ptInput);
    QryGnEmpre = new SClientDataSet(this, QStringLiteral("QryGnEmpre"));
    QryGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));

    param(QryConceptos, "CODEMPR", TFieldType::ftSmallint, TParamType::ptUnknown);
    param(QryNiveles, "CODEMPR", TFieldType::ftSmallint, TParamType::ptUnknown);
    // Same order as the values AbrirQrys passes to ReConsultar for this query: company, tree code,
    // tree identifier.
    param(QryGnAnive, "CODEMPR", TFieldType::ftSmallint, TParamType::ptUnknown);
    param(QryGnAnive, "CODARBO", TFieldType::ftSmallint, TParamType::ptUnknown);
    param(QryGnAnive, "IDEARBO", TFieldType::ftString, TParamType::ptUnknown);
    param(QryNmParIC, "CODEMPR", TFieldType::ftSmallint, TParamType::ptUnknown);
    param(QryNmParaf, "CODEMPR", TFieldType::ftSmallint, TParamType::ptUnknown);
    param(QryGnEmpre, "PSM_COD_EMPR", TFieldType::ftSmallint, TParamType::ptInput);

    // NM_MOVTO, as MovementColumns describes it.
    SClientDataSet *m = QryNmMovto;
    for (const MovementColumns::Column &c : MovementColumns::columns())
        movementField(this, m, c);
    // The members below are shortcuts to fields that the loop above has just added, so they are
    // taken after it.
    const auto named = [m](const char *name) { return m->FieldByName(QString::fromLatin1(name)); };
    QryNmMovtocod_empr = named("cod_empr");
    QryNmMovtofec_proc = named("fec_proc");
    QryNmMovtocod_conc = named("cod_conc");
    QryNmMovtocod_cuen = named("cod_cuen");
    QryNmMovtocod_ccos = named("cod_ccos");
    QryNmMovtocod_unes = named("cod_unes");
    QryNmMovtocod_niv1 = named("cod_niv1");
    QryNmMovtotip_apli = named("tip_apli");
    QryNmMovtonit_terc = named("nit_terc");
    QryNmMovtoval_tran = named("val_tran");
    QryNmMovtonat_tran = named("nat_tran");
    QryNmMovtodes_deta = named("des_deta");
    QryNmMovtoact_usua = named("act_usua");
    QryNmMovtoact_hora = named("act_hora");
    QryNmMovtoact_esta = named("act_esta");
    QryNmMovtoDtfNmbEmpresa = named("DtfNmbEmpresa");
    QryNmMovtoDtfNmbConcepto = named("DtfNmbConcepto");
    QryNmMovtoDtfNmbNivel1 = named("DtfNmbNivel1");
    QryNmMovtoDtfNmbParaf = named("DtfNmbParaf");
    QryNmMovtoDtfNmbCuentas = named("DtfNmbCuentas");
    QryNmMovtoDtfNmbCcos = named("DtfNmbCcos");
    QryNmMovtoDtfNmbUnidades = named("DtfNmbUnidades");

    QryNmMovtocod_cuen->OnValidate = [this](vxl::TField *f) { QryNmMovtocod_cuenValidate(f); };
    QryNmMovtocod_ccos->OnValidate = [this](vxl::TField *f) { QryNmMovtocod_ccosValidate(f); };
    QryNmMovtocod_unes->OnValidate = [this](vxl::TField *f) { QryNmMovtocod_unesValidate(f); };
    // The code of any other code table is checked the same way, as it is typed.
    for (const MovementColumns::CodeTable &t : MovementColumns::codeTables()) {
        vxl::TField *f = named(t.movementCode);
        // Leaves alone the account, cost centre and unit codes, whose handlers were set just
        // above; those assignments must therefore stay before this loop.
        if (f->OnValidate) continue;
        // The handler outlives the loop, so it captures its own copy of the name and not a
        // reference to the loop's variable.
        const QString code = QString::fromLatin1(t.movementCode);
        f->OnValidate = [this, code](vxl::TField *sender) { validateCode(code, sender); };
    }
    QryNmMovto->AfterEdit = [this](vxl::TDataSet *ds) { QryNmMovtoAfterEdit(ds); };
    // A movement of a closed period is refused as the user reaches for it, in the words the
    // database would use at the apply.
    QryNmMovto->BeforeEdit = [this](vxl::TDataSet *) { checkOpenPeriod(QryNmMovtofec_proc->Value()); };
    QryNmMovto->BeforeDelete = [this](vxl::TDataSet *) {
        checkOpenPeriod(QryNmMovtofec_proc->Value());
    };
    // The date may have been typed since the edit began, and a new row has had no BeforeEdit
    // check. BeforeEdit guards the old date and this one the new, so a row can neither leave a
    // closed period nor enter it.
    QryNmMovto->BeforePost = [this](vxl::TDataSet *) { checkOpenPeriod(QryNmMovtofec_proc->Value()); };
    // Rows read anew read the closing anew too.
    QryNmMovto->AfterOpen = QryNmMovto->AfterRefresh = [this](vxl::TDataSet *) {
        // An empty Closing has company -1 and no read time, so the next closedThrough goes to the
        // server even if the last read was less than five seconds ago.
        m_closing = Closing();
    };
    QryNmMovto->OnCalcFields = [this](vxl::TDataSet *ds) { QryNmMovtoCalcFields(ds); };
    QryNmMovto->OnNewRecord = [this](vxl::TDataSet *ds) { QryNmMovtoNewRecord(ds); };

    field(QryConceptos, "cod_conc", TFieldType::ftSmallint);
    field(QryConceptos, "nom_conc", TFieldType::ftString, 40);
    field(QryNiveles, "COD_ARBO", TFieldType::ftSmallint);
    field(QryNiveles, "IDE_ARBO", TFieldType::ftString, 2);
    field(QryNiveles, "NUM_NIVE", TFieldType::ftSmallint);
    field(QryNiveles, "COD_NIVE", TFieldType::ftSmallint);
    field(QryNiveles, "NOM_NIVE", TFieldType::ftString, 40);
    field(QryGnAnive, "COD_EMPR", TFieldType::ftSmallint);
    field(QryGnAnive, "RMT_ANIV", TFieldType::ftInteger);
    field(QryGnAnive, "COD_ARBO", TFieldType::ftSmallint);
    field(QryGnAnive, "IDE_ARBO", TFieldType::ftString, 2);
    field(QryGnAnive, "NUM_NIVE", TFieldType::ftSmallint);
    field(QryGnAnive, "COD_NIVE", TFieldType::ftSmallint);
    field(QryGnAnive, "RMT_ANTE", TFieldType::ftInteger);
    field(QryNmParIC, "COD_EMPR", TFieldType::ftSmallint);
    field(QryNmParIC, "MAN_UNID", TFieldType::ftString, 1);
    field(QryNmParIC, "TIP_UNID", TFieldType::ftString, 1);
    field(QryNmParIC, "REL_CCOS", TFieldType::ftString, 1);
    field(QryNmParIC, "NUM_CONS", TFieldType::ftInteger);
    QryNmParICMAN_ARBO = field(QryNmParIC, "MAN_ARBO", TFieldType::ftString, 1);
    QryNmParICCOD_ARBO = field(QryNmParIC, "COD_ARBO", TFieldType::ftSmallint);
    QryNmParICIDE_ARBO = field(QryNmParIC, "IDE_ARBO", TFieldType::ftString, 2);
    QryNmParICNUM_NIVE = field(QryNmParIC, "NUM_NIVE", TFieldType::ftSmallint);
    field(QryNmParIC, "ACT_USUA", TFieldType::ftString, 8);
    field(QryNmParIC, "ACT_HORA", TFieldType::ftDateTime);
    field(QryNmParIC, "ACT_ESTA", TFieldType::ftString, 1);
    field(QryNmParIC, "MAN_CENT", TFieldType::ftFixedChar, 1);
    field(QryNmParIC, "PAI_SESO", TFieldType::ftFixedChar, 1);
    QryNmParICTIP_NIVE = field(QryNmParIC, "TIP_NIVE", TFieldType::ftFixedChar, 1);
    field(QryNmParaf, "COD_PROV", TFieldType::ftSmallint);
    field(QryNmParaf, "NOM_PROV", TFieldType::ftString, 40);
    field(QryNmParaf, "IND_PROV", TFieldType::ftString, 1);

    // Made after all the datasets it is given. Being a member, it is destroyed before the QObject
    // base deletes those datasets.
    m_names = std::make_unique<MovementNames>(
        MovementNames::Sources{QryNmMovto, m_codeQueries, QryNmParIC, QryNiveles, QryGnAnive});
    createReport();
}

TDtmNmMovto::~TDtmNmMovto()
{
    // Cleared only if it still points here, so destroying one instance does not wipe the pointer
    // to another made later.
    if (DtmNmMovto == this) DtmNmMovto = nullptr;
}

QList<SClientDataSet *> TDtmNmMovto::dataSets() const
{
    // QryCuentas, QryCcos and QryUnidades come in through m_codeQueries; naming them too would
    // list them twice.
    return QList<SClientDataSet *>{QryNmMovto, QryConceptos} + m_codeQueries +
           QList<SClientDataSet *>{QryNiveles, QryGnAnive, QryNmParIC, QryNmParaf, QryGnEmpre};
}

// Works from a remembered copy of the closing, so that a run of checks does not query the server
// each time. The copy holds the company's closing day and the user's exceptions that were still
// open when it was read.
QDate TDtmNmMovto::closedThrough(const QDate &day)
{
    if (!day.isValid()) return QDate();
    const int company = companyCode();
    const QDateTime now = QDateTime::currentDateTime();
    // The copy serves one company for five seconds: a check 4 seconds after the read uses it,
    // while one after 6 seconds, or after a change of company, reads again.
    if (m_closing.company != company || !m_closing.read.isValid() ||
        m_closing.read.msecsTo(now) > 5000) {
        // Company and time are filled in before the query runs, so an answer of "nothing closed"
        // is remembered for the five seconds too.
        m_closing = Closing{company, now, QDate(), {}};
        try {
            QryCierre->Close();
            QryCierre->ParamByName(QStringLiteral("COD_USUA")).setValue(CodiUsua());
            QryCierre->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(company);
            QryCierre->Open();
            for (QryCierre->First(); !QryCierre->Eof(); QryCierre->Next()) {
                // Repeated on each row with the same value, since the join repeats the closing
                // day. With no row at all it stays invalid, which means nothing is closed.
                m_closing.closed = QryCierre->Fields(0)->AsDateTime().date();
                const QDateTime expires = QryCierre->Fields(3)->AsDateTime();
                // A null first day is the join's row without an exception. An exception whose
                // expiry has passed is dropped here, so the test below looks at days only.
                if (!QryCierre->Fields(1)->IsNull() && expires > now)
                    m_closing.exceptions.append({QryCierre->Fields(1)->AsDateTime().date(),
                                                 QryCierre->Fields(2)->AsDateTime().date()});
            }
            QryCierre->Close();
        } catch (const vxl::Exception &) {
            // A database without closed periods (made before them): nothing is closed, and the
            // database itself has no rule to refuse with either.
            QryCierre->Close();
        }
    }
    // The closing day itself is closed: with a closing of 31/01, the day 31/01 goes on to the
    // exceptions, while 01/02 returns at once as open.
    if (!m_closing.closed.isValid() || day > m_closing.closed) return QDate();
    // Both ends count. With a closing of 31/01 and an exception from 10/01 to 15/01, the day 15/01
    // is open and 16/01 gives back 31/01.
    for (const auto &[first, last] : m_closing.exceptions)
        if (day >= first && day <= last) return QDate();
    return m_closing.closed;
}

void TDtmNmMovto::checkOpenPeriod(const QVariant &date)
{
    // A row without a date belongs to no period, so it passes; this check does not make the date
    // compulsory.
    if (vxl::isNullValue(date)) return;
    const QDate closed = closedThrough(date.toDateTime().date());
    if (closed.isValid())
        throw vxl::EDatabaseError(vxl::msg::closedPeriod()
                                      .arg(companyCode())
                                      .arg(closed.toString(QStringLiteral("dd/MM/yyyy"))));
}

void TDtmNmMovto::setRemoteServer(vxl::TCustomRemoteServer *server)
{
    for (SClientDataSet *ds : dataSets())
        ds->setRemoteServer(server);
    // Read when a movement is reached for, never opened with the others.
    QryCierre->setRemoteServer(server);
}

void TDtmNmMovto::setCompanyList(vxl::TDataSet *companies)
{
    QryNmMovtoDtfNmbEmpresa->setLookupDataSet(companies);
}

int TDtmNmMovto::companyCode() const
{
    return m_session.company();
}

void TDtmNmMovto::Refrescar(SClientDataSet *PQry)
{
    // Closed first so that the reopening runs with the new company. Fits only queries with a
    // CODEMPR parameter; QryGnEmpre, for one, names its parameter PSM_COD_EMPR.
    PQry->Close();
    PQry->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(companyCode());
    PQry->Open();
}

// Reopens the reference queries for the current company and passes its level tree to the session.
// QryGnAnive comes last and apart from the others, because two of its parameters are values read
// from QryNmParIC.
void TDtmNmMovto::AbrirQrys()
{
    // Refrescar sets only the company, so a per-code query keeps whatever its code parameter held;
    // validateCode sets that one when a code is typed.
    for (SClientDataSet *ds : QList<SClientDataSet *>{QryConceptos} + m_codeQueries +
                                  QList<SClientDataSet *>{QryNiveles, QryNmParIC, QryNmParaf})
        Refrescar(ds);
    // Stays empty when the company has no parameters, and is handed over before the exception
    // below, so the session does not keep the tree of the company opened before.
    Session::Tree tree;
    if (!QryNmParIC->IsEmpty())
        tree = {QryNmParICCOD_ARBO->Value(), QryNmParICIDE_ARBO->AsString(),
                QryNmParICNUM_NIVE->Value(), QryNmParICTIP_NIVE->AsString()};
    m_session.setTree(tree);
    if (QryNmParIC->IsEmpty())
        throw vxl::Exception(
            QStringLiteral("No Hay Registros De Parámetros de Imputación Contable."));
    DtmGnLibre()->ReConsultar(QryGnAnive, {companyCode(), QryNmParICCOD_ARBO->AsInteger(),
                                           QryNmParICIDE_ARBO->AsString()});
}

void TDtmNmMovto::DataModuleCreate(QObject *)
{
    // Set at run time because the currency symbol comes from the format settings, and it replaces
    // any format the column brought. With "$" as the symbol, 1234.5 shows as "$ 1,234.50" and
    // -1234.5 as "(1,234.50)", in parentheses and without the symbol.
    QryNmMovtoval_tran->setDisplayFormat(vxl::formatSettings().currencyString +
                                         QStringLiteral(" #,##0.00;(#,##0.00)"));
    gStChNomina = QStringLiteral("N");
    gStChParafiscal = QStringLiteral("A");
    gStChProvision = QStringLiteral("P");
    gStChSeguridadSocial = QStringLiteral("S");
}

void TDtmNmMovto::beginRowsTogether()
{
    // Starts from nothing, so codes found in an earlier run, perhaps for another company, are not
    // taken as found in this one.
    m_together = Together();
    m_together.on = true;
}

void TDtmNmMovto::endRowsTogether()
{
    // Also forgets the codes found: from here each typed code is looked up again and each new
    // record reopens the queries.
    m_together = Together();
}

// Fills the company and the audit stamp, with state "A", before opening the queries, so the row
// already has them if AbrirQrys throws for lack of parameters.
void TDtmNmMovto::QryNmMovtoNewRecord(vxl::TDataSet *)
{
    QryNmMovtocod_empr->setAsInteger(companyCode());
    QryNmMovtoact_usua->setAsString(CodiUsua());
    QryNmMovtoact_hora->setAsDateTime(QDateTime::currentDateTime());
    QryNmMovtoact_esta->setAsString(QStringLiteral("A"));
    if (m_together.on && m_together.opened) return;
    AbrirQrys();
    // Marked only after AbrirQrys has succeeded: if it throws, the next row tries again. Outside a
    // run of rows the mark stays false.
    m_together.opened = m_together.on;
}

// The stamp is written as the edit begins, not at the post, so the time is when the user started
// changing the row. State "M" replaces the "A" of a new record.
void TDtmNmMovto::QryNmMovtoAfterEdit(vxl::TDataSet *)
{
    QryNmMovtoact_usua->setAsString(CodiUsua());
    QryNmMovtoact_hora->setAsDateTime(QDateTime::currentDateTime());
    QryNmMovtoact_esta->setAsString(QStringLiteral("M"));
}

// Relies on m_codeQueries having the same order as codeTables(): the position of the table is the
// position of its query. Case is ignored, and a name that belongs to no table gives null.
SClientDataSet *TDtmNmMovto::codeQuery(const QString &movementCode) const
{
    const auto &tables = MovementColumns::codeTables();
    for (size_t i = 0; i < tables.size(); ++i)
        if (movementCode.compare(QLatin1String(tables[i].movementCode), Qt::CaseInsensitive) == 0)
            return m_codeQueries.at(int(i));
    return nullptr;
}

// Looks the code up by opening its per-code query for the current company; no row means the code
// does not exist, and the exception refuses it. The name passed must be one of codeTables(), since
// the table and query found by it are used without a null test.
void TDtmNmMovto::validateCode(const QString &movementCode, vxl::TField *sender)
{
    if (sender->IsNull()) return;
    const MovementColumns::CodeTable *t = MovementColumns::codeTable(movementCode);
    SClientDataSet *query = codeQuery(movementCode);
    // Kept apart by code field, so a "10" found among the cost centres says nothing about an
    // account "10".
    QSet<QString> &found = m_together.codes[movementCode];
    const QString code = sender->AsString();
    // In a run of 500 rows with the same cost centre only the first reaches the server. The query
    // is not reopened for the rest, so it may still hold the row of another code.
    if (m_together.on && found.contains(code)) return;
    // A text code is set as a string, so leading zeros survive: "0010" is searched as typed, where
    // an integer would become 10.
    if (t->codeType == TFieldType::ftString) {
        query->Close();
        query->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(companyCode());
        query->ParamByName(QString::fromLatin1(t->code)).setAsString(code);
        query->Open();
    } else {
        DtmGnLibre()->ReConsultar(query, {companyCode(), sender->AsInteger()});
    }
    if (query->IsEmpty()) throw vxl::Exception(QString::fromUtf8(t->missing).arg(code));
    // Only codes that exist are remembered; a missing one is searched, and refused, again on each
    // row that has it.
    if (m_together.on) found.insert(code);
}

void TDtmNmMovto::QryNmMovtocod_cuenValidate(vxl::TField *sender)
{
    validateCode(QStringLiteral("cod_cuen"), sender);
}

void TDtmNmMovto::QryNmMovtocod_ccosValidate(vxl::TField *sender)
{
    validateCode(QStringLiteral("cod_ccos"), sender);
}

void TDtmNmMovto::QryNmMovtocod_unesValidate(vxl::TField *sender)
{
    validateCode(QStringLiteral("cod_unes"), sender);
}

namespace DNmMovto
{
void registerUnit(ModuleUnits &units)
{
    // The units of Ugnnorma are registered ahead of this one.
    Ugnnorma::registerUnits(units);
    units.add({QStringLiteral("DNmMovto"),
               {},
               [] {
                   // Returns the four codes to empty, the state they have until DataModuleCreate
                   // fills them.
                   gStChNomina.clear();
                   gStChParafiscal.clear();
                   gStChProvision.clear();
                   gStChSeguridadSocial.clear();
               },
               [](Session &session) { Application()->CreateForm(DtmNmMovto, session); },
               [] {
                   // Deleting a null pointer does nothing, so this can also run when the module
                   // was never made or is already gone.
                   delete DtmNmMovto;
                   DtmNmMovto = nullptr;
               }});
}
} // namespace DNmMovto
