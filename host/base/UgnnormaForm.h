#pragma once
// TfrmFormaMaestro, the frame of every maintenance window of the suite.

#include "ConflictResolver.h"
#include "Session.h"
#include "Ugnnorma.h"
#include "UndoHistory.h"
#include "host/ctl/Vhistoria.h"

#include "host/ctl/Scexcelexport.h"
#include "host/ctl/Usclientdataset.h"
#include "host/ctl/Uvnavegador.h"
#include "host/ctl/Uvorlixdbgrid.h"
#include "host/ctl/Vdbqbe.h"
#include "host/ctl/Vnotas.h"
#include "platform/db/DataSource.h"
#include "platform/remote/SDCOMConnection.h"
#include <QFutureWatcher>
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
// box, audit and status panels, and the connection to the program's application server.
class VORLIXBASE_EXPORT TfrmFormaMaestro : public QWidget, public ConflictAsker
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

    // Sends the main dataset's change log. A failure is shown and the changes stay pending;
    // returns whether nothing is pending any more.
    bool ApplyChanges();
    // Makes the changes pending now, and those made before they go through, one operation of
    // the trail (a restoration, an undo, a reversal) when they are applied; discarding them
    // forgets it.
    void setApplyOperation(const vxl::TApplyOperation &operation) { m_operation = operation; }
    void DiscardChanges();
    // A conflict of an apply, asked in the conflict dialog (or, where a sink or nobody answers,
    // as a question of the application object; nobody answering keeps the change pending).
    ConflictChoice askConflict(const ConflictCase &conflict) override;
    // Undoes the user's last apply of this session that is not undone yet (Ctrl+Z), as one
    // audited change; refused, in the user's words, with changes pending, a movement changed
    // since, or a closed period. Returns whether the undo was applied.
    bool UndoLastApplied();
    // From the history: the current record's values before the change `entry`, or the record
    // `entry` deleted inserted again, each as one audited restoration of that trail row.
    bool RestoreBefore(const TVHistoria::Entry &entry);
    bool RestoreDeleted(const TVHistoria::Entry &entry);
    // The applies this session can undo, the last one first to go.
    const UndoHistory &undoHistory() const { return m_undo; }
    // Who answers conflicts instead of the window (a host, a test); null for the window itself.
    void setConflictAsker(ConflictAsker *asker) { m_conflictAsker = asker; }
    // Asks what to do with a record in edit or insert (save, discard, go back) and then with
    // changes not applied (apply, discard, go back); false when the user goes back, or the
    // record or the changes could not be written. why opens each question ("Al cerrar").
    bool ResolvePending(const QString &why);
    // Before a post of a changed record: names every required field left empty at once, with
    // the focus in the control of the first, and throws; nothing when all have a value.
    void checkRequiredFields();
    // "1 cambio sin aplicar", "3 cambios sin aplicar".
    static QString pendingText(int changes);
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
    QString totalsText() const { return m_totals; }
    // Whether the server is still counting and summing for the status line.
    bool totalsPending() const
    {
        return m_totalsWatch != nullptr || m_totalsStale || m_totalsScheduled;
    }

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
    // Fills the company selector with the companies the session user may use and selects the
    // session's company; the Session takes it as its current one.
    void loadCompanies();
    // Throws, in the user's words, when the current company is no longer among the user's (an
    // administrator took it away while the window was open).
    void checkCompanyAvailable();
    void updateStatus();
    // The window's summary of the open main dataset for the status line, none by default. While
    // rows still wait on the server it comes from the server: summaryAggregates are the SQL
    // terms over the statement's rows (the program's own text) whose values, computed apart,
    // reach summaryFromServer. Otherwise summaryText makes it from the rows. After each post or
    // delete summaryChange moves it by the record's values before and after.
    virtual QString summaryText(vxl::TDataSet *) { return QString(); }
    // The current record as the delete question names it ("el registro" unless the window
    // says better: its date, account and value).
    virtual QString recordDescription(vxl::TDataSet *ds);
    // What the status line says of a query without rows.
    virtual QString emptyQueryText() const;
    // The file name an export offers, without folder or extension (the program's name unless
    // the window says better).
    virtual QString exportName();
    // The name the window shows beside a code of the main dataset (an account's name); empty
    // when the field has none.
    virtual QString codeName(const QString &field, const QVariant &value)
    {
        Q_UNUSED(field);
        Q_UNUSED(value);
        return QString();
    }
    // A passing word on the status line (what an export wrote), until the record changes.
    void setNotice(const QString &text);
    virtual QString summaryAggregates() const { return QString(); }
    virtual QString summaryFromServer(const QVector<QVariant> &values)
    {
        Q_UNUSED(values);
        return QString();
    }
    virtual QString summaryChange(vxl::TDataSet *ds, const QVector<QVariant> &before,
                                  const QVector<QVariant> &after)
    {
        Q_UNUSED(before);
        Q_UNUSED(after);
        return summaryText(ds);
    }
    void updateTotals();
    // Makes `changes` in the main dataset (nothing may be pending) and applies them as the
    // operation; what fails is shown and taken back. Returns whether they went through.
    bool applyAsOperation(const vxl::TApplyOperation &operation,
                          const std::function<void(vxl::TDataSet *)> &changes);
    // Reads every row of the main dataset still on the server, showing how far it has got; for
    // whatever needs them all (export, listings).
    void FetchAllRows();
    // The rows of the main dataset's statement, read or not: the server's count while rows
    // still wait there.
    int rowTotal() const;

private:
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
    ConflictAsker *m_conflictAsker = nullptr;
    vxl::TApplyOperation m_operation;
    UndoHistory m_undo;
    // A restoration of the trail row `entry`, as one operation; detail takes its time and user.
    bool restoreFromTrail(
        const TVHistoria::Entry &entry, const QString &detail,
        const std::function<void(vxl::TDataSet *, const UndoHistory::Values &)> &restore);
    void openHistory();
    bool m_loadingCompanies = false;
    bool m_applying = false;
    bool m_closing = false;
    vxl::TDataSet *m_bound = nullptr;
    // The main dataset's hook that checks the required fields before each post.
    QPointer<vxl::TDataSet> m_requiredHooked;
    int m_requiredHook = 0;
    bool m_checkingRequired = false;
    QString m_totals;
    int m_serverRows = -1; // counted by the server, kept by posts and deletes; -1: not counted
    // The server's count and summary being computed; changes meanwhile make them stale, and
    // they are asked again once nothing is pending.
    void requestServerTotals(bool forRead = false);
    void serverTotalsArrived();
    // The count and summary asked for as the rows are about to be read, so that they come with
    // the first page instead of after it; taken by the totals of that read, for its statement.
    void startEarlyTotals();
    QString totalsSelectList() const;
    QString totalsKey() const;
    QFuture<vxl::TDataPacket> m_early;
    QString m_earlyFor;
    bool m_totalsScheduled = false; // asked once the window, about to show, has painted
    bool m_totalsDeferred = false;
    QFutureWatcher<vxl::TDataPacket> *m_totalsWatch = nullptr;
    int m_changesWhileCounting = 0;
    bool m_totalsStale = false;
};
