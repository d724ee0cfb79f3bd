#pragma once
// The record navigator: first, prior, next, last, insert, delete, edit, post, cancel, refresh.

#include "VorlixCtlExport.h"
#include "platform/db/DataSource.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class VORLIXCTL_EXPORT TVNavegador : public QWidget
{
    Q_OBJECT
public:
    enum Button {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh
    };
    explicit TVNavegador(QWidget *parent = nullptr, const QString &name = QString());
    void setDataSource(vxl::TDataSource *source);
    QToolButton *button(Button b) const { return m_buttons[b]; }
    void setHints(const QStringList &hints);
    void click(Button b);

    // Asked before a button acts; returning false cancels it (the delete confirmation).
    std::function<bool(Button)> BeforeAction;

private:
    void updateButtons();
    QPointer<vxl::TDataSource> m_source;
    QToolButton *m_buttons[10];
};
