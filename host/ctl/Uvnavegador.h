#pragma once
// The record navigator: first, prior, next, last, insert, delete, edit, post, cancel, refresh.
// Each button shows an action, which the window may also put in its menu and give shortcuts;
// the button's tip names the action and its keys.

#include "VorlixCtlExport.h"
#include "platform/db/DataSource.h"

#include <QAction>
#include <QKeySequence>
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
    QAction *action(Button b) const { return m_actions[b]; }
    // The tips of the buttons in order; an empty list gives each its own ("Insertar registro").
    void setHints(const QStringList &hints);
    void setShortcuts(Button b, const QList<QKeySequence> &keys);
    void click(Button b);

    // Asked before a button acts; returning false cancels it (the delete confirmation).
    std::function<bool(Button)> BeforeAction;

private:
    void updateButtons();
    void updateTip(int b);
    QPointer<vxl::TDataSource> m_source;
    QToolButton *m_buttons[10];
    QAction *m_actions[10];
    QStringList m_hints;
};
