#pragma once
// The code/name combo box: each entry shows a name (Items) and stands for a code (Codigos); the
// program reads the code of the chosen entry. OnClick runs when the user chooses an entry, by
// mouse or keyboard, never when the program selects one.

#include "VorlixCtlExport.h"

#include <QComboBox>
#include <functional>

class VORLIXCTL_EXPORT TVsCmbCodigo : public QComboBox
{
    Q_OBJECT
public:
    explicit TVsCmbCodigo(QWidget *parent = nullptr, const QString &name = QString());

    void Clear();
    void Add(const QString &codigo, const QString &item);
    QStringList Codigos() const;
    QStringList Items() const;
    // The code of the selected entry; empty when none is.
    QString Codigo() const;
    int ItemIndex() const { return currentIndex(); }
    void setItemIndex(int index) { setCurrentIndex(index); }
    void setDropDownCount(int rows) { setMaxVisibleItems(rows); }

    std::function<void(QObject *)> OnClick;
};
