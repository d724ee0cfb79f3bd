#pragma once
// The conflict as a person sees it: who changed the row and when, the fields that differ in
// three columns (as read, my change, the server now), and one button per answer that
// ConflictResolver leaves open. It only shows and asks.

#include "ConflictResolver.h"

#include <QDialog>

class QTableWidget;

class VORLIXBASE_EXPORT ConflictDialog : public QDialog
{
    Q_OBJECT
public:
    ConflictDialog(const ConflictCase &conflict, QWidget *parent = nullptr);
    ConflictChoice choice() const { return m_choice; }
    QTableWidget *fields() const { return m_fields; }

private:
    ConflictChoice m_choice = ConflictChoice::Edit;
    QTableWidget *m_fields = nullptr;
};
