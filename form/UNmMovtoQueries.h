#pragma once
// Saved queries in the movement window: the query by example kept under a name in the database
// (the user's own, or shared with the company by an administrator), listed in Registro ›
// Consultas guardadas and in the query window, and run again in one step.

#include "host/ctl/Vdbqbe.h"

#include <QObject>

class QMenu;
class TFrmNmMovto;

class TSavedQueries : public QObject
{
    Q_OBJECT
public:
    struct Entry {
        qlonglong id = 0;
        QString name;
        bool shared = false;
        QString conditions;
        QString shown() const;
    };
    explicit TSavedQueries(TFrmNmMovto *form);

    // The shared queries of the window's company, then the user's own.
    QVector<Entry> list() const;
    // Keeps the window's current conditions under name; shared needs an administrator.
    qlonglong save(const QString &name, bool shared);
    // Runs the saved query as the window's query by example.
    void run(const Entry &entry);
    bool remove(qlonglong id);
    bool administrator() const;
    QMenu *menu() const { return m_menu; }

private:
    void fillMenu();
    void askAndSave(bool shared);
    void askAndRemove();
    TFrmNmMovto *m_form;
    QMenu *m_menu;
};
