#pragma once
// The record-notes button: shows and stores a free text note for the current record, kept on the
// server by window (Forma), company and the value of the key field (Campo).

#include "Usclientdataset.h"
#include "VorlixCtlExport.h"

#include <QPointer>
#include <QToolButton>
#include <functional>

class VORLIXCTL_EXPORT TVNotas : public QToolButton
{
    Q_OBJECT
public:
    explicit TVNotas(QWidget *parent = nullptr, const QString &name = QString());

    void setDataSet(vxl::TDataSet *dataSet) { m_dataSet = dataSet; }
    void setCampo(const QString &field) { m_campo = field; }
    void setTituloForma(const QString &title) { m_titulo = title; }
    void setForma(const QString &form) { m_forma = form; }
    void setServidor(vxl::TCustomRemoteServer *server) { m_notes->setRemoteServer(server); }
    void setUsuario(const QString &user) { m_usuario = user; }
    const QString &Usuario() const { return m_usuario; }
    std::function<int()> company = [] { return 0; };

    // The note of the current record (empty when there is none) and storing a new text.
    QString loadNote();
    void saveNote(const QString &text);

private:
    void open();
    QString key() const;
    QPointer<vxl::TDataSet> m_dataSet;
    QString m_campo, m_titulo, m_forma, m_usuario;
    SClientDataSet *m_notes;
};
