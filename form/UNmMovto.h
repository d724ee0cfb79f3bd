#pragma once
// TFrmNmMovto: the maintenance window of the payroll accounting movements.

#include "data/MovementTotals.h"
#include "host/base/UgnnormaForm.h"
#include "host/ctl/Vinfoayuda.h"
#include "host/ctl/Vpfield.h"
#include "host/ctl/Vsfecha.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QGroupBox>

class TFrmResumen;
class TSavedQueries;

class TFrmNmMovto : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmMovto(Session &session, QWidget *parent = nullptr);
    TFrmResumen *resumen() const { return m_resumen; }
    TSavedQueries *consultas() const { return m_consultas; }
    ~TFrmNmMovto() override;

    void FormCreate(QObject *sender) override;
    void cmbEmpresaChange(QObject *sender) override;
    void dtsFrmDataChange(QObject *sender, vxl::TField *field) override;
    void FormKeyPress(QObject *sender, QChar &key) override;
    void DBRdGrptip_apliChange(QObject *sender);
    // Lookups: each AssignSQL writes its button's statement, each Click runs it in the dialog.
    void VPFNmCtacoAssignSQL(QObject *sender);
    void VPFGnCcostAssignSQL(QObject *sender);
    void VPFNmUnestAssignSQL(QObject *sender);
    void VPFNmCtacoClick(QObject *sender);
    void VPFGnCcostClick(QObject *sender);
    void VPFNmUnestClick(QObject *sender);
    void VPField1Click(QObject *sender);
    QString CodiUsua() const;
    // Reversar (UNmMovtoReversal.cpp): for the current movement of a closed period, inserts
    // its reversal dated on the first open day, linked to it in the trail; with `corrected`
    // a copy dated that day is left in insert for the user to correct and save, linked too.
    // Returns whether the reversal was applied.
    bool Reversar(bool corrected);
    // Asks whether to reverse alone or with the corrected movement, then reverses.
    void ReversarClick();
    QAction *actReversar = nullptr;
    // Printing (UNmMovtoPrint.cpp): the listing in the preview, and the page set-up of the
    // report form, whose choices the listing prints with.
    void BitBtnProceso(QObject *sender);
    void PrepararPgina1Click(QObject *sender);
    // For hosts without a screen: the listing of the rows the window shows, as PDF. Returns
    // an empty text when the file was written, the reason otherwise.
    QString writeListingPdf(const QString &fileName) override;
    // Importing a file (UNmMovtoImport.cpp): Archivo > Importar, and for hosts without a screen
    // the same with the remembered or guessed mapping. decimal is "," or "." (empty: the file
    // says); the answer holds "ok", "rows" and "lines" (what was refused, or what went wrong).
    QVariantMap importFile(const QString &fileName, const QString &decimal) override;
    void Importar1Click();
    // Deletes what an import of the company inserted, as one operation, when none changed since.
    void DeshacerImportacion1Click();
    // Debit and credit of the movements of the query, in cents.
    qint64 debitCents() const { return m_sums->sums().debit; }
    qint64 creditCents() const { return m_sums->sums().credit; }
    // Amounts of movements with no nature (blank, or neither debit nor credit), which neither
    // column counts: the totals line says how much they are.
    qint64 unsignedCents() const { return m_sums->sums().unsignedCents; }

    // The application type whose notebook page was chosen last.
    static QString tipoAplicacionRecordada();
    // The unit's own state, released when the module unloads.
    static void finalization();

    SClientDataSet *qryError = nullptr;
    SClientDataSet *QryGnUempr = nullptr;
    TVInfoAyuda *VInfoAyuda1 = nullptr;

    QLabel *Label1, *Lblcod_cuen, *Label2, *Lblcod_ccos, *Label3, *Label9, *Lblnit_terc,
        *Lblcod_conc, *Label6, *Lblcod_unes, *Label4, *Label8;
    vxl::TDBEdit *DBEdtfec_proc, *DBEdtcod_cuen, *DBEDtfNmbCuentas, *DBEdtcod_ccos, *DBEDtfNmbCcos,
        *DBEdtdes_deta, *DBEdtnit_terc, *DBEdtcod_conc, *DBEdtcod_niv1, *DBEdit1, *DBEdtcod_unes,
        *DBEDtfNmbUnidades, *DBEdtval_tran;
    TVsFecha *VsFecha1;
    TVNotas *VNotas1;
    TVPField *VPFNmCtaco, *VPFGnCcost, *VPField1, *VPFNmUnest;
    QGroupBox *GroupBox2, *GroupBox1;
    vxl::TDBRadioGroup *DBRdGrptip_apli, *DBRdGrpnat_tran;
    vxl::TNotebook *NBConceptos;
    vxl::TDBLookupComboBox *DBLkpCmbBxDtfNmbConcepto, *DBLookupComboBox1;

protected:
    QString recordDescription(vxl::TDataSet *ds) override;
    QString emptyQueryText() const override;
    QString exportName() override;
    QString codeName(const QString &field, const QVariant &value) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void connectPrinting();
    void connectImport();
    void wireLookups();
    // Reversar in the menu, and the grid's rows of a closed period shown read-only.
    void connectReversal();
    void runLookup(TVPField *button, vxl::TDBEdit *codeField);
    void informationHelp();
    void applyType(const QString &type);
    void setLevelControls();
    // The status line's debits and credits, kept by the controller.
    const SumsByKind<MovementTotals> *m_sums = nullptr;
    TFrmResumen *m_resumen = nullptr; // the "Resumen" beside the grid
    TSavedQueries *m_consultas = nullptr;
    // The information keys' paths as the server gave them for this request text (user type,
    // company, password and user): asked once per session and company, not on every record.
    QString m_helpRequest;
    QStringList m_helpPaths;
};

extern TFrmNmMovto *FrmNmMovto;
