#include "Uvorlixdbgrid.h"

#include "GridClipboard.h"
#include "GridRowBand.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <memory>
#include <numeric>

namespace
{

// A column is first made as wide as this many characters of its field at most.
constexpr int kNaturalChars = 28;

QSettings gridSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("vorlix"),
                     QStringLiteral("grids"));
}

// The row titles are the row numbers. Qt sizes a header by measuring up to two hundred of its
// titles, again after every reset and every packet of rows; the widest number is the dataset's
// last one, so the first title and that number give the same size at the cost of two.
class RowNumbers : public QHeaderView
{
public:
    RowNumbers(QWidget *parent, const GridRowBand *band)
        : QHeaderView(Qt::Vertical, parent), m_band(band)
    {
        // As the table view's own row titles: a click selects the row, the current one is bold.
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    QSize sizeHint() const override
    {
        const int n = count();
        if (n == 0) return QHeaderView::sizeHint();
        const QString widest = QString::number(m_band->sourceRows());
        const QString key =
            widest + u'|' + font().key() + u'|' + QString::number(quintptr(style()));
        if (key != m_hintFor) {
            // The band's last title is as wide as the widest less the digits it lacks.
            QSize last = sectionSizeFromContents(n - 1);
            const QFontMetrics metrics(font());
            last.rwidth() += std::max(
                0,
                metrics.horizontalAdvance(widest) -
                    metrics.horizontalAdvance(model()->headerData(n - 1, Qt::Vertical).toString()));
            m_hint = sectionSizeFromContents(0).expandedTo(last);
            m_hintFor = key;
        }
        return m_hint;
    }

private:
    const GridRowBand *m_band;
    mutable QSize m_hint;
    mutable QString m_hintFor;
};

// The column titles are sized anew after every reset of the rows, though the titles seldom
// change with them: the size is kept for as long as the titles, their font and the order shown
// are the same.
class ColumnTitles : public QHeaderView
{
public:
    explicit ColumnTitles(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // As the table view's own titles.
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    QSize sizeHint() const override
    {
        QString key = font().key() + u'|' + QString::number(quintptr(style())) + u'|' +
                      QString::number(isSortIndicatorShown()) + u'|' +
                      QString::number(sortIndicatorSection());
        if (const QAbstractItemModel *m = model())
            for (int c = 0; c < count(); ++c)
                key += u'|' + m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() +
                       (isSectionHidden(c) ? u'-' : u'+');
        if (key != m_hintFor) {
            m_hint = QHeaderView::sizeHint();
            m_hintFor = key;
        }
        return m_hint;
    }

private:
    mutable QSize m_hint;
    mutable QString m_hintFor;
};

// Paints a cell as Qt's item delegate and its style do, with the text shaped once instead of
// three or four times (to size it, to elide it, to lay it out and to draw it); a grid paints
// hundreds of cells on every page. Cells it does not know how to paint alike (a picture, a check
// box, wrapped or several lines of text, right-to-left, a cell being edited) go to Qt's way.
class CellPainter : public QStyledItemDelegate
{
public:
    explicit CellPainter(TVorlixDBgrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A column with words for its codes shows the word; a blank code shows the grid's word for
    // it, marked.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // A row the user may not change (a closed period's) is drawn as disabled text.
        if (!index.data(vxl::TDataSetModel::LockedRole).toString().isEmpty())
            option->palette.setColor(QPalette::Text,
                                     option->palette.color(QPalette::Disabled, QPalette::Text));
        bool marked = false;
        if (!m_grid->wordFor(index, option->text, marked) || !marked) return;
        option->font.setItalic(true);
        option->palette.setColor(QPalette::Text, QColor(0xA0, 0x10, 0x10));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        if (!plain(opt) || !fusion(style)) {
            QStyleOptionViewItem shaped = option;
            shaped.font = vxl::fontForText(option.font, opt.text);
            QStyledItemDelegate::paint(p, shaped, index);
            return;
        }
        p->save();
        p->setClipRect(opt.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget);
        QPalette::ColorGroup cg =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active)) cg = QPalette::Inactive;
        if (!opt.text.isEmpty()) {
            p->setPen(opt.palette.color(cg, opt.state & QStyle::State_Selected
                                                ? QPalette::HighlightedText
                                                : QPalette::Text));
            drawText(p, opt, style);
        }
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            focus.backgroundColor = opt.palette.color(
                cg, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, widget);
        }
        p->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) vxl::shapeAsTyped(edit);
        return editor;
    }

private:
    // The style whose painting of a cell this one repeats; any other (a host's own, a style
    // sheet's) paints its cells itself.
    static bool fusion(const QStyle *style)
    {
        return style && qstrcmp(style->metaObject()->className(), "QFusionStyle") == 0;
    }

    static bool plain(const QStyleOptionViewItem &opt)
    {
        constexpr QStyleOptionViewItem::ViewItemFeatures other =
            QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
            QStyleOptionViewItem::HasDecoration;
        if ((opt.features & other) || !opt.icon.isNull() || opt.direction != Qt::LeftToRight ||
            (opt.state & QStyle::State_Editing) || !opt.showDecorationSelected)
            return false;
        for (const QChar c : opt.text)
            if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\n' ||
                c == u'\r' || c == QChar(0x9c))
                return false;
        return true;
    }

    // The one line of text in the cell less the focus frame's margins, aligned as the cell says,
    // and elided where it does not fit. A page of a ledger repeats most of its texts (a date, a
    // concept, a cost centre down every row): each text is laid out once for its font, column
    // width and alignment, and drawn again from there.
    void drawText(QPainter *p, const QStyleOptionViewItem &opt, const QStyle *style) const
    {
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        if (!(opt.font == m_font)) {
            m_laidOut.clear();
            m_font = opt.font;
        }
        const Key key{opt.text, textRect.width(), textRect.height(), int(opt.displayAlignment),
                      int(opt.textElideMode)};
        auto it = m_laidOut.find(key);
        if (it == m_laidOut.end()) {
            // Bounded: a grid scrolled through a long ledger does not keep every text it showed.
            if (m_laidOut.size() >= 1024) m_laidOut.clear();
            it = m_laidOut.insert(key, layOut(opt, textRect));
        }
        const LaidOut &text = *it;
        if (text.layout) text.layout->draw(p, QPointF(textRect.x(), textRect.top() + text.dy));
    }

    struct LaidOut {
        std::shared_ptr<QTextLayout> layout; // none: nothing of it shows in the cell
        int dy = 0;                          // from the top of the text's rectangle
    };

    static LaidOut layOut(const QStyleOptionViewItem &opt, const QRect &textRect)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(opt.direction);
        option.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
        const auto layOutLine = [&](QTextLayout &layout) {
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            if (line.isValid()) {
                line.setLineWidth(textRect.width());
                line.setPosition(QPointF(0, 0));
            }
            layout.endLayout();
            return line;
        };
        const QFont font = vxl::fontForText(opt.font, opt.text);
        auto layout = std::make_shared<QTextLayout>(opt.text, font);
        const QTextLine line = layOutLine(*layout);
        if (!line.isValid()) return {};
        const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                                 layout->boundingRect().size().toSize(), textRect);
        if (placed.top() + line.height() <= textRect.top()) return {}; // above the cell
        const int dy = placed.top() - textRect.top();
        if (line.naturalTextWidth() <= textRect.width()) return {layout, dy};
        layout = std::make_shared<QTextLayout>(
            QFontMetrics(font).elidedText(opt.text, opt.textElideMode, textRect.width()), font);
        layOutLine(*layout);
        return {layout, dy};
    }

    struct Key {
        QString text;
        int width, height, alignment, elide;
        bool operator==(const Key &o) const
        {
            return width == o.width && height == o.height && alignment == o.alignment &&
                   elide == o.elide && text == o.text;
        }
    };
    friend size_t qHash(const Key &k, size_t seed = 0)
    {
        return qHashMulti(seed, k.text, k.width, k.height, k.alignment, k.elide);
    }
    TVorlixDBgrid *m_grid;
    mutable QFont m_font;
    mutable QHash<Key, LaidOut> m_laidOut;
};

} // namespace

TVorlixDBgrid::TVorlixDBgrid(QWidget *parent, const QString &name)
    : QTableView(parent), m_model(new vxl::TDataSetModel(this)),
      m_band(new GridRowBand(m_model, this)), m_saveWidths(new QTimer(this))
{
    setObjectName(name);
    // A row a step: the band's rows and the bar's are the same rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Rows leaving the model (an insert cancelled) move the current cell; that is no choice of
    // the user's and must not post the record being cancelled. Connected before the view
    // itself, which moves the cell as the band's rows are about to go.
    connect(m_band, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_syncing = true; });
    connect(m_band, &QAbstractItemModel::rowsRemoved, this, [this] { m_syncing = false; });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TVorlixDBgrid::syncFromDataSet);
    setVerticalHeader(new RowNumbers(this, m_band));
    setHorizontalHeader(new ColumnTitles(this));
    setItemDelegate(new CellPainter(this));
    // One line a row, as a ledger shows it: what does not fit ends in an ellipsis.
    setWordWrap(false);
    setModel(m_band);
    // A band moved back over the dataset's record marks it again.
    connect(m_band, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!currentIndex().isValid()) markCurrent();
    });
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    m_model->onError = [] { vxl::handleControlError(); };
    // The widths a reset would lose are taken before it and given back after it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int c = 0; c < m_widthsFor.size() && c < horizontalHeader()->count(); ++c)
            m_widths.insert(m_widthsFor.at(c), columnWidth(c));
        // The rows read anew or in another order: the user stays in the column and the part of
        // the row they were looking at.
        if (currentIndex().isValid()) m_columnBeforeReset = currentIndex().column();
        m_acrossBeforeReset = horizontalScrollBar()->value();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TVorlixDBgrid::columnsReset);
    // Titles given after the rows (a lookup's own titles) size their columns again.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
        if (o == Qt::Horizontal) layOutColumns(true);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { rememberWidth(column, width); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TVorlixDBgrid::titleClicked);
    horizontalHeader()->viewport()->installEventFilter(this);
    m_saveWidths->setSingleShot(true);
    m_saveWidths->setInterval(300);
    connect(m_saveWidths, &QTimer::timeout, this, &TVorlixDBgrid::saveWidths);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                vxl::TDataSet *ds = m_model->dataSet();
                if (m_syncing || !ds || !ds->Active() || !current.isValid()) return;
                const int row = dataRow(current.row());
                if (ds->currentRow() != row) {
                    try {
                        ds->setCurrentRow(row);
                    } catch (...) {
                        vxl::handleControlError();
                        syncFromDataSet();
                    }
                }
            });
}

TVorlixDBgrid::~TVorlixDBgrid()
{
    if (m_saveWidths->isActive()) saveWidths();
}

void TVorlixDBgrid::setDataSource(vxl::TDataSource *source)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    const auto rebind = [this] {
        m_model->setDataSet(m_source ? m_source->DataSet() : nullptr);
        m_model->setColumns(m_columns);
        syncFromDataSet();
    };
    connect(source, &vxl::TDataSource::dataSetChanged, this, rebind);
    connect(source, &vxl::TDataSource::dataChange, this, [this](vxl::TField *f) {
        if (!f) syncFromDataSet();
    });
    connect(source, &vxl::TDataSource::stateChange, this, &TVorlixDBgrid::syncFromDataSet);
    rebind();
}

void TVorlixDBgrid::setColumns(const QStringList &fieldNames)
{
    m_columns = fieldNames;
    m_model->setColumns(fieldNames);
}

QStringList TVorlixDBgrid::columns() const
{
    QStringList out;
    for (int c = 0; c < m_model->columnCount(); ++c)
        out << m_model->fieldAt(c)->FieldName();
    return out;
}

void TVorlixDBgrid::columnsReset()
{
    const QStringList shown = columns();
    if (shown != m_widthsFor) {
        m_widthsFor = shown;
        if (!m_widthsRead && !shown.isEmpty()) {
            // The user's widths of a past session come over the program's.
            m_widthsRead = true;
            QSettings settings = gridSettings();
            settings.beginGroup(settingsGroup());
            for (const QString &key : settings.childKeys()) {
                const int width = settings.value(key).toInt();
                if (!m_widths.contains(key)) m_widths.insert(key, width);
                if (!m_userWidths.contains(key)) m_userWidths.insert(key, width);
            }
        }
        layOutColumns(true);
    } else {
        layOutColumns(false);
    }
    showOrder();
    if (m_acrossBeforeReset >= 0) {
        updateGeometries();
        horizontalScrollBar()->setValue(m_acrossBeforeReset);
    }
    syncFromDataSet();
}

void TVorlixDBgrid::setWords(const QString &fieldName, const QStringList &values,
                             const QStringList &words, const QString &blankWord)
{
    Words w;
    for (int i = 0; i < values.size() && i < words.size(); ++i)
        w.byValue.insert(values.at(i), words.at(i));
    w.blank = blankWord;
    m_words.insert(fieldName.toLower(), w);
    viewport()->update();
}

bool TVorlixDBgrid::wordFor(const QModelIndex &index, QString &text, bool &marked) const
{
    if (m_words.isEmpty()) return false;
    const vxl::TField *f = m_model->fieldAt(index.column());
    if (!f) return false;
    const auto w = m_words.constFind(f->FieldName().toLower());
    if (w == m_words.constEnd()) return false;
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        if (w->blank.isEmpty()) return false;
        text = w->blank;
        marked = true;
        return true;
    }
    const auto word = w->byValue.constFind(code);
    if (word == w->byValue.constEnd()) {
        // A code outside the list shows as it is, marked as a blank one is.
        marked = !w->blank.isEmpty();
        return marked;
    }
    text = *word;
    return true;
}

int TVorlixDBgrid::naturalWidth(int column) const
{
    // From the field and its title, never from the rows: measuring 100,000 rows would read
    // them all.
    const vxl::TField *f = m_model->fieldAt(column);
    const int ch = fontMetrics().averageCharWidth();
    const QFontMetrics title(horizontalHeader()->font());
    const int indicator = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this);
    const int byField = std::clamp(f->DisplayWidth(), 6, kNaturalChars) * ch + 12;
    const int byTitle = title.horizontalAdvance(f->DisplayLabel()) + indicator + 16;
    int byWords = 0;
    const auto w = m_words.constFind(f->FieldName().toLower());
    if (w != m_words.constEnd()) {
        QFont marked = font();
        marked.setItalic(true);
        byWords = QFontMetrics(marked).horizontalAdvance(w->blank) + 12;
        for (const QString &word : w->byValue)
            byWords = std::max(byWords, fontMetrics().horizontalAdvance(word) + 12);
    }
    return std::max({byField, byTitle, byWords});
}

void TVorlixDBgrid::layOutColumns(bool anew)
{
    const int count = m_model->columnCount();
    if (count == 0) return;
    QStringList titles;
    for (int c = 0; c < count; ++c)
        titles << m_model->fieldAt(c)->DisplayLabel();
    vxl::shapeFor(horizontalHeader(), titles.join(QString()));
    // A width kept in the settings file may be anything: never wider than the screen.
    const QScreen *where = screen();
    const int widest = where ? std::max(1, where->availableGeometry().width()) : 4096;
    QVector<int> widths(count);
    int used = 0, weights = 0;
    for (int c = 0; c < count; ++c) {
        const vxl::TField *f = m_model->fieldAt(c);
        const QString name = f->FieldName();
        // The user's width stands; a column the program sized keeps its width across resets
        // of the rows, and gets it anew from its title and field when the columns change.
        const auto user = m_userWidths.constFind(name);
        const auto kept = m_widths.constFind(name);
        if (user != m_userWidths.constEnd() && user.value() > 0)
            widths[c] = std::min(user.value(), widest);
        else if (!anew && kept != m_widths.constEnd() && kept.value() > m_shares.value(name))
            widths[c] = std::min(kept.value() - m_shares.value(name), widest);
        else
            widths[c] = naturalWidth(c);
        used += isColumnHidden(c) ? 0 : widths[c];
        if (grows(c)) weights += std::clamp(f->DisplayWidth(), 1, 200);
    }
    // Room the columns leave in the grid goes to the long texts the user did not size. A
    // vertical scroll bar yet to come is left room for, so that rows read later do not bring a
    // horizontal one.
    int room = viewport()->width() - used;
    if (!verticalScrollBar()->isVisible())
        room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    QVector<int> shares(count, 0);
    if (m_fillsWidth && room > 0 && weights > 0) {
        // First what the texts in view need to show whole (a part of it each, when the room
        // is short of it), then the rest by how long they can be.
        const QVector<int> needs = neededBeyond(widths);
        const int needed = std::accumulate(needs.begin(), needs.end(), 0);
        for (int c = 0; c < count; ++c)
            shares[c] = needed <= room ? needs[c] : int(qint64(room) * needs[c] / needed);
        const int left = room - std::accumulate(shares.begin(), shares.end(), 0);
        int given = 0, last = -1;
        for (int c = 0; c < count && left > 0; ++c) {
            if (!grows(c)) continue;
            const int more =
                left * std::clamp(m_model->fieldAt(c)->DisplayWidth(), 1, 200) / weights;
            shares[c] += more;
            given += more;
            last = c;
        }
        if (last >= 0) shares[last] += left - given;
    }
    m_settingWidths = true;
    for (int c = 0; c < count; ++c) {
        const QString name = m_model->fieldAt(c)->FieldName();
        m_shares.insert(name, shares[c]);
        m_widths.insert(name, widths[c] + shares[c]);
        if (columnWidth(c) != widths[c] + shares[c]) setColumnWidth(c, widths[c] + shares[c]);
    }
    m_settingWidths = false;
}

QVector<int> TVorlixDBgrid::neededBeyond(const QVector<int> &widths) const
{
    // The rows in view only: a grid over a long ledger never reads rows to size its columns.
    QVector<int> needs(widths.size(), 0);
    const int rows = m_model->rowCount();
    const int first = dataRow(std::max(0, rowAt(0)));
    const int shown =
        viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1;
    const int margin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    for (int c = 0; c < widths.size(); ++c) {
        if (!grows(c)) continue;
        int widest = 0;
        for (int r = first; r < rows && r < first + shown; ++r) {
            const QModelIndex index = m_model->index(r, c);
            QString text = index.data(Qt::DisplayRole).toString();
            bool marked = false;
            wordFor(index, text, marked);
            widest = std::max(widest, fontMetrics().horizontalAdvance(text) + margin);
        }
        needs[c] = std::max(0, widest - widths[c]);
    }
    return needs;
}

bool TVorlixDBgrid::grows(int column) const
{
    const vxl::TField *f = m_model->fieldAt(column);
    if (!f || isColumnHidden(column) || m_userWidths.value(f->FieldName()) > 0) return false;
    // Texts longer than a column is first made for (names, details): codes, dates and amounts
    // are shown whole already.
    return (f->DataType() == vxl::TFieldType::ftString ||
            f->DataType() == vxl::TFieldType::ftFixedChar) &&
           f->DisplayWidth() > kNaturalChars;
}

void TVorlixDBgrid::setRowLimit(int rows)
{
    // The band is shown anew: the columns keep their widths and the view its record.
    for (int c = 0; c < m_widthsFor.size() && c < horizontalHeader()->count(); ++c)
        m_widths.insert(m_widthsFor.at(c), columnWidth(c));
    m_band->setLimit(rows);
    columnsReset();
}

void TVorlixDBgrid::setFillsWidth(bool fills)
{
    m_fillsWidth = fills;
    layOutColumns(false);
}

void TVorlixDBgrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (m_fillsWidth) layOutColumns(false);
}

void TVorlixDBgrid::rememberWidth(int column, int width)
{
    if (m_settingWidths || column < 0 || column >= m_widthsFor.size() || width <= 0) return;
    m_widths.insert(m_widthsFor.at(column), width);
    m_shares.remove(m_widthsFor.at(column)); // a width chosen, none of it given by the room
    // Only what the user chose is kept for the next session; the program's own widths are not.
    if (!m_userResizing) return;
    m_userWidths.insert(m_widthsFor.at(column), width);
    m_saveWidths->start();
}

void TVorlixDBgrid::saveWidths()
{
    m_saveWidths->stop();
    QSettings settings = gridSettings();
    settings.beginGroup(settingsGroup());
    for (auto it = m_userWidths.constBegin(); it != m_userWidths.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
}

QString TVorlixDBgrid::settingsGroup() const
{
    // The maintenance window the grid is part of (embedded in a host or not), else its window.
    const QWidget *scope = window();
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("TfrmFormaMaestro")) {
            scope = w;
            break;
        }
    const auto nameOf = [](const QObject *o) {
        return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                         : o->objectName();
    };
    return nameOf(scope) + u'/' + nameOf(this);
}

void TVorlixDBgrid::showOrder()
{
    vxl::TDataSet *ds = m_model->dataSet();
    const vxl::TField *f = ds && ds->Active() ? ds->clientOrderField() : nullptr;
    const int column = f ? columns().indexOf(f->FieldName()) : -1;
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0) horizontalHeader()->setSortIndicator(column, ds->clientOrder());
}

void TVorlixDBgrid::titleClicked(int column)
{
    vxl::TDataSet *ds = m_model->dataSet();
    vxl::TField *f = m_model->fieldAt(column);
    if (!ds || !ds->Active() || !f) return;
    if (ds->clientOrderField() == f && ds->clientOrder() == Qt::DescendingOrder) {
        if (m_sortHandler)
            m_sortHandler(nullptr, Qt::AscendingOrder, {});
        else
            m_model->sort(-1);
        showOrder();
        return;
    }
    const Qt::SortOrder order =
        ds->clientOrderField() == f ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Ordering needs every row: those still on the server are read first, showing how far.
    QProgressDialog progress(QStringLiteral("Leyendo las filas de la consulta para ordenarlas..."),
                             QString(), 0, 0, this);
    progress.setWindowTitle(window()->windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const auto heard = [&progress](int read) {
        progress.setLabelText(
            QStringLiteral("Leyendo las filas de la consulta para ordenarlas: %1").arg(read));
        progress.setValue(read);
    };
    if (m_sortHandler) {
        m_sortHandler(f, order, heard);
        showOrder();
        return;
    }
    m_model->fetchProgress = heard;
    // The callback holds the dialog of this frame: it goes with the frame, however it ends.
    struct ForgetProgress {
        vxl::TDataSetModel *model;
        ~ForgetProgress() { model->fetchProgress = nullptr; }
    } forget{m_model};
    m_model->sort(column, order);
    showOrder();
}

QString TVorlixDBgrid::selectedRowsText() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << dataRow(i.row());
    if (rows.isEmpty() && currentIndex().isValid()) rows << dataRow(currentIndex().row());
    std::sort(rows.begin(), rows.end());
    QVector<QStringList> lines;
    QStringList titles;
    for (int c = 0; c < m_model->columnCount(); ++c)
        titles << m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << titles;
    for (const int r : rows) {
        QStringList cells;
        for (int c = 0; c < m_model->columnCount(); ++c)
            cells << m_model->index(r, c).data(Qt::DisplayRole).toString();
        lines << cells;
    }
    return GridClipboard::toText(lines);
}

bool TVorlixDBgrid::acceptsPaste() const
{
    const vxl::TDataSet *ds = m_model->dataSet();
    return ds && ds->Active() && editTriggers() != QAbstractItemView::NoEditTriggers &&
           m_pasteHandler;
}

bool TVorlixDBgrid::pasteRows(const QString &text)
{
    if (!acceptsPaste()) return false;
    QList<vxl::TField *> fields;
    for (int c = 0; c < m_model->columnCount(); ++c)
        fields << m_model->fieldAt(c);
    return m_pasteHandler(text, fields);
}

bool TVorlixDBgrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick)
            m_userResizing = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_userResizing = false;
    }
    return QTableView::eventFilter(watched, event);
}

void TVorlixDBgrid::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedRowsText());
        return;
    }
    if (event->matches(QKeySequence::Paste) && acceptsPaste()) {
        pasteRows(QApplication::clipboard()->text());
        return;
    }
    QTableView::keyPressEvent(event);
}

TVorlixDBgrid *TVorlixDBgrid::owning(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *grid = qobject_cast<TVorlixDBgrid *>(w)) return grid;
    return nullptr;
}

int TVorlixDBgrid::SelectedIndex() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : 0;
}

void TVorlixDBgrid::setSelectedIndex(int column)
{
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    m_syncing = true;
    setCurrentIndex(m_band->index(row, column));
    m_syncing = false;
}

int TVorlixDBgrid::dataRow(int viewRow) const
{
    return viewRow + m_band->base();
}

bool TVorlixDBgrid::markCurrent()
{
    vxl::TDataSet *ds = m_model->dataSet();
    if (!ds || !ds->Active() || m_model->columnCount() == 0) return false;
    const int row = m_band->bandRow(ds->currentRow());
    if (row < 0) return false;
    int column =
        currentIndex().isValid() ? currentIndex().column() : std::max(m_columnBeforeReset, 0);
    column = std::min(column, m_model->columnCount() - 1);
    const QModelIndex target = m_band->index(row, column);
    m_syncing = true;
    if (currentIndex() != target)
        setCurrentIndex(target);
    else if (!selectionModel()->isRowSelected(row, QModelIndex()))
        selectionModel()->select(target,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
    return true;
}

void TVorlixDBgrid::syncFromDataSet()
{
    vxl::TDataSet *ds = m_model->dataSet();
    if (!ds || !ds->Active() || m_model->columnCount() == 0) return;
    const int row = ds->currentRow();
    if (row < 0 || row >= m_model->rowCount()) return;
    // After a reset the view keeps the horizontal place it had; otherwise it shows the cell.
    const int across = m_acrossBeforeReset;
    const int page = rowsInView();
    m_band->holdRows(row - page, row + page);
    if (!markCurrent()) return;
    m_columnBeforeReset = m_acrossBeforeReset = -1;
    // The record the dataset is on is the one the user sees (after a save, a paste, an order),
    // wherever the view had been scrolled to.
    scrollTo(currentIndex());
    if (across >= 0) horizontalScrollBar()->setValue(across);
}

int TVorlixDBgrid::rowsInView() const
{
    return viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1;
}

void TVorlixDBgrid::inBandRows(const std::function<void()> &qtScrolling)
{
    if (m_inBand || !m_band->partial()) {
        qtScrolling();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const int top = bar->value();
    m_inBand = true;
    bar->setRange(0, m_bandMax);
    bar->setValue(std::clamp(top - m_band->base(), 0, m_bandMax));
    // Qt's table places its rows by the bar: whatever the bar did, they follow it now.
    QTableView::scrollContentsBy(0, 1);
    qtScrolling();
    const int bandTop = bar->value();
    m_bandMax = bar->maximum();
    m_inBand = false;
    m_turningBar = true;
    bar->setRange(0, m_bandMax + m_band->sourceRows() - m_band->rowCount());
    bar->setValue(m_band->base() + bandTop);
    m_turningBar = false;
}

void TVorlixDBgrid::updateGeometries()
{
    if (!m_band || !m_band->partial()) {
        QTableView::updateGeometries();
        m_bandMax = verticalScrollBar()->maximum();
        return;
    }
    inBandRows([this] { QTableView::updateGeometries(); });
}

void TVorlixDBgrid::scrollContentsBy(int dx, int dy)
{
    if (m_turningBar) dy = 0; // the same rows, counted the other way
    if (m_inBand || !m_band || !m_band->partial()) {
        if (dx || dy) QTableView::scrollContentsBy(dx, dy);
        return;
    }
    if (dx) QTableView::scrollContentsBy(dx, 0);
    if (!dy) return;
    // The user moved the bar (drag, wheel, page, a selection dragged past the edge): the band
    // goes where the bar points.
    const int top = verticalScrollBar()->value();
    m_band->holdRows(top, top + rowsInView());
    inBandRows([] {});
}

void TVorlixDBgrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    inBandRows([&] { QTableView::scrollTo(index, hint); });
}

QModelIndex TVorlixDBgrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (!m_band->partial()) return QTableView::moveCursor(action, modifiers);
    // The move starts from the dataset's record, wherever the view was scrolled: the band is
    // made to hold it and a page either way (Ctrl+Home and Ctrl+End: the dataset's edge).
    vxl::TDataSet *ds = m_model->dataSet();
    const bool toEdge =
        (action == MoveHome || action == MoveEnd) && (modifiers & Qt::ControlModifier);
    const int from = currentIndex().isValid() ? dataRow(currentIndex().row())
                                              : (ds && ds->Active() ? ds->currentRow() : 0);
    const int row = !toEdge ? from : action == MoveHome ? 0 : m_band->sourceRows() - 1;
    const int page = rowsInView();
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const bool moved = m_band->holdRows(row - page - 1, row + page + 1);
    if (!currentIndex().isValid() && !markCurrent() && toEdge) {
        // The record is beyond the band's other end: the move starts from the band's row
        // nearest it, so that it is a move and the record follows.
        m_syncing = true;
        selectionModel()->setCurrentIndex(
            m_band->index(std::clamp(from - m_band->base(), 0, m_band->rowCount() - 1), column),
            QItemSelectionModel::NoUpdate);
        m_syncing = false;
    }
    if (moved && currentIndex().isValid())
        inBandRows([this] { QTableView::scrollTo(currentIndex()); });
    return QTableView::moveCursor(action, modifiers);
}
