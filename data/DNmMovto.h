#pragma once
// TDtmNmMovto: every dataset of the movement program, their fields, opening for the current
// company, new-record defaults, audit stamps, code validation and the calculated names.

#include "host/ctl/Usclientdataset.h"

#include <QSet>
#include <functional>
#include <memory>

class MovementNames;
class ModuleUnits;
class Session;
namespace vxl::report
{
struct ReportTemplate;
class TfrxReport;
class TfrxDBDataset;
class TfrxPDFExport;
} // namespace vxl::report

class TDtmNmMovto : public QObject
{
    Q_OBJECT
public:
    // The session outlives the data module: its company is the one every query opens for,
    // its user the one the audit stamps name, and the level tree read with the company's
    // parameters goes into it.
    explicit TDtmNmMovto(Session &session);
    ~TDtmNmMovto() override;
    Session &session() const { return m_session; }

    void DoCreate() { DataModuleCreate(this); }
    // Where the form's resource points the datasets: its connection and its company list.
    void setRemoteServer(vxl::TCustomRemoteServer *server);
    void setCompanyList(vxl::TDataSet *companies);
    // The user code written into the audit stamps (the form's CodiUsua).
    std::function<QString()> CodiUsua;

    void Refrescar(SClientDataSet *PQry);
    void AbrirQrys();
    void DataModuleCreate(QObject *sender);
    void QryNmMovtoNewRecord(vxl::TDataSet *dataSet);
    void QryNmMovtoAfterEdit(vxl::TDataSet *dataSet);
    void QryNmMovtoCalcFields(vxl::TDataSet *dataSet);
    void QryNmMovtocod_cuenValidate(vxl::TField *sender);
    void QryNmMovtocod_ccosValidate(vxl::TField *sender);
    void QryNmMovtocod_unesValidate(vxl::TField *sender);

    QList<SClientDataSet *> dataSets() const;
    // The per-code queries of the code tables, in the order of MovementColumns::codeTables().
    QList<SClientDataSet *> codeQueries() const { return m_codeQueries; }
    // Many rows typed together (a file imported): the queries are opened for the first new
    // row only and each code is looked up once, until endRowsTogether. The database's own keys
    // still refuse, at the apply, a code removed meanwhile.
    void beginRowsTogether();
    void endRowsTogether();
    // The company's closing day when `day` is in its closed period and the session's user has no
    // open exception for it; an invalid date otherwise (also where the database has no closed
    // periods at all). Read from the server when the movements are read, and again after a few
    // seconds.
    QDate closedThrough(const QDate &day);
    // Refuses, with the database's words, a change of a movement dated in a closed period.
    void checkOpenPeriod(const QVariant &date);
    // The first day after the current company's closing; invalid where nothing is closed.
    QDate firstOpenDay();
    // The movement that reverses one of a closed period (values by lower-case field name): the
    // same codes dated `day`, the opposite nature, or the amount negated where the nature is
    // neither debit nor credit; the detail says it is a reversal.
    static QHash<QString, QVariant> reversalOf(const QHash<QString, QVariant> &movement,
                                               const QDate &day);
    // The calculated names, from memory.
    MovementNames &names() const { return *m_names; }

    // The movement listing (DNmMovtoReport.cpp). The template is read from frxRNmMovto.json the
    // first time the listing runs.
    vxl::report::TfrxReport *frxRNmMovto = nullptr;
    std::unique_ptr<vxl::report::TfrxDBDataset> frxDBQryGnEmpre, frxDBQryNmMovto;
    std::unique_ptr<vxl::report::TfrxPDFExport> frxPDFExport1;
    void frxRNmMovtoGetValue(const QString &VarName, QVariant &Value);
    void MasterData1OnBeforePrint();
    // Template loaded and the company header open for the current company.
    void prepareListing();
    // QryGnEmpre open on the current company.
    void openCompanyRecord();
    // Writes the listing of the rows of QryNmMovto to fileName; throws on failure.
    void exportListing(const QString &fileName);
    // The name offered for a file of the movements (listing or export), without folder or
    // extension: "Movimiento contable <empresa> <aaaa-mm-dd>", fit for any file system.
    QString documentName();
    // The listing's template: frxRNmMovto.json with the lines of the movement block made from
    // MovementColumns.
    static vxl::report::ReportTemplate listingTemplate();
    // Where the report templates are looked for: beside the module, then its share folder.
    static QString reportTemplateFile(const QString &fileName);

    SClientDataSet *QryNmMovto, *QryConceptos, *QryCuentas, *QryCcos, *QryUnidades, *QryNiveles,
        *QryGnAnive, *QryNmParIC, *QryNmParaf, *QryGnEmpre, *QryCierre;

    vxl::TField *QryNmMovtocod_empr, *QryNmMovtofec_proc, *QryNmMovtocod_conc, *QryNmMovtocod_cuen,
        *QryNmMovtocod_ccos, *QryNmMovtocod_unes, *QryNmMovtocod_niv1, *QryNmMovtotip_apli,
        *QryNmMovtonit_terc, *QryNmMovtoval_tran, *QryNmMovtonat_tran, *QryNmMovtodes_deta,
        *QryNmMovtoact_usua, *QryNmMovtoact_hora, *QryNmMovtoact_esta, *QryNmMovtoDtfNmbEmpresa,
        *QryNmMovtoDtfNmbConcepto, *QryNmMovtoDtfNmbNivel1, *QryNmMovtoDtfNmbParaf,
        *QryNmMovtoDtfNmbCuentas, *QryNmMovtoDtfNmbCcos, *QryNmMovtoDtfNmbUnidades;
    vxl::TField *QryNmParICCOD_ARBO, *QryNmParICIDE_ARBO, *QryNmParICNUM_NIVE, *QryNmParICMAN_ARBO,
        *QryNmParICTIP_NIVE;

private:
    Session &m_session;
    struct Closing {
        int company = -1;
        QDateTime read;
        QDate closed;
        QVector<std::pair<QDate, QDate>> exceptions; // open ones, first and last day
    } m_closing;
    struct Together {
        bool on = false;
        bool opened = false;
        QHash<QString, QSet<QString>> codes; // by the movement's code field: the codes found
    } m_together;
    // Refuses a code that is not in its table (MovementColumns::codeTables), with the table's
    // message; a null code is not checked.
    void validateCode(const QString &movementCode, vxl::TField *sender);
    SClientDataSet *codeQuery(const QString &movementCode) const;
    void createReport();
    int companyCode() const;
    std::unique_ptr<MovementNames> m_names;
    QList<SClientDataSet *> m_codeQueries;
};

extern TDtmNmMovto *DtmNmMovto;

namespace DNmMovto
{
// The data module's unit: made first, from the session, and freed last.
void registerUnit(ModuleUnits &units);
} // namespace DNmMovto
// Application-type codes, empty until DataModuleCreate.
extern QString gStChNomina, gStChParafiscal, gStChProvision, gStChSeguridadSocial;
