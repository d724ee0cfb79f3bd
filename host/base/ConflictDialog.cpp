/*
 * Lays out one ConflictCase as a dialog: the headline, a table of the differing fields, a hint
 * when both changes can be merged, and a button for each choice that ConflictResolver::choices()
 * returns. The constructor does all of this and does not keep the case; once the dialog has
 * closed, choice() gives the answer.
 */
#include "ConflictDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ConflictDialog::ConflictDialog(const ConflictCase &conflict, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConflictDialog"));
    setWindowTitle(QStringLiteral("Conflicto con otro usuario"));
    auto *layout = new QVBoxLayout(this);
    auto *headline = new QLabel(conflict.headline(), this);
    headline->setObjectName(QStringLiteral("lblConflicto"));
    headline->setWordWrap(true);
    layout->addWidget(headline);

    m_fields = new QTableWidget(int(conflict.fields.size()), 4, this);
    m_fields->setObjectName(QStringLiteral("grdConflicto"));
    m_fields->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Cuando lo leí"),
                                         QStringLiteral("Mi cambio"),
                                         QStringLiteral("En el servidor ahora")});
    m_fields->verticalHeader()->hide();
    m_fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fields->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_fields->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < conflict.fields.size(); ++r) {
        const ConflictField &f = conflict.fields.at(r);
        // Same order as the column headings; the test for bold below relies on 2 being my value
        // and 3 the server's.
        const QStringList cells{f.label, f.read, f.mine, f.server};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // What changed since the read stands out, on either side.
            if ((c == 2 && f.mineChanged) || (c == 3 && f.theirsChanged)) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            m_fields->setItem(r, c, item);
        }
    }
    layout->addWidget(m_fields);
    if (conflict.canMerge) {
        auto *hint = new QLabel(QStringLiteral("Los dos cambios tocan campos distintos: pueden "
                                               "combinarse sin perder ninguno."),
                                this);
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }

    auto *buttons = new QDialogButtonBox(this);
    bool first = true;
    for (ConflictChoice choice : ConflictResolver::choices(conflict)) {
        QPushButton *b = buttons->addButton(ConflictResolver::choiceText(choice, conflict),
                                            QDialogButtonBox::ActionRole);
        b->setObjectName(QStringLiteral("btnConflicto%1").arg(int(choice)));
        // The first button answers Enter, so the order of choices() decides the default: merging,
        // when it is offered.
        if (first) b->setDefault(true);
        first = false;
        // Buttons with ActionRole do not close the dialog themselves, hence accept() here. Leaving
        // it another way, such as Escape, keeps m_choice at Edit, which settles nothing and leaves
        // the changes pending.
        connect(b, &QPushButton::clicked, this, [this, choice] {
            m_choice = choice;
            accept();
        });
    }
    layout->addWidget(buttons);
    resize(720, 360);
}
