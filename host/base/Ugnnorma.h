#pragma once
// The base framework's session globals, the application object that owns the module's forms and
// shows its errors, and TfrmFormaMaestro, the frame of every maintenance window.

#include "VorlixBaseExport.h"
#include "host/ctl/Scexcelexport.h"
#include "host/ctl/Usclientdataset.h"
#include "host/ctl/Uvnavegador.h"
#include "host/ctl/Uvorlixdbgrid.h"
#include "host/ctl/Vdbqbe.h"
#include "host/ctl/Vnotas.h"
#include "platform/db/DataSource.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/rtl/StringList.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenuBar;
class QMenu;
class QAction;
class QScrollArea;
class QToolButton;
class QFrame;
class QVBoxLayout;

// Session globals, written by the load export and by the host.
extern VORLIXBASE_EXPORT int32_t gHandleTareas;
extern VORLIXBASE_EXPORT QString gStParSrv, gStParUsu, gStParPas, gStParEmp, gStParHpv;
extern VORLIXBASE_EXPORT vxl::TStringList *gSlParams;
extern VORLIXBASE_EXPORT QString gStAliasCnx, gStProtocolo;
extern VORLIXBASE_EXPORT QString gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet,
    gStPublicKeyToken;
extern VORLIXBASE_EXPORT QString gStVersionCliente, gStFechaCliente;
extern VORLIXBASE_EXPORT QString gStNombProg;
extern VORLIXBASE_EXPORT QString gStCodiUsua, gStCodiEmpr, gStTipoUsuario, gStPassUsua;

namespace Ugnnorma
{
// The list is the package's: a new one replaces (and frees) the one before.
VORLIXBASE_EXPORT void assignParams(std::unique_ptr<vxl::TStringList> list);
VORLIXBASE_EXPORT void initialization();
VORLIXBASE_EXPORT void finalization();
VORLIXBASE_EXPORT bool initialized();
// The connection parameters a session gives, from the globals above.
VORLIXBASE_EXPORT vxl::TConnectionParams sessionConnection();
} // namespace Ugnnorma

namespace Montoescrito
{
VORLIXBASE_EXPORT void initialization();
VORLIXBASE_EXPORT void finalization();
VORLIXBASE_EXPORT bool initialized();
} // namespace Montoescrito

// The application object of the module: Tag holds the current company code, Handle the owner
// window, and it creates the module's forms and data modules and shows their errors.
class VORLIXBASE_EXPORT TApplication : public QObject
{
    Q_OBJECT
public:
    TApplication();

    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int32_t Handle() const { return m_handle; }
    void setHandle(int32_t handle) { m_handle = handle; }
    QWidget *MainForm() const { return m_mainForm; }
    void setMainForm(QWidget *form) { m_mainForm = form; }

    // The form factory: the reference is set before the object's OnCreate runs, so a failing
    // OnCreate leaves a living object behind, freed at unload.
    template <class T> void CreateForm(T *&reference)
    {
        reference = new T();
        emit componentCreated(reference);
        reference->DoCreate();
    }

    // Shows the exception being handled (call from a catch block) and swallows it.
    void HandleException();
    void ShowException(const QString &message);
    // Tests and hosts may take the messages instead of a box.
    void setExceptionSink(std::function<void(const QString &)> sink) { m_sink = std::move(sink); }
    // Asks a yes/no question. Where nobody can answer (offscreen, minimal) the answer is
    // headlessAnswer; tests and hosts may answer instead.
    bool Confirm(const QString &question, bool headlessAnswer);
    void setConfirmSink(std::function<bool(const QString &)> sink) { m_confirm = std::move(sink); }

signals:
    void componentCreated(QObject *component);

private:
    int m_tag = 0;
    int32_t m_handle = 0;
    QWidget *m_mainForm = nullptr;
    std::function<void(const QString &)> m_sink;
    std::function<bool(const QString &)> m_confirm;
};

VORLIXBASE_EXPORT TApplication *Application();

// Runs f; an exception is shown by the application object and false returned.
VORLIXBASE_EXPORT bool guarded(const std::function<void()> &f);

// The frame of every maintenance window: menu, toolbar, company selector, grid, detail scroll
// box, audit and status panels, and the connection to the program's application server.
class VORLIXBASE_EXPORT TfrmFormaMaestro : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    void DoCreate() { FormCreate(this); }
    virtual void FormCreate(QObject *sender);
    virtual void cmbEmpresaChange(QObject *sender);
    virtual void dtsFrmDataChange(QObject *sender, vxl::TField *field);
    virtual void FormKeyPress(QObject *sender, QChar &key);
    virtual void FormClose();

    // Moves the focus to the next control in tab order (the dialog's "next control" message).
    void NextDlgCtl() { focusNextChild(); }
    void CambiarTamano(int a, int b);
    void CambiarAltura(int height);

    // The window handle a host embeds, as the boundary passes it.
    int32_t handle32();

    // Sends the main dataset's change log. A failure is shown and the changes stay pending;
    // returns whether nothing is pending any more.
    bool ApplyChanges();
    void DiscardChanges();
    // Asks what to do with pending changes; false when the user keeps them and stays.
    bool ResolvePending(const QString &why);
    // Closing because the host unloads the module: nothing can stay open, so pending changes
    // are applied (a failure is shown) and the window closes.
    void CloseForUnload();
    // Writes every row of the current query, names beside codes; the format follows the suffix
    // (.xlsx or .csv). Returns the rows written.
    int ExportTo(const QString &path);
    QString totalsText() const { return m_totals; }
    // Debit and credit of the rows shown, in cents.
    qint64 debitCents() const { return m_debit; }
    qint64 creditCents() const { return m_credit; }

    // Inherited components by name
    QWidget *PnlFrmPrncpal = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *PnlGrdFrm = nullptr;
    QScrollArea *ScBFrm = nullptr;
    QWidget *ScBFrmContent = nullptr; // the record's edit controls live here
    QWidget *pnlAuditor = nullptr;
    QWidget *PnlStatus = nullptr;
    QWidget *GridPanel1 = nullptr;
    QWidget *PnlMenu = nullptr;
    QToolButton *spbReporte = nullptr;
    QToolButton *spbPreview = nullptr;
    QMenuBar *MMnFrm = nullptr;
    QComboBox *cmbEmpresa = nullptr;
    QLabel *lblAuditoria = nullptr;
    QLabel *lblEstado = nullptr;
    vxl::TDataSource *dtsFrm = nullptr;
    vxl::TDataSource *DtsGnEmpre = nullptr;
    SClientDataSet *CdsGnEmpre = nullptr;
    SClientDataSet *CdsGnUempr = nullptr;
    SClientDataSet *CdsTemporal = nullptr;
    SClientDataSet *CdsTmpExpExcel = nullptr;
    vxl::SDCOMConnection *DCOMCnction = nullptr;
    TVorlixDBgrid *DBGFrm = nullptr;
    TVNavegador *VNvgdrFrm = nullptr;
    TVSDBQbe *VSDBQbeFrm = nullptr;
    TVNotas *NotasVorlix = nullptr;
    QToolButton *spbConsulta = nullptr;
    QToolButton *spbExportar = nullptr;
    QMenu *Archivo1 = nullptr;
    QAction *PrepararPgina1 = nullptr;
    QAction *Imprimir1 = nullptr;
    QAction *actAplicar = nullptr;
    QAction *actDescartar = nullptr;
    QAction *actConsulta = nullptr;
    QAction *actExportar = nullptr;
    QLabel *lblTotales = nullptr;

protected:
    // Opens the main dataset with the current company's rows and the session's condition.
    void openMainDataSet();
    void bindMainDataSet();
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Fills the company selector with the companies the session user may use and selects the
    // session's company; sets Application()->Tag().
    void loadCompanies();
    void updateStatus();

private:
    void updateTotals();
    void showConflict(const vxl::EUpdateConflict &e);
    bool m_loadingCompanies = false;
    bool m_applying = false;
    bool m_closing = false;
    vxl::TDataSet *m_bound = nullptr;
    QString m_totals;
    qint64 m_debit = 0, m_credit = 0;
};
