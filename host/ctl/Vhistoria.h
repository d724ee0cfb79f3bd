#pragma once
// The history of a window's records as the server's trail keeps it: who changed the current
// record and when, each field from its old value to its new one, back to its insert; and the
// records deleted from the table, found by any of their values.

#include "VorlixCtlExport.h"
#include "platform/db/DataSet.h"
#include "platform/remote/SDCOMConnection.h"

#include <QDialog>
#include <QJsonObject>

class QLineEdit;
class QDialogButtonBox;
class QPushButton;
class QTreeWidget;

class VORLIXCTL_EXPORT TVHistoria : public QDialog
{
    Q_OBJECT
public:
    // One row of the trail, as the server answers it.
    struct Entry {
        qlonglong id = 0;  // the trail row (ide_audi)
        QString kind;      // "A", "M", "B"
        QString when;      // the server's time, as the dataset shows dates
        QString operation; // "Adición", "Modificación", "Borrado"
        QString user;
        QJsonObject before, after;
        bool restored = false; // a deletion a restoration put back already
    };
    // A field's change, by its label: old -> new, as the field shows its values.
    struct Change {
        QString field, before, after;
    };
    static Entry entryOf(const QVariantList &row);
    // The value the trail holds for field, as the field holds values (a date as a date).
    static QVariant valueOf(const vxl::TField *field, const QJsonValue &json);
    // The fields whose value differs between before and after (every field of an insert or a
    // deletion), in the dataset's field order; the stamps, which every change moves, left out.
    static QVector<Change> changesOf(const Entry &entry, const vxl::TDataSet *ds);

    // The trail of the current record of ds (its table's, company's), newest first, as the
    // server answers it: the rows entryOf reads.
    static QVariantList historyRows(vxl::SDCOMConnection *server, vxl::TDataSet *ds, int company);

    // The dialog for the current record of ds, whose table is the dataset's main table.
    TVHistoria(QWidget *parent, vxl::SDCOMConnection *server, vxl::TDataSet *ds, int company);

    QTreeWidget *history() const { return m_history; }
    QTreeWidget *deleted() const { return m_deleted; }
    QLineEdit *search() const { return m_search; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *undeleteButton() const { return m_undelete; }
    // The trail read again (after a restoration).
    void reload();
    // For an administrator of the server: checks the company's trail chain; null for others.
    QPushButton *verifyButton() const { return m_verify; }
    // What the check says, one line a company, and whether the chain is intact.
    QString verifyChain(bool *intact = nullptr);

signals:
    // The user asks to put back the values the record had before the change `entry` (a
    // modification), or to insert again the record `entry` deleted. The window decides.
    void restoreRequested(const TVHistoria::Entry &entry);
    void undeleteRequested(const TVHistoria::Entry &entry);

private:
    void addVerifyButton(QDialogButtonBox *buttons);
    void loadHistory();
    void loadDeleted();
    void filterDeleted(const QString &text);

    vxl::SDCOMConnection *m_server;
    vxl::TDataSet *m_ds;
    QString m_table;
    int m_company;
    QTreeWidget *m_history;
    QTreeWidget *m_deleted;
    QLineEdit *m_search;
    bool m_deletedLoaded = false;
    QVector<Entry> m_historyEntries, m_deletedEntries; // by the items' index (Qt::UserRole)
    QPushButton *m_restore = nullptr, *m_undelete = nullptr;
    const Entry *selected(QTreeWidget *tree, const QVector<Entry> &entries) const;
    QPushButton *m_verify = nullptr;
};
