// The movement window at its own size and at a large one: nothing cut, titles whole, the grid
// taking the room, and the keyboard never leaving the focus out of sight.
#include "tests/form/WindowFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

namespace
{

// Lays the real form out at chosen sizes, once per database engine, and measures its widgets
// against the space they get. The tests resize first and measure afterwards, because every check
// reads the live geometry. The clipping check walks the widget tree and returns one line of text
// per fault, so comparing it with an empty list both fails the test and names the culprits. It
// relies on two helpers, one giving the text a widget draws and one the width that text needs. The
// last test shrinks the form instead and follows the focus from control to control with Enter.
class WindowLayout : public Window
{
protected:
    // The controls that do not show whole: a part outside one of their parents, or a caption
    // wider than the control that shows it.
    QStringList clipped() const
    {
        QStringList out;
        for (QWidget *w : form->findChildren<QWidget *>()) {
            // Asking about visibility relative to the form leaves out what is hidden inside it,
            // whether or not the form itself is on screen. Popups such as menus are children too,
            // but as windows of their own they are not laid out inside their parent.
            if (!w->isVisibleTo(form) || w->isWindow()) continue;
            const QString name = w->objectName().isEmpty()
                                     ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
            // Every ancestor up to the form is tried, because a control can fit its direct parent
            // while that parent is itself cut further up. The content of a scroll area counts as
            // well: if it is larger than its viewport it is reported, so an empty result also
            // means that nothing needs scrolling.
            for (QWidget *p = w->parentWidget(); p && p != form->parentWidget();
                 p = p->parentWidget()) {
                // The position is taken in the ancestor's own coordinates. A control at x 700 and
                // 120 wide covers up to 819, which falls outside a parent 815 wide, whose last
                // column is 814.
                const QRect inParent(w->mapTo(p, QPoint(0, 0)), w->size());
                if (!p->rect().contains(inParent)) {
                    out << QStringLiteral("%1 [%2,%3 %4x%5] outside %6 [%7x%8]")
                               .arg(name)
                               .arg(inParent.x())
                               .arg(inParent.y())
                               .arg(inParent.width())
                               .arg(inParent.height())
                               .arg(p->objectName())
                               .arg(p->width())
                               .arg(p->height());
                    // The nearest ancestor that cuts the control is enough; going on would list
                    // the same fault again for the outer ones.
                    break;
                }
                if (p == form) break;
            }
            const QString text = captionOf(w);
            if (!text.isEmpty() && neededWidth(w, text) > w->width())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4")
                           .arg(name, text)
                           .arg(neededWidth(w, text))
                           .arg(w->width());
        }
        // Codes, dates and amounts show every digit.
        for (QLineEdit *e :
             {form->DBEdtfec_proc, form->DBEdtcod_cuen, form->DBEdtcod_ccos, form->DBEdtcod_conc,
              form->DBEdtcod_niv1, form->DBEdtcod_unes, form->DBEdtnit_terc, form->DBEdtval_tran})
            if (neededWidth(e, e->text()) > e->width())
                out << QStringLiteral("%1: \"%2\" needs %3, has %4")
                           .arg(e->objectName(), e->text())
                           .arg(neededWidth(e, e->text()))
                           .arg(e->width());
        const QHeaderView *header = form->DBGFrm->horizontalHeader();
        // The style leaves this margin on both sides of a title, hence twice. A title of 60 pixels
        // with a margin of 4 needs 68.
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
        for (int c = 0; c < header->count(); ++c) {
            const QString title = form->DBGFrm->model()->headerData(c, Qt::Horizontal).toString();
            const int needed = header->fontMetrics().horizontalAdvance(title) + margin;
            if (needed > header->sectionSize(c))
                out << QStringLiteral("column \"%1\" needs %2, has %3")
                           .arg(title)
                           .arg(needed)
                           .arg(header->sectionSize(c));
        }
        return out;
    }
    static QString captionOf(QWidget *w)
    {
        // The ampersand marks the shortcut letter and is not drawn, so "&Nit" has to be measured
        // as "Nit". The text is a copy, and the label keeps its own.
        if (auto *l = qobject_cast<QLabel *>(w)) return l->text().remove(u'&');
        if (auto *g = qobject_cast<QGroupBox *>(w)) return g->title();
        // A tool button gives an empty caption, which the caller takes as nothing to measure.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            return w->inherits("QToolButton") ? QString() : b->text().remove(u'&');
        // Only the entry now chosen is measured, not the longest of the list, so the result
        // depends on the current record and company.
        if (auto *c = qobject_cast<QComboBox *>(w)) return c->currentText();
        // Line edits end here with no caption, since long names may be cut in them; the ones that
        // must show whole are listed by name in clipped().
        return QString();
    }
    static int neededWidth(QWidget *w, const QString &text)
    {
        const int advance = w->fontMetrics().horizontalAdvance(text);
        // The label's frame is the difference between its width and its contents, and its margin
        // counts on both sides. With a text of 60, a width of 100, contents of 98 and a margin of
        // 3, it needs 60 + 2 + 6 = 68.
        if (auto *l = qobject_cast<QLabel *>(w))
            return advance + l->width() - l->contentsRect().width() + 2 * l->margin();
        if (qobject_cast<QGroupBox *>(w)) return advance + 2 * 8;
        // The button's own hint already covers its text, icon and padding, so the text passed in
        // is not used.
        if (qobject_cast<QAbstractButton *>(w)) return w->sizeHint().width();
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            // The style is asked how wide a box must be to hold this text, which adds the frame
            // and the arrow. The option carries the box's font and state, on which the answer may
            // depend.
            QStyleOptionComboBox option;
            option.initFrom(c);
            return c->style()
                ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(advance, c->height()), c)
                .width();
        }
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            QStyleOptionFrame option;
            option.initFrom(e);
            // initFrom fills only what is common to all widgets; the frame width has to be set by
            // hand or the style would reckon without it.
            option.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e);
            return e->style()
                ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(advance + 4, e->height()), e)
                .width();
        }
        // Other widgets need nothing: zero is never more than a width, so they are never reported
        // as too narrow.
        return 0;
    }
    void showAt(const QSize &size)
    {
        form->resize(size);
        // Handling a resize can post further layout requests, so several rounds run before
        // anything is measured.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // Pictures are saved only when the variable names a directory. The size and the engine are
        // part of the file name, so runs do not overwrite each other.
        const QString dir = qEnvironmentVariable("VORLIX_SCREENSHOTS");
        if (!dir.isEmpty())
            form->grab().save(QDir(dir).filePath(QStringLiteral("window-%1x%2-%3.png")
                                                     .arg(size.width())
                                                     .arg(size.height())
                                                     .arg(QString::fromStdString(GetParam()))));
    }
};

TEST_P(WindowLayout, EveryControlAndTitleIsWholeAndTheGridTakesTheRoom)
{
    // The record with the widest level code of the demo, so its edit shows all four digits.
    ASSERT_TRUE(m->QryNmMovto->Locate("cod_niv1", 2011));
    // The menu bar's height changes with font and style, so it is added to the fixed 470: a bar of
    // 22 gives a height of 492.
    const QSize design(815, 470 + form->MMnFrm->sizeHint().height());
    showAt(design);
    // A window does not shrink below its minimum size, so this fails if the contents have come to
    // need more than the designed size.
    EXPECT_EQ(form->size(), design);
    EXPECT_EQ(clipped(), QStringList());
    EXPECT_EQ(form->DBEdtcod_niv1->text(), QStringLiteral("2011"));
    // A name longer than its edit shows its beginning.
    for (QLineEdit *e : form->findChildren<QLineEdit *>())
        if (e->isVisibleTo(form) && e->isReadOnly() && !e->text().isEmpty()) {
            // An edit scrolls to keep its cursor in view; with the cursor at the end, a long name
            // would show its tail.
            EXPECT_EQ(e->cursorPosition(), 0) << e->objectName().toStdString();
        }
    const int detail = form->ScBFrm->height();
    const int grid = form->DBGFrm->height();
    // The integer division counts whole rows only: 140 pixels at 22 a row are 6.
    EXPECT_GE(form->DBGFrm->viewport()->height() /
                  form->DBGFrm->verticalHeader()->defaultSectionSize(),
              6)
        << "rows the grid shows at the window's own size";

    showAt(QSize(1280, 900));
    EXPECT_EQ(clipped(), QStringList());
    EXPECT_EQ(form->ScBFrm->height(), detail);
    // The detail box keeps its height, so the grid must gain the whole difference. From a design
    // height of 492 that is 408 pixels.
    EXPECT_EQ(form->DBGFrm->height(), grid + 900 - design.height());

    // Company names are whole too, the longest among them, and the line of the conditions.
    chooseCompany(3);
    form->VSDBQbeFrm->addCondition("tip_apli", "=", "N");
    form->VSDBQbeFrm->Ejecutar();
    // Back to the small size, where the longer company name and the line of conditions leave the
    // least room.
    showAt(design);
    EXPECT_TRUE(form->lblCondicion->isVisible());
    EXPECT_EQ(clipped(), QStringList());
}

// Maximised, the room goes where texts are cut: the grid's names and detail take the width
// (no sideways scrolling while the columns fit), nature and type read as words, a movement
// without a nature is marked; the name fields stop at their longest text, the detail shows its
// longest whole.
TEST_P(WindowLayout, AWideWindowGivesItsRoomToWhatIsCut)
{
    const QSize design(815, 470 + form->MMnFrm->sizeHint().height());
    showAt(design);
    const int detailAtDesign = form->DBEdtdes_deta->width();
    // At the designed size the names of the first movement show whole beside their help buttons.
    for (QLineEdit *name : {static_cast<QLineEdit *>(form->DBEDtfNmbCuentas),
                            static_cast<QLineEdit *>(form->DBEDtfNmbCcos)}) {
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()) + 8, name->width())
            << name->text().toStdString();
    }
    showAt(QSize(2400, 1000));
    EXPECT_EQ(clipped(), QStringList());
    TVorlixDBgrid *grid = form->DBGFrm;
    const QAbstractItemModel *rows = grid->model();
    int used = 0;
    for (int c = 0; c < rows->columnCount(); ++c)
        used += grid->columnWidth(c);
    EXPECT_LE(used, grid->viewport()->width());
    // The columns may fall short of the viewport by at most two scroll bar widths: with 2000
    // pixels and bars of 16, they must add up to between 1968 and 2000.
    EXPECT_GE(used, grid->viewport()->width() -
                        2 * grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    const int names = grid->columns().indexOf("DtfNmbCuentas");
    for (int r = 0; r < rows->rowCount() && r < 40; ++r) {
        const QString name = rows->index(r, names).data().toString();
        EXPECT_LE(grid->fontMetrics().horizontalAdvance(name) + 8, grid->columnWidth(names))
            << name.toStdString();
    }

    // Gives the word for a cell, starting from the model's text and letting the grid replace it.
    // An asterisk stands for the mark, so one comparison checks both word and mark.
    const auto shown = [&](int row, const char *field) {
        QString text = rows->index(row, grid->columns().indexOf(field)).data().toString();
        bool marked = false;
        grid->wordFor(rows->index(row, grid->columns().indexOf(field)), text, marked);
        return text + (marked ? "*" : "");
    };
    ASSERT_TRUE(m->QryNmMovto->Locate("nat_tran", "D"));
    EXPECT_EQ(shown(m->QryNmMovto->currentRow(), "nat_tran"), QStringLiteral("Débito"));
    ASSERT_TRUE(m->QryNmMovto->Locate("nat_tran", "C"));
    EXPECT_EQ(shown(m->QryNmMovto->currentRow(), "nat_tran"), QStringLiteral("Crédito"));
    ASSERT_TRUE(m->QryNmMovto->Locate("tip_apli", "N"));
    EXPECT_EQ(shown(m->QryNmMovto->currentRow(), "tip_apli"), QStringLiteral("Nómina"));
    // The nature is emptied on the record found by its type "N", which stays current, so the check
    // of the copied code below reads that same row.
    m->QryNmMovto->Edit();
    m->QryNmMovtonat_tran->Clear();
    m->QryNmMovto->Post();
    EXPECT_EQ(shown(m->QryNmMovto->currentRow(), "nat_tran"), QStringLiteral("Sin naturaleza*"));
    // What is copied keeps the codes, so that it pastes back.
    EXPECT_EQ(rows->index(m->QryNmMovto->currentRow(), grid->columns().indexOf("tip_apli"))
                  .data()
                  .toString(),
              QStringLiteral("N"));

    const int nameWidth = form->DBEDtfNmbCuentas->width();
    // Widths are counted in letters "n" so that the limits follow the font: the name field stops
    // at about 60 of them, and the detail must hold at least 40.
    EXPECT_LE(nameWidth, form->fontMetrics().horizontalAdvance(QString(60, u'n')) + 40);
    EXPECT_GE(form->DBEdtdes_deta->width(), detailAtDesign);
    EXPECT_GE(form->DBEdtdes_deta->width(),
              form->DBEdtdes_deta->fontMetrics().horizontalAdvance(QString(40, u'n')));
}

TEST_P(WindowLayout, EnterBringsTheNextControlIntoView)
{
    // Short enough that the detail box scrolls.
    form->resize(815, 300);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QScrollArea *box = form->ScBFrm;
    // Without this the test would prove nothing: if the whole content fitted, every control would
    // be in sight with no scrolling.
    ASSERT_LT(box->viewport()->height(), form->ScBFrmContent->height());
    m->QryNmMovto->Edit();
    focus(form->DBEdtfec_proc);
    QStringList reached;
    // The limit of 20 keys ends the walk if the focus goes round in circles; the check after the
    // loop then fails and lists the controls reached.
    for (int i = 0; i < 20 && QApplication::focusWidget() != form->DBEdtval_tran; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QWidget *w = QApplication::focusWidget();
        ASSERT_TRUE(w && form->ScBFrmContent->isAncestorOf(w));
        reached << w->objectName();
        // Seen from the viewport, the position already includes the scrolling: a control scrolled
        // past the top has a negative y.
        const QRect shown(w->mapTo(box->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(box->viewport()->rect().contains(shown))
            << w->objectName().toStdString() << " out of sight " << shown.y() << " "
            << shown.height() << " in " << box->viewport()->height() << " scroll "
            << box->verticalScrollBar()->value();
    }
    EXPECT_TRUE(reached.contains(QStringLiteral("DBEdtval_tran")))
        << reached.join(' ').toStdString();
    m->QryNmMovto->Cancel();
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowLayout, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
