#pragma once
// The lookup unit: RunLookup hands a lookup button's statement to the one capture dialog
// (TCaptura), which shows its rows, searches them as the user types and copies the chosen row
// into the button's destination fields and result list.

#include "host/ctl/Uvnavegador.h"
#include "host/ctl/Uvorlixdbgrid.h"
#include "host/ctl/Vdbqbe.h"
#include "host/ctl/Vpfield.h"
#include "host/ctl/Vscmcod.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

class ModuleUnits;
class Session;

class TCaptura : public QDialog
{
    Q_OBJECT
public:
    // The session outlives the dialog: its values are what the lookup statements bind.
    explicit TCaptura(Session &session, QWidget *parent = nullptr);
    ~TCaptura() override;
    void DoCreate() {}
    Session &session() const { return m_session; }

    QLabel *Label3, *Label4, *Label5, *LblVersion;
    TVsCmbCodigo *CmbCampos;
    QLineEdit *edtBusqueda, *edtValor;
    QToolButton *SpeedButton1;
    TVorlixDBgrid *DBGrid1;
    TVNavegador *VNavegador1;
    QFrame *Panel2;
    QPushButton *BitBtnAceptar, *BitBtn2, *BitBtn3;
    TVSDBQbe *VSDBQbe1;
    vxl::TDataSource *Datos1;
    SClientDataSet *CdsTmp;

    vxl::TStringList FVariables, FValores, FDestino;
    QPointer<vxl::TDataSet> FDataSet;
    bool FBoAbrir = false;
    // A code the user had begun typing: the dialog opens on the first row that begins with it.
    QString FBusquedaInicial;

    void FormShow(QObject *sender);
    void CdsTmpAfterOpen(vxl::TDataSet *dataSet);
    void Datos1DataChange(QObject *sender, vxl::TField *field);
    void BitBtnAceptarClick(QObject *sender);
    void DBGrid1DblClick(QObject *sender);
    void CmbCamposClick(QObject *sender);
    void edtBusquedaKeyPress(QObject *sender, QChar &key);
    void edtBusquedaChange(QObject *sender);
    void SpeedButton1Click(QObject *sender);

    // Configuration messages go here instead of a box (tests, hosts without a screen).
    void setMessageSink(std::function<void(const QString &)> sink) { m_sink = std::move(sink); }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Session &m_session;
    void buildLayout();
    void showMessage(const QString &text, bool error = false);
    std::function<void(const QString &)> m_sink;
    bool m_restoring = false;
};

extern TCaptura *Captura;

// Shared by the launch and the dialog.
extern TVPField *CurrentLookupField;
extern vxl::TStringList *CurrentTitles;
extern bool AcceptedByDoubleClick;
extern QString SearchText;

// True when the user accepted a row; the destination fields are written by then. startText is
// the partial code of the field the lookup was opened from, if any.
bool RunLookup(TVPField *button, const QString &startText = QString());
bool PrepareAndShowLookup(vxl::TCustomRemoteServer *connection, vxl::TDataSet *destination,
                          const vxl::TStringList &sql, const vxl::TStringList &variables,
                          const vxl::TStringList &destino, vxl::TStringList &result,
                          vxl::TStringList &titulos, const QString &titulo);

namespace DLLUFORM
{
void finalization();
// The dialog's unit: made last, freed first.
void registerUnit(ModuleUnits &units);

// The statements of the window's lookup buttons. No value of the session is written into
// their text: they name it, and the dialog binds it from its session when the statement runs
// (any statement may name them):
//   :CODEMPR  the current company
//   :CODARBO, :IDEARBO, :NUMNIVE  the company's level tree (its imputation parameters)
// The codes of a table of the company, e.g. ("cod_cuen, nom_cuen", "nm_ctaco").
QStringList codeListSql(const QString &columns, const QString &table);
// The levels of the company's tree at its level depth, with their names.
QStringList levelSql();
} // namespace DLLUFORM
