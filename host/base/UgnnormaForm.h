#pragma once
// TfrmFormaMaestro, the frame of every maintenance window of the suite.

#include "MaintenanceController.h"
#include "Session.h"
#include "Ugnnorma.h"
#include "host/ctl/Vhistoria.h"

#include "host/ctl/Scexcelexport.h"
#include "host/ctl/Usclientdataset.h"
#include "host/ctl/Uvnavegador.h"
#include "host/ctl/Uvorlixdbgrid.h"
#include "host/ctl/Vdbqbe.h"
#include "host/ctl/Vnotas.h"
#include "platform/db/DataSource.h"
#include "platform/remote/SDCOMConnection.h"
#include <QPointer>

#include <QWidget>

class QComboBox;
class QLabel;
class QMenuBar;
class QMenu;
class QAction;
class QScrollArea;
class QToolButton;
class QFrame;
class QSplitter;
class QVBoxLayout;

// The frame of every maintenance window: menu, toolbar, company selector, grid, detail scroll
// box, audit and status panels, and the connection to the program's application server. What it
// decides (companies, applies, conflicts, pending changes, totals) is its controller's; the
// window lays out, binds and asks the user.
class VORLIXBASE_EXPORT TfrmFormaMaestro : public QWidget, public MaintenanceView
{
    Q_OBJECT
    // For hosts that wait for a complete status line (a screenshot), by name.
    Q_PROPERTY(bool totalsPending READ totalsPending)
public:
    // The session outlives the window.
    explicit TfrmFormaMaestro(Session &session, QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;
    Session &session() const { return m_session; }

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

    MaintenanceController *controller() const { return m_controller; }
    // Sends the main dataset's change log. A failure is shown and the changes stay pending;
    // returns whether nothing is pending any more.
    bool ApplyChanges() { return m_controller->apply(); }
    // Makes the changes pending now, and those made before they go through, one operation of
    // the trail (a restoration, an undo, a reversal) when they are applied; discarding them
    // forgets it.
    void setApplyOperation(const vxl::TApplyOperation &operation)
    {
        m_controller->setApplyOperation(operation);
    }
    void DiscardChanges() { m_controller->discard(); }
    // A conflict of an apply, asked in the conflict dialog (or, where a sink or nobody answers,
    // as a question of the application object; nobody answering keeps the change pending).
    ConflictChoice askConflict(const ConflictCase &conflict) override;
    // Undoes the user's last apply of this session that is not undone yet (Ctrl+Z), as one
    // audited change; refused, in the user's words, with changes pending, a movement changed
    // since, or a closed period. Returns whether the undo was applied.
    bool UndoLastApplied() { return m_controller->undoLast(); }
    // From the history: the current record's values before the change `entry`, or the record
    // `entry` deleted inserted again, each as one audited restoration of that trail row.
    bool RestoreBefore(const TVHistoria::Entry &entry);
    bool RestoreDeleted(const TVHistoria::Entry &entry);
    // The applies this session can undo, the last one first to go.
    const UndoHistory &undoHistory() const { return m_controller->undoHistory(); }
    // Who answers conflicts instead of the window (a host, a test); null for the window itself.
    void setConflictAsker(ConflictAsker *asker) { m_controller->setConflictAsker(asker); }
    // Asks what to do with a record in edit or insert (save, discard, go back) and then with
    // changes not applied (apply, discard, go back); false when the user goes back, or the
    // record or the changes could not be written. why opens each question ("Al cerrar").
    bool ResolvePending(const QString &why) { return m_controller->resolvePending(why); }
    // Before a post of a changed record: names every required field left empty at once, with
    // the focus in the control of the first, and throws; nothing when all have a value.
    void checkRequiredFields();
    // "1 cambio sin aplicar", "3 cambios sin aplicar".
    static QString pendingText(int changes) { return MaintenanceController::pendingText(changes); }
    // Closing because the host unloads the module: nothing can stay open, so pending changes
    // are applied (a failure is shown) and the window closes.
    void CloseForUnload();
    // Writes every row of the current query, names beside codes, to a spreadsheet file.
    // Returns the rows written. Without a format it follows the suffix (.xlsx or .csv).
    enum class ExportFormat { Xlsx, Csv };
    int ExportTo(const QString &path, ExportFormat format);
    int ExportTo(const QString &path);
    // Writes the window's listing of the current query to a PDF file, as its print button would
    // print it; the error in the user's words, empty when written. A window without a listing
    // says so.
    virtual QString writeListingPdf(const QString &fileName);
    // For hosts without a screen: imports a file as the window's menu would, with the mapping
    // remembered or guessed; decimal is "," or "." (empty: the file says). The answer holds
    // "ok", "rows" and "lines" (what was refused, or what went wrong). A window that imports
    // nothing says so. Hosts that reach it by name find it too.
    Q_INVOKABLE virtual QVariantMap importFile(const QString &fileName, const QString &decimal);
    // Asks where and in which format (the folder used last comes first), writes, and says on
    // the status line what was written.
    void exportRows();
    // What the status line says about the rows of the query (totals, for a window that has
    // them).
    QString totalsText() const { return m_controller->totalsText(); }
    // Whether the server is still counting and summing for the status line.
    bool totalsPending() const { return m_controller->totalsPending(); }

    // What the controller asks of the window.
    int askPending(const QString &question, const QStringList &answers, int defaultAnswer,
                   int escapeAnswer, int headlessAnswer) override;
    void companyChosen(int company) override;
    void showCompanies(const QVector<MaintenanceCompany> &companies, int current) override;
    void showCompany(int company) override;
    void reopenRows() override { openMainDataSet(); }
    bool isShown() const override { return isVisible(); }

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
    QLabel *lblCondicion = nullptr; // the user's conditions in force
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
    QMenu *Registro1 = nullptr;
    QAction *actSalir = nullptr;
    QAction *PrepararPgina1 = nullptr;
    QAction *Imprimir1 = nullptr;
    QAction *actAplicar = nullptr;
    QAction *actDescartar = nullptr;
    QAction *actConsulta = nullptr;
    QAction *actExportar = nullptr;
    QAction *actDeshacer = nullptr;
    QLabel *lblTotales = nullptr;

protected:
    // Opens the main dataset with the current company's rows and the session's condition.
    void openMainDataSet();
    void bindMainDataSet();
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updateStatus();
    // The status line's totals of the rows read anew (the controller's).
    void updateTotals() { m_controller->updateTotals(); }
    // The current record as the delete question names it ("el registro" unless the window
    // says better: its date, account and value).
    virtual QString recordDescription(vxl::TDataSet *ds);
    // What the status line says of a query without rows.
    virtual QString emptyQueryText() const;
    // The file name an export offers, without folder or extension (the program's name unless
    // the window says better).
    virtual QString exportName();
    // A passing word on the status line (what an export wrote), until the record changes.
    void setNotice(const QString &text);
    // Makes `changes` in the main dataset (nothing may be pending) and applies them as the
    // operation; what fails is shown and taken back. Returns whether they went through.
    bool applyAsOperation(const vxl::TApplyOperation &operation,
                          const std::function<void(vxl::TDataSet *)> &changes)
    {
        return m_controller->applyAsOperation(operation, changes);
    }
    // Reads every row of the main dataset still on the server, showing how far it has got; for
    // whatever needs them all (export, listings).
    void FetchAllRows();
    // The rows of the main dataset's statement, read or not: the server's count while rows
    // still wait there.
    int rowTotal() const { return m_controller->rowTotal(); }

private:
    // The frame, top to bottom, then what is not on the screen and what the controls do.
    void buildMenus(QVBoxLayout *outer);
    void buildToolbar(QVBoxLayout *outer);
    void buildPanels(QVBoxLayout *outer);
    void buildStatusPanels(QVBoxLayout *outer);
    void createComponents();
    void connectActions();

    Session &m_session;
    // The navigator's actions in the menu Registro, with their keys.
    void setupRecordKeys();
    void fitCompanies();
    // The detail box gets the height of what it holds, the grid the rest.
    void fitDetail();
    QSplitter *m_split = nullptr;
    QString m_notice;
    int m_noticeRow = -1; // the notice goes when the current row does
    bool m_detailFitted = false;
    MaintenanceController *m_controller = nullptr;
    // A restoration of the trail row `entry`, as one operation; detail takes its time and user.
    bool restoreFromTrail(
        const TVHistoria::Entry &entry, const QString &detail,
        const std::function<void(vxl::TDataSet *, const UndoHistory::Values &)> &restore);
    void openHistory();
    bool m_loadingCompanies = false;
    bool m_closing = false;
    vxl::TDataSet *m_bound = nullptr;
    // The main dataset's hook that checks the required fields before each post.
    QPointer<vxl::TDataSet> m_requiredHooked;
    int m_requiredHook = 0;
    bool m_checkingRequired = false;
};
