#pragma once
// The base framework's session globals, the application object that owns the module's forms and
// shows its errors, and TfrmFormaMaestro, the frame of every maintenance window.

#include "VorlixBaseExport.h"
#include "host/ctl/Usclientdataset.h"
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

namespace Ugnnorma {
// The list is the package's: a new one replaces (and frees) the one before.
VORLIXBASE_EXPORT void assignParams(std::unique_ptr<vxl::TStringList> list);
VORLIXBASE_EXPORT void initialization();
VORLIXBASE_EXPORT void finalization();
VORLIXBASE_EXPORT bool initialized();
// The connection parameters a session gives, from the globals above.
VORLIXBASE_EXPORT vxl::TConnectionParams sessionConnection();
} // namespace Ugnnorma

namespace Montoescrito {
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

signals:
    void componentCreated(QObject *component);

private:
    int m_tag = 0;
    int32_t m_handle = 0;
    QWidget *m_mainForm = nullptr;
    std::function<void(const QString &)> m_sink;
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

    void CambiarTamano(int a, int b);
    void CambiarAltura(int height);

    // The window handle a host embeds, as the boundary passes it.
    int32_t handle32();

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

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Fills the company selector with the companies the session user may use and selects the
    // session's company; sets Application()->Tag().
    void loadCompanies();
    void updateStatus();

private:
    bool m_loadingCompanies = false;
};
