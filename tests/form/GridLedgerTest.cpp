// The movement grid as a ledger, over the demo database on both engines: ordering by a column's
// title, copying rows for a spreadsheet, pasting rows from one, column widths that stay, and
// amounts typed with the session's separators.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "host/ctl/GridClipboard.h"
#include "platform/rtl/NumberText.h"
#include "tests/support/TestDb.h"
#include "tests/support/WindowSession.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTest>

using namespace vxl;

namespace
{

class Ledger : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        // Widths the user leaves go to a folder of this test.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Demo);
        session = startSession(db->params());
        Application()->setExceptionSink([this](const QString &m) { messages << m; });
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        Application()->setExceptionSink(nullptr);
    }
    void openWindow()
    {
        Application()->CreateForm(DtmNmMovto, session);
        Application()->CreateForm(FrmNmMovto, session);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        form = FrmNmMovto;
        grid = form->DBGFrm;
        q = DtmNmMovto->QryNmMovto;
        form->show();
        QApplication::setActiveWindow(form);
    }
    void closeWindow()
    {
        delete FrmNmMovto;
        delete DtmNmMovto;
        form = nullptr;
    }
    int column(const char *field) const
    {
        return grid->columns().indexOf(QString::fromLatin1(field));
    }
    void clickTitle(int c)
    {
        grid->scrollTo(grid->model()->index(0, c));
        QHeaderView *h = grid->horizontalHeader();
        QTest::mouseClick(
            h->viewport(), Qt::LeftButton, {},
            QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
    }
    // Every row as the grid shows it, one text a row.
    QStringList shownRows() const
    {
        QStringList rows;
        const QAbstractItemModel *m = grid->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            rows << cells.join(u'\t');
        }
        return rows;
    }
    // `rows` ordered by the column's text as the window's order compares it, equal keys kept
    // in their order.
    static QStringList ordered(QStringList rows, int c, Qt::SortOrder order)
    {
        QCollator collator{QLocale(QLocale::Spanish)};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(rows.begin(), rows.end(), [&](const QString &a, const QString &b) {
            const int k = collator.compare(a.split(u'\t').at(c), b.split(u'\t').at(c));
            return order == Qt::AscendingOrder ? k < 0 : k > 0;
        });
        return rows;
    }
    int movements(const QString &where)
    {
        return db->scalar("SELECT COUNT(*) FROM nm_movto WHERE " + where).toInt();
    }

    QTemporaryDir settingsDir;
    std::unique_ptr<testdb::TestDatabase> db;
    Session session;
    TFrmNmMovto *form = nullptr;
    TVorlixDBgrid *grid = nullptr;
    SClientDataSet *q = nullptr;
    QStringList messages;
};

TEST_P(Ledger, ATitleOrdersTheRowsUpThenDownThenBackToTheQuerysOrder)
{
    const int total = movements("cod_empr = 1");
    for (const char *field : {"cod_cuen", "DtfNmbCuentas"}) {
        SCOPED_TRACE(field);
        // Rows still on the server.
        q->FetchOnDemand = false;
        q->Refresh();
        ASSERT_FALSE(q->AllRowsFetched());
        const int c = column(field);
        ASSERT_GE(c, 0);

        // A column of the table is ordered by the server, a packet at a time; a looked-up name
        // here, every row read first.
        const bool byServer = QByteArray(field) == "cod_cuen";
        clickTitle(c);
        EXPECT_EQ(q->ReadsOnlyWhatIsAsked(), byServer);
        EXPECT_EQ(q->AllRowsFetched(), !byServer);
        q->FetchAll();
        const QStringList up = shownRows();
        EXPECT_EQ(up.size(), total);
        EXPECT_TRUE(grid->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), c);
        EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickTitle(c);
        q->FetchAll();
        const QStringList down = shownRows();
        EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        clickTitle(c);
        q->FetchAll();
        const QStringList query = shownRows();
        EXPECT_FALSE(grid->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(q->clientOrderField(), nullptr);

        EXPECT_EQ(up, ordered(query, c, Qt::AscendingOrder));
        EXPECT_EQ(down, ordered(query, c, Qt::DescendingOrder));
        EXPECT_NE(up, query);
        // The query's order is the statement's, by date first.
        QList<QDate> dates;
        for (const QString &row : query)
            dates << QDate::fromString(row.split(u'\t').at(column("fec_proc")), "dd/MM/yyyy");
        EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(Ledger, CtrlCCopiesTheSelectedRowsWithTheirTitlesForASpreadsheet)
{
    grid->setFocus();
    grid->selectionModel()->clearSelection();
    // Rows 0 and 2 leave a gap, so copying the whole range between them would show up as an extra
    // line.
    for (const int row : {0, 2})
        grid->selectionModel()->select(grid->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    // One line of titles and two of rows; the split drops the empty piece after a final line
    // break.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0).toStdString(),
              "Fecha Proceso\tConcepto\tNombre Concepto\tCuenta Contable\tNombre Cuenta\t"
              "Centro de Costo\tNombre Centro Costo\tUnidad\tNombre Unidad\tNivel\tNombre Nivel\t"
              "Tipo Aplicación\tNit Tercero\tValor Transacción\tNaturaleza Trans.\tDetalle");
    const QStringList rows = shownRows();
    EXPECT_EQ(lines.at(1), rows.at(0));
    EXPECT_EQ(lines.at(2), rows.at(2));
    // The amount as the grid shows it, which reads back to the stored one.
    q->setRecNo(1);
    // Record numbers start at one, so record 1 is grid row 0, the first line under the titles.
    const QStringList cells = lines.at(1).split(u'\t');
    // Empty cells survive this split, so the count matches the sixteen titles even where a row has
    // blanks.
    EXPECT_EQ(cells.size(), 16);
    EXPECT_EQ(cells.at(column("DtfNmbCuentas")), q->FieldByName("DtfNmbCuentas")->AsString());
    EXPECT_EQ(readNumber(cells.at(column("val_tran")), q->FieldByName("val_tran")->DisplayFormat()),
              q->FieldByName("val_tran")->AsFloat());

    // What was copied pastes back, with its titles or without: every shown text reads again.
    const QString where = QStringLiteral("cod_empr = 1 AND cod_cuen = '%1' AND val_tran = %2")
                              .arg(q->FieldByName("cod_cuen")->AsString())
                              .arg(q->FieldByName("val_tran")->AsFloat(), 0, 'f', 2);
    // Counted before pasting because the copied row itself matches. The condition was also built
    // beforehand, from the current record, which pasting may move.
    const int copies = movements(where);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(grid->pasteRows(copied));
    // The text after the first line break is the same two rows without their titles.
    EXPECT_TRUE(grid->pasteRows(copied.mid(copied.indexOf(u'\n') + 1)));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Each paste adds two rows, but the condition describes just the first of them, so two pastes
    // raise the count by 2 and not by 4.
    EXPECT_EQ(movements(where), copies + 2);
}

TEST_P(Ledger, PastedRowsBecomeMovementsOnlyWhenEveryOnePasses)
{
    // Seven of the grid's sixteen titles: a paste may bring part of the columns.
    const QString titles =
        QStringLiteral("Fecha Proceso\tCuenta Contable\tNombre Cuenta\tNit "
                       "Tercero\tValor Transacción\tNaturaleza Trans.\tDetalle\n");
    // The amount has two thousands separators and a decimal comma, to be stored as 1500000.5. The
    // account's name is deliberately wrong, to be checked at the end.
    const QString first = QStringLiteral("15/02/2026\t510506\tlo que sea\t900123456\t"
                                         "1.500.000,50\tD\tPegada uno\n");
    // A currency sign before the amount and an empty name are accepted too; the amount is stored
    // as 3000.
    const QString last = QStringLiteral("17/02/2026\t510527\t\t900123456\t$ 3.000,00\tD\tPegada "
                                        "tres\n");
    const int before = movements("cod_empr = 1");
    int posts = 0;
    // The number of posted signals tells one joint application from three separate ones.
    QObject::connect(q, &TDataSet::posted, [&] { ++posts; });

    grid->setFocus();
    // The row with the unknown account sits between two good ones, so keeping either the rows
    // before the error or those after it would be noticed.
    QApplication::clipboard()->setText(
        titles + first + "16/02/2026\t999999\t\t900123456\t200,00\tC\tPegada dos\n" + last);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(messages.size(), 1);
    // Lines are counted with the titles: titles 1, first row 2, wrong row 3.
    EXPECT_EQ(messages.at(0).toStdString(),
              "No se pegó ninguna fila: 1 de 3 tiene errores; corríjala y vuelva a pegarlas "
              "todas.\n\nLínea 3: La Cuenta [999999] ... No Existe.");
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(q->RecordCount(), before);
    // No change is left pending in the dataset either, where a later post could have carried it to
    // the table.
    EXPECT_EQ(q->ChangeCount(), 0);
    EXPECT_EQ(movements("des_deta LIKE 'Pegada%'"), 0);

    // The sink appends, so the refusal's message has to go before checking that the second paste
    // reports nothing. That paste differs from the first in the middle row's account alone.
    messages.clear();
    QApplication::clipboard()->setText(
        titles + first + "16/02/2026\t510515\t\t900123456\t200,00\tC\tPegada dos\n" + last);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(posts, 1) << "the three rows are applied together, once";
    EXPECT_EQ(q->RecordCount(), before + 3);
    EXPECT_EQ(q->ChangeCount(), 0);
    // The pasted text has no company, user or state column, so these values are filled in by the
    // program.
    EXPECT_EQ(movements("des_deta LIKE 'Pegada%' AND cod_empr = 1 AND act_usua = 'ADMIN' AND "
                        "act_esta = 'A'"),
              3);
    EXPECT_EQ(movements("des_deta = 'Pegada uno' AND val_tran = 1500000.5 AND cod_cuen = '510506'"),
              1);
    EXPECT_EQ(movements("des_deta = 'Pegada tres' AND val_tran = 3000"), 1);
    ASSERT_TRUE(q->Locate("des_deta", "Pegada uno"));
    EXPECT_EQ(q->FieldByName("DtfNmbCuentas")->AsString(), QStringLiteral("Sueldos"))
        << "the name comes from the code, not from the pasted cell";
}

// Whether the grid shows the dataset's current record: its row current, selected and in view.
::testing::AssertionResult showsCurrentRow(TVorlixDBgrid *grid, TDataSet *ds)
{
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid() || grid->dataRow(current.row()) != ds->currentRow())
        return ::testing::AssertionFailure() << "grid row " << grid->dataRow(current.row())
                                             << ", dataset row " << ds->currentRow();
    if (!grid->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return ::testing::AssertionFailure() << "row " << current.row() << " not selected";
    const QRect cell = grid->visualRect(current);
    if (!grid->viewport()->rect().intersects(cell) || cell.top() < 0 ||
        cell.bottom() > grid->viewport()->height())
        return ::testing::AssertionFailure() << "row " << current.row() << " out of view";
    return ::testing::AssertionSuccess();
}

TEST_P(Ledger, AfterASaveOrAPasteTheGridShowsTheCurrentRow)
{
    q->FetchAll();
    grid->setFocus();
    // A movement far from the first screenful, saved from the detail panel.
    q->setCurrentRow(45);
    ASSERT_EQ(q->currentRow(), 45);
    grid->scrollToTop();
    q->Edit();
    q->FieldByName("des_deta")->setAsString(QStringLiteral("Revisado"));
    q->Post();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(showsCurrentRow(grid, q));

    // A new movement that sorts among the others.
    q->First();
    q->Insert();
    q->FieldByName("fec_proc")->setAsString(QStringLiteral("20/06/2026"));
    q->FieldByName("cod_cuen")->setAsString(QStringLiteral("510506"));
    q->FieldByName("nit_terc")->setAsString(QStringLiteral("900123456"));
    q->FieldByName("val_tran")->setAsString(QStringLiteral("10"));
    q->Post();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(q->FieldByName("fec_proc")->AsString(), QStringLiteral("20/06/2026"));
    EXPECT_TRUE(showsCurrentRow(grid, q));

    // A refused paste leaves the current row where it was; a paste that passes shows its rows.
    q->setCurrentRow(30);
    const QString titles = QStringLiteral("Fecha Proceso\tCuenta Contable\tNit Tercero\tValor "
                                          "Transacción\tNaturaleza Trans.\tDetalle\n");
    QApplication::clipboard()->setText(titles +
                                       "15/02/2026\t510506\t900123456\t1,00\tD\tPegada uno\n" +
                                       "16/02/2026\t999999\t900123456\t2,00\tC\tPegada dos\n");
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(messages.size(), 1);
    messages.clear();
    EXPECT_EQ(q->currentRow(), 30);
    EXPECT_TRUE(showsCurrentRow(grid, q));
    QApplication::clipboard()->setText(titles + "15/02/2026\t510506\t900123456\t1,00\tD\tPegada "
                                                "uno\n");
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(q->FieldByName("des_deta")->AsString(), QStringLiteral("Pegada uno"));
    EXPECT_TRUE(showsCurrentRow(grid, q));
}

// The grid shows the view a band of the rows (a Qt view keeps a record of every row it is
// shown): a band of 40 over the company's movements behaves as the whole list.
TEST_P(Ledger, AGridShownABandOfItsRowsScrollsAndMovesOverEveryRow)
{
    const int n = q->RecordCount();
    QApplication::processEvents();
    ASSERT_GT(n, 200);
    grid->setRowLimit(40);
    QApplication::processEvents();
    ASSERT_EQ(grid->model()->rowCount(), 40);
    const int amount = column("val_tran");
    const auto textOf = [&](int row) {
        return grid->dataModel()->index(row, amount).data().toString();
    };
    // The row at the top of the view and the one at its bottom, in the dataset's rows, and
    // whether they show the dataset's rows and numbers.
    const auto shownFrom = [&]() { return grid->dataRow(grid->rowAt(0)); };
    const auto shownTo = [&]() {
        return grid->dataRow(grid->rowAt(grid->viewport()->height() - 1));
    };
    const auto showsRows = [&]() -> ::testing::AssertionResult {
        for (const int y : {0, grid->viewport()->height() / 2, grid->viewport()->height() - 1}) {
            const int r = grid->rowAt(y);
            if (r < 0) return ::testing::AssertionFailure() << "no row at " << y;
            if (grid->model()->index(r, amount).data().toString() != textOf(grid->dataRow(r)) ||
                grid->model()->headerData(r, Qt::Vertical).toInt() != grid->dataRow(r) + 1)
                return ::testing::AssertionFailure() << "row " << grid->dataRow(r) << " differs";
        }
        return ::testing::AssertionSuccess();
    };
    QScrollBar *bar = grid->verticalScrollBar();
    const int page = shownTo() - shownFrom();
    EXPECT_GE(bar->maximum(), n - page - 1) << "the bar spans every row";
    EXPECT_LE(bar->maximum(), n - page);

    // The bar at the end shows the last rows; in the middle, the middle; the record stays.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(shownTo(), n - 1);
    EXPECT_TRUE(showsRows());
    bar->setValue(n / 2);
    QApplication::processEvents();
    EXPECT_EQ(shownFrom(), n / 2);
    EXPECT_TRUE(showsRows());
    EXPECT_EQ(q->currentRow(), 0);
    EXPECT_EQ(grid->model()->rowCount(), 40);

    // The keyboard moves from the record, wherever the view is, and takes the band with it.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(q->currentRow(), 1);
    EXPECT_TRUE(showsCurrentRow(grid, q));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(q->currentRow(), n - 1);
    EXPECT_TRUE(showsCurrentRow(grid, q));
    EXPECT_TRUE(showsRows());
    for (int i = 0; i < 6; ++i) {
        const int before = q->currentRow();
        QTest::keyClick(grid, Qt::Key_PageUp);
        EXPECT_EQ(q->currentRow(), before - page) << i;
        EXPECT_TRUE(showsCurrentRow(grid, q)) << i;
    }
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(q->currentRow(), 0);
    EXPECT_TRUE(showsCurrentRow(grid, q));
    for (int i = 0; i < 45; ++i)
        QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(q->currentRow(), 45);
    EXPECT_TRUE(showsCurrentRow(grid, q));

    // The dataset moved by code (Last, a record far away) shows in the grid; Ctrl+C copies the
    // record the grid is on.
    q->Last();
    QApplication::processEvents();
    EXPECT_TRUE(showsCurrentRow(grid, q));
    q->setCurrentRow(n / 3);
    QApplication::processEvents();
    EXPECT_TRUE(showsCurrentRow(grid, q));
    EXPECT_TRUE(showsRows());
    EXPECT_EQ(grid->selectedRowsText().split(u'\n').value(1).split(u'\t').value(amount),
              textOf(n / 3));
    EXPECT_EQ(grid->model()->rowCount(), 40);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(Ledger, OrderingByATitleKeepsTheViewsPlaceAndTheCurrentRecord)
{
    q->FetchAll();
    grid->setFocus();
    const int value = column("val_tran");
    q->setCurrentRow(20);
    grid->setCurrentIndex(grid->model()->index(20, value));
    QScrollBar *across = grid->horizontalScrollBar();
    across->setValue(across->maximum());
    const int left = across->value();
    ASSERT_GT(left, 0);
    const auto currentRecord = [this] {
        QVector<QVariant> values;
        for (const char *f : {"fec_proc", "cod_cuen", "val_tran", "des_deta"})
            values << q->FieldByName(QString::fromLatin1(f))->Value();
        return values;
    };
    const QVector<QVariant> record = currentRecord();
    QHeaderView *h = grid->horizontalHeader();
    const int nature = column("nat_tran");
    ASSERT_GE(h->sectionViewportPosition(nature), 0) << "the title is in view";
    for (int click = 0; click < 3; ++click) {
        SCOPED_TRACE(click);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(nature) + h->sectionSize(nature) / 2,
                                 h->height() / 2));
        EXPECT_EQ(across->value(), left);
        EXPECT_EQ(grid->currentIndex().column(), value);
        EXPECT_EQ(currentRecord(), record);
        EXPECT_TRUE(showsCurrentRow(grid, q));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_P(Ledger, ColumnWidthsOutliveARefreshAndTheSession)
{
    // The user drags the right edge of a title; the program sets another column itself.
    const int c = column("cod_cuen");
    grid->scrollTo(grid->model()->index(0, c));
    QHeaderView *h = grid->horizontalHeader();
    const int width = grid->columnWidth(c);
    // The last pixel inside the title is within the header's resize grip, so the drag widens this
    // column.
    const QPoint edge(h->sectionViewportPosition(c) + width - 1, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(h->viewport(), edge + QPoint(40, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, edge + QPoint(40, 0));
    ASSERT_EQ(grid->columnWidth(c), width + 40);
    const int detail = column("des_deta");
    const int programs = grid->columnWidth(detail);
    // A different amount from the drag's 40, so the two widths cannot be mistaken for each other.
    grid->setColumnWidth(detail, programs + 77);

    q->Refresh();
    EXPECT_EQ(grid->columnWidth(c), width + 40);
    EXPECT_EQ(grid->columnWidth(detail), programs + 77);
    // Reopening builds a new form and grid that read their widths from the same settings folder,
    // as a later session would. The columns are looked up again in the new grid.
    closeWindow();
    openWindow();
    EXPECT_EQ(grid->columnWidth(column("cod_cuen")), width + 40);
    EXPECT_EQ(grid->columnWidth(column("des_deta")), programs) << "only the user's widths stay";
    // Every title is whole at the grid's own widths.
    const QFontMetrics title(grid->horizontalHeader()->font());
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        EXPECT_GE(grid->columnWidth(i),
                  title.horizontalAdvance(grid->model()->headerData(i, Qt::Horizontal).toString()))
            << i;
}

TEST_P(Ledger, AStoredWidthWiderThanTheScreenIsClampedToIt)
{
    // The user widens a column; the settings file is then edited by hand.
    const int c = column("cod_cuen");
    grid->scrollTo(grid->model()->index(0, c));
    QHeaderView *h = grid->horizontalHeader();
    const QPoint edge(h->sectionViewportPosition(c) + grid->columnWidth(c) - 1, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(h->viewport(), edge + QPoint(30, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, edge + QPoint(30, 0));
    closeWindow();
    int stored = 0;
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vorlix"),
                           QStringLiteral("grids"));
        for (const QString &key : settings.allKeys())
            if (key.endsWith(QStringLiteral("/cod_cuen"))) {
                settings.setValue(key, 1000000);
                ++stored;
            }
    }
    ASSERT_EQ(stored, 1);
    openWindow();
    EXPECT_EQ(grid->columnWidth(column("cod_cuen")), grid->screen()->availableGeometry().width());
}

TEST_P(Ledger, AValueIsTypedWithTheSessionsSeparators)
{
    q->First();
    const double old = q->FieldByName("val_tran")->AsFloat();
    TDBEdit *value = form->DBEdtval_tran;
    value->setFocus();
    // Lets the edit finish taking the focus before its text is selected.
    QApplication::processEvents();
    value->selectAll();
    // The point separates thousands here, and a group of two digits is no thousand, so 2.50 could
    // mean 2,50 or a slip for 2.500. It is refused and the field keeps its value; 2.500 below is
    // read as 2500.
    QTest::keyClicks(value, "2.50");
    EXPECT_FALSE(value->commit());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith(
        QStringLiteral("'2.50' no es un valor claro para el campo 'Valor Transacción'")))
        << messages.at(0).toStdString();
    EXPECT_EQ(q->FieldByName("val_tran")->AsFloat(), old);
    // The refused text is still in the edit; selecting it makes the next keys replace it.
    value->selectAll();
    QTest::keyClicks(value, "2.500");
    EXPECT_TRUE(value->commit());
    EXPECT_EQ(q->FieldByName("val_tran")->AsFloat(), 2500.0);
    // The accepted amount is in the record being edited; cancelling drops it without a post.
    q->Cancel();
}

// The grid paints its cells itself, to shape each text once: every pixel is the one Qt's own
// item delegate paints, for texts that fit and texts cut short, amounts to the right, a detail
// of two lines, the selected rows and the focused cell, and a column too narrow for its amount.
TEST_P(Ledger, CellsLookAsQtPaintsThem)
{
    q->First();
    q->Edit();
    q->FieldByName("des_deta")
        ->setAsString(QStringLiteral("Un detalle más largo que su columna, eñe"));
    q->Post();
    q->Next();
    q->Edit();
    q->FieldByName("des_deta")->setAsString(QStringLiteral("primera línea\nsegunda línea"));
    q->Post();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    form->resize(1000, 700);
    grid->setFocus();
    QApplication::processEvents();
    const auto painted = [&] {
        QImage image(grid->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        grid->render(&image);
        return image;
    };
    const auto compare = [&](const char *state) {
        SCOPED_TRACE(state);
        QApplication::processEvents();
        const QImage ours = painted();
        QAbstractItemDelegate *own = grid->itemDelegate();
        // Qt's own painting of the texts the grid shows (codes as words, a blank nature marked),
        // with the font the grid lays each text out in (unshaped Latin).
        struct QtPainting : QStyledItemDelegate {
            TVorlixDBgrid *grid = nullptr;
            void initStyleOption(QStyleOptionViewItem *option,
                                 const QModelIndex &index) const override
            {
                QStyledItemDelegate::initStyleOption(option, index);
                bool marked = false;
                if (grid->wordFor(index, option->text, marked) && marked) {
                    option->font.setItalic(true);
                    option->palette.setColor(QPalette::Text, QColor(0xA0, 0x10, 0x10));
                }
                option->font = vxl::fontForText(option->font, option->text);
            }
        } qts;
        qts.grid = grid;
        grid->setItemDelegate(&qts);
        const QImage theirs = painted();
        grid->setItemDelegate(own);
        EXPECT_EQ(ours, theirs);
    };
    grid->setCurrentIndex(grid->model()->index(0, column("val_tran")));
    compare("as opened, the focus on an amount");
    grid->selectionModel()->select(
        QItemSelection(grid->model()->index(1, 0), grid->model()->index(2, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    compare("two rows selected");
    grid->scrollTo(grid->model()->index(0, column("des_deta")));
    compare("the details in sight");
    grid->setColumnWidth(column("val_tran"), 40);
    grid->scrollTo(grid->model()->index(0, column("val_tran")));
    compare("an amount wider than its column");
    grid->clearFocus();
    compare("without the focus");
}

// Latin texts are laid out without shaping; a text that needs it (a name in Arabic, letters
// with combining accents) shows as Qt shapes it, in the grid and in the edit alike.
TEST_P(Ledger, TextsThatNeedShapingAreShapedAsQtShapesThem)
{
    // The last letter is an e followed by a separate combining accent, two code points that must
    // be drawn as one.
    const QString shaped = QString::fromUtf8("مرحبا بالعالم e\u0301");
    q->First();
    q->Edit();
    q->FieldByName("des_deta")->setAsString(shaped);
    q->Post();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    form->resize(1000, 700);
    const QModelIndex cell = grid->model()->index(0, column("des_deta"));
    grid->scrollTo(cell);
    QApplication::processEvents();
    const auto painted = [&] {
        QImage image(grid->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        grid->render(&image);
        // visualRect is measured in the viewport while the image covers the whole grid with its
        // headers, hence the shift by the viewport's position.
        return image.copy(grid->visualRect(cell).translated(grid->viewport()->pos()));
    };
    // Qt's own painting, every text shaped.
    const auto shapedFont = [](QFont f) {
        // Replaces the whole strategy, which also clears PreferNoShaping if it was set.
        f.setStyleStrategy(QFont::PreferDefault);
        return f;
    };
    QAbstractItemDelegate *own = grid->itemDelegate();
    // A local class cannot use the function's local variables, so the font's function is handed in
    // as a member. It must be set before the first painting, as calling an empty std::function
    // throws.
    struct QtPainting : QStyledItemDelegate {
        std::function<QFont(QFont)> font;
        void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
        {
            QStyledItemDelegate::initStyleOption(option, index);
            option->font = font(option->font);
        }
    } qts;
    qts.font = shapedFont;
    const auto compareCell = [&](const char *how) {
        SCOPED_TRACE(how);
        QApplication::processEvents();
        const QImage ours = painted();
        grid->setItemDelegate(&qts);
        const QImage theirs = painted();
        grid->setItemDelegate(own);
        EXPECT_EQ(ours, theirs);
    };
    compareCell("in the window's style");
    // A style the grid leaves its cells' painting to.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    // The factory gives null for a style it does not know.
    ASSERT_TRUE(windows);
    // setStyle does not take ownership, so the grid must let go of the style, as it does below,
    // before the pointer destroys it.
    grid->setStyle(windows.get());
    compareCell("in another style");
    grid->setStyle(nullptr);

    // The cell's own editor, opened on the text.
    grid->edit(cell);
    QApplication::processEvents();
    auto *editor = grid->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(), shaped);
    // Drawn with the editor's focus and selection, it is compared by the font it lays out in.
    EXPECT_FALSE(editor->font().styleStrategy() & QFont::PreferNoShaping);
    grid->setFocus();
    QTest::keyClick(editor, Qt::Key_Escape);

    QLineEdit *edit = form->DBEdtdes_deta;
    ASSERT_EQ(edit->text(), shaped);
    // A plain line edit with the same parent, geometry, text and cursor is the reference. The
    // cursor is placed after the text, since setText moves it, and its position decides which part
    // of a long text is in view.
    QLineEdit plain(form->ScBFrmContent);
    plain.setFont(shapedFont(plain.font()));
    plain.setGeometry(edit->geometry());
    plain.setText(shaped);
    plain.setCursorPosition(edit->cursorPosition());
    plain.show();
    QApplication::processEvents();
    // grab paints each edit by itself, so it does not matter that one lies over the other.
    EXPECT_EQ(edit->grab().toImage(), plain.grab().toImage());
}

// Runs every test of the fixture once for each engine in the list, with the engine's name reaching
// SetUp through GetParam.
INSTANTIATE_TEST_SUITE_P(Engines, Ledger, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
