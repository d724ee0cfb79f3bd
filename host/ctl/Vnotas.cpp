/*
 * Shows and edits one free text per record in a small dialog, and keeps it in a client dataset
 * over gn_notas. A click runs open(), which fills the editor from loadNote() and, on Save, passes
 * the text to saveNote(). Both address the row by form, company and the value key() reads from the
 * current record, so the setters, the company callback and the server must be in place before the
 * first click. The private dataset m_notes is shared by loading and saving, and holds the row of
 * the latest query.
 */
#include "Vnotas.h"

#include "IconCache.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TVNotas::TVNotas(QWidget *parent, const QString &name)
    : QToolButton(parent), m_notes(new SClientDataSet(this, QStringLiteral("CdsNotas")))
{
    setObjectName(name);
    setText(QStringLiteral("Notas"));
    // A note: a page with lines of writing and a folded corner.
    setIcon(IconCache::drawn(QStringLiteral("notes"), [](QPainter &p) {
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
        p.setBrush(QColor(0xFF, 0xF6, 0xC8));
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
        p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
        // Four lines of writing, at 7.5, 9.5, 11.5 and 13.5; the page ends at 14.5, so a larger
        // limit would draw over its edge.
        for (qreal y = 7.5; y < 14; y += 2)
            p.drawLine(QPointF(5, y), QPointF(11, y));
    }));
    setAutoRaise(true);
    m_notes->setProviderName(QStringLiteral("DtsPNotas"));
    m_notes->setSMainTable(QStringLiteral("gn_notas"));
    // Form, company and key value together identify a note. The text and the two stamps below are
    // flagged for writing only, so they take no part in finding the row.
    const int key = vxl::pfInUpdate | vxl::pfInWhere | vxl::pfInKey;
    m_notes->addField(QStringLiteral("nom_form"), vxl::TFieldType::ftString, 40)
        ->setProviderFlags(key);
    m_notes->addField(QStringLiteral("cod_empr"), vxl::TFieldType::ftSmallint)
        ->setProviderFlags(key);
    m_notes->addField(QStringLiteral("val_llav"), vxl::TFieldType::ftString, 200)
        ->setProviderFlags(key);
    m_notes->addField(QStringLiteral("tex_nota"), vxl::TFieldType::ftString)
        ->setProviderFlags(vxl::pfInUpdate);
    m_notes->addField(QStringLiteral("act_usua"), vxl::TFieldType::ftString, 8)
        ->setProviderFlags(vxl::pfInUpdate);
    m_notes->addField(QStringLiteral("act_hora"), vxl::TFieldType::ftDateTime)
        ->setProviderFlags(vxl::pfInUpdate);
    m_notes->Params().CreateParam(vxl::TFieldType::ftString, QStringLiteral("NOM_FORM"),
                                  vxl::TParamType::ptInput);
    m_notes->Params().CreateParam(vxl::TFieldType::ftSmallint, QStringLiteral("COD_EMPR"),
                                  vxl::TParamType::ptInput);
    m_notes->Params().CreateParam(vxl::TFieldType::ftString, QStringLiteral("VAL_LLAV"),
                                  vxl::TParamType::ptInput);
    // Qt does not support exceptions leaving a slot, so whatever open() throws, a failed save
    // included, is reported here.
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            open();
        } catch (...) {
            vxl::handleControlError();
        }
    });
}

// Empty stands for every case without a usable record: no dataset, a closed or empty one, an
// unknown field, or a blank value. The dataset is held by a QPointer, so one already destroyed
// reads as null here.
QString TVNotas::key() const
{
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty()) return QString();
    vxl::TField *f = m_dataSet->FindField(m_campo);
    return f ? f->AsString() : QString();
}

QString TVNotas::loadNote()
{
    // Closed first so that Open() runs the query with the parameters set below and not with those
    // of the record visited before. The dataset stays open afterwards, which saveNote() relies on.
    m_notes->Close();
    m_notes->ParamByName(QStringLiteral("NOM_FORM")).setAsString(m_forma);
    m_notes->ParamByName(QStringLiteral("COD_EMPR")).setAsSmallInt(company());
    m_notes->ParamByName(QStringLiteral("VAL_LLAV")).setAsString(key());
    m_notes->Open();
    return m_notes->IsEmpty() ? QString()
                              : m_notes->FieldByName(QStringLiteral("tex_nota"))->AsString();
}

void TVNotas::saveNote(const QString &text)
{
    const QString k = key();
    if (k.isEmpty()) return;
    // Called for its effect on m_notes, not for the text: the fresh query tells whether the row
    // exists now, and so whether to insert or to edit.
    loadNote();
    if (m_notes->IsEmpty()) {
        m_notes->Append();
        m_notes->FieldByName(QStringLiteral("nom_form"))->setAsString(m_forma);
        m_notes->FieldByName(QStringLiteral("cod_empr"))->setAsInteger(company());
        m_notes->FieldByName(QStringLiteral("val_llav"))->setAsString(k);
    } else {
        m_notes->Edit();
    }
    // A text the user emptied is stored as an empty note; the row is not deleted.
    m_notes->FieldByName(QStringLiteral("tex_nota"))->setValue(text);
    // The field is 8 characters wide, so a longer name is cut: "administrador" is stored as
    // "administ".
    m_notes->FieldByName(QStringLiteral("act_usua"))->setAsString(m_usuario.left(8));
    m_notes->FieldByName(QStringLiteral("act_hora"))->setAsDateTime(QDateTime::currentDateTime());
    m_notes->Post();
    try {
        m_notes->ApplyUpdates(0);
    } catch (...) {
        // Drops the refused change so that it does not stay pending in m_notes, then lets the
        // caller see the error.
        m_notes->CancelUpdates();
        throw;
    }
}

void TVNotas::open()
{
    const QString k = key();
    if (k.isEmpty()) return;
    // The dialog lives on the stack and owns the editor, so the text must be read before this
    // method returns. Cancel or closing the window leaves the stored note as it was.
    QDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("%1 - Notas").arg(m_titulo));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Registro: %1").arg(k), &dialog));
    auto *edit = new QPlainTextEdit(&dialog);
    edit->setPlainText(loadNote());
    layout->addWidget(edit);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted) saveNote(edit->toPlainText());
}
