#pragma once
// TCaptura: the lookup capture dialog that shows a lookup button's query, lets the user search
// it and copies the chosen row back.

#include <QDialog>

class TCaptura : public QDialog
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *parent = nullptr);
    void DoCreate() {}
};

extern TCaptura *Captura;
