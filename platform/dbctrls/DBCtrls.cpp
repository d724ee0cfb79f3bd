/*
 * Binds edit boxes, radio groups and lookup combo boxes to a field of a dataset's current record.
 * A control's link turns the signals of its data source into changed, on which the control's
 * load() reads the field again. In the other direction, user input first puts the dataset into
 * edit mode through the link's edit() and is then written to the field. The edit box holds typed
 * text back, marked as dirty, until commit() or the dataset's update hook writes it; the other two
 * write at once. Exceptions raised while handling input go to one process-wide handler.
 */
#include "DBCtrls.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>

namespace vxl
{

namespace
{
std::function<void()> &errorHandler()
{
    // A local static exists from the first call on, so a handler can be set even while other
    // static objects are being built.
    static std::function<void()> handler;
    return handler;
}
} // namespace

void setControlErrorHandler(std::function<void()> handler)
{
    errorHandler() = std::move(handler);
}

void handleControlError()
{
    // Without a handler the exception ends in the caller's catch block and nothing is shown.
    if (errorHandler()) errorHandler()();
}

bool needsShaping(QStringView text)
{
    for (const QChar c : text) {
        // The test sees UTF-16 units: the euro sign (0x20AC) passes as plain, a combining acute
        // (0x0301) does not, and a surrogate (0xD800 and up) lies above 0x20CF, so characters
        // outside the basic plane are shaped. An empty text needs no shaping.
        const char16_t u = c.unicode();
        // Latin as far as its extensions and spacing accents (combining ones from U+0300 on
        // need placing), and general punctuation, super- and subscripts and currency signs.
        if (u >= 0x0300 && (u < 0x2000 || u > 0x20CF)) return true;
    }
    return false;
}

QFont fontForText(const QFont &font, QStringView text)
{
    QFont f = font;
    // Just the PreferNoShaping bit is set or cleared; the other strategy flags of the font are
    // kept.
    const int strategy = f.styleStrategy();
    f.setStyleStrategy(QFont::StyleStrategy(needsShaping(text)
                                                ? strategy & ~QFont::PreferNoShaping
                                                : strategy | QFont::PreferNoShaping));
    return f;
}

void shapeFor(QWidget *widget, QStringView text)
{
    const bool unshaped = widget->font().styleStrategy() & QFont::PreferNoShaping;
    // Equal means the font already fits: an unshaped font with plain text gives true == true.
    // Returning here spares the widget a font change, with its new layout, at every keystroke.
    if (unshaped == !needsShaping(text)) return;
    widget->setFont(fontForText(widget->font(), text));
}

void shapeAsTyped(QLineEdit *edit)
{
    shapeFor(edit, edit->text());
    // textChanged, unlike textEdited, also fires for setText(), so texts loaded from a field are
    // covered too.
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit](const QString &text) { shapeFor(edit, text); });
}

void shapeForItems(QComboBox *combo)
{
    // The combo box has one font for all its items, so the first item that needs shaping decides
    // for the whole list.
    for (int i = 0; i < combo->count(); ++i)
        if (needsShaping(combo->itemText(i))) {
            shapeFor(combo, combo->itemText(i));
            return;
        }
    shapeFor(combo, QString());
}

void useUnshapedText(QWidget *window)
{
    window->setFont(fontForText(window->font(), QString()));
}

TFieldDataLink::TFieldDataLink(QObject *owner) : QObject(owner) {}

TFieldDataLink::~TFieldDataLink()
{
    // m_hooked is a QPointer: it is null when the dataset was destroyed first, and then there is
    // no hook to remove.
    if (m_hooked) m_hooked->removeUpdateRecordHook(m_hookId);
}

void TFieldDataLink::hook()
{
    TDataSet *ds = dataSet();
    // Called whenever the source or its dataset may have changed; an unchanged dataset keeps its
    // hook, so it is never registered twice.
    if (ds == m_hooked) return;
    if (m_hooked) m_hooked->removeUpdateRecordHook(m_hookId);
    m_hooked = ds;
    // onUpdateRecord is looked up when the hook runs, not now, so a control may assign it after
    // the link is connected.
    m_hookId = ds ? ds->addUpdateRecordHook([this] {
        if (onUpdateRecord) onUpdateRecord();
    })
                  : 0;
}

void TFieldDataLink::setDataSource(TDataSource *source)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &TDataSource::dataChange, this, [this](TField *f) {
            // A null f stands for the whole record. fieldWritten has to go out before changed:
            // TDBEdit drops its dirty mark on the first, otherwise its load() on the second would
            // keep the typed text.
            TField *mine = field();
            // A calculated or lookup field may change with any field of the record.
            // A value written into the control's own field by the program replaces what the
            // user had typed, as the classic data link does.
            if (f && f == mine) emit fieldWritten();
            if (!f || f == mine || (mine && mine->isCalculatedOrLookup())) emit changed();
        });
        connect(source, &TDataSource::stateChange, this, [this] {
            emit stateChanged();
            emit changed();
        });
        connect(source, &TDataSource::dataSetChanged, this, [this] {
            hook();
            emit changed();
        });
    }
    hook();
    emit changed();
}

void TFieldDataLink::setDataField(const QString &name)
{
    m_fieldName = name;
    emit changed();
}

TField *TFieldDataLink::field() const
{
    // The field is looked up by name on each call and not kept, so no pointer goes stale when the
    // source gets another dataset.
    TDataSet *ds = dataSet();
    return ds ? ds->FindField(m_fieldName) : nullptr;
}

bool TFieldDataLink::edit()
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active()) return false;
    if (ds->state() == TDataSet::State::dsEdit || ds->state() == TDataSet::State::dsInsert)
        return true;
    ds->Edit();
    // The state is checked again because Edit() may return without entering edit mode. It may also
    // throw, which the input handlers catch.
    return ds->state() == TDataSet::State::dsEdit || ds->state() == TDataSet::State::dsInsert;
}

// ---- TDBEdit

TDBEdit::TDBEdit(QWidget *parent, const QString &name)
    : QLineEdit(parent), m_link(new TFieldDataLink(this))
{
    setObjectName(name);
    shapeAsTyped(this);
    connect(m_link, &TFieldDataLink::changed, this, &TDBEdit::load);
    connect(m_link, &TFieldDataLink::fieldWritten, this, [this] { m_dirty = false; });
    // Covers a post that comes while the typed text is not committed, for instance with the focus
    // still in the edit. If the field refuses the text, the exception passes to whoever posts and
    // the text stays dirty.
    m_link->onUpdateRecord = [this] {
        if (!m_dirty) return;
        if (TField *f = m_link->field()) f->setAsString(text());
        m_dirty = false;
    };
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (m_loading) return;
        // Marked before edit(), because entering edit mode changes the state and so calls load(),
        // which keeps the typed text only when it is dirty.
        m_dirty = true;
        try {
            if (!m_link->edit()) {
                load();
                return;
            }
        } catch (...) {
            handleControlError();
            load();
            return;
        }
        // Marked again, since a fieldWritten during edit() clears the mark.
        m_dirty = true;
        emit valueChanged(t);
    });
}

void TDBEdit::setValue(const QString &value)
{
    setText(value);
    // setText() does not emit textEdited, so the mark is set by hand; the value reaches the field
    // with the next commit() or post.
    m_dirty = true;
    emit valueChanged(value);
}

void TDBEdit::load()
{
    TField *f = m_link->field();
    TDataSet *ds = m_link->dataSet();
    const bool editing =
        ds && (ds->state() == TDataSet::State::dsEdit || ds->state() == TDataSet::State::dsInsert);
    if (m_dirty && editing) return; // the user's text is not in the field yet
    // Reached with dirty text only when the dataset is not being edited, as after a cancel: the
    // typed text is then given up for the field's value.
    m_dirty = false;
    m_loading = true;
    QString shown;
    try {
        shown = f ? (hasFocus() ? f->Text() : f->DisplayText()) : QString();
    } catch (...) {
        // A name that cannot be computed now (the server is gone) shows as nothing; the error
        // reaches the user from the action that needed it.
    }
    setReadOnly(!f || f->isCalculatedOrLookup() || f->ReadOnly());
    // Before the text: a new maximum length puts the cursor back at the end of the text.
    if (f && f->Size() > 0 && f->Size() != maxLength() &&
        (f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar))
        setMaxLength(f->Size());
    // Setting an equal text would still move the cursor and clear the undo history.
    if (text() != shown) setText(shown);
    // A text longer than the edit shows its beginning, not its end.
    if (!hasFocus()) setCursorPosition(0);
    m_loading = false;
    m_dirty = false;
}

bool TDBEdit::commit()
{
    if (!m_dirty) return true;
    TField *f = m_link->field();
    if (!f) return true;
    try {
        m_link->edit();
        f->setAsString(text());
    } catch (...) {
        // The field refused the text: it keeps its value, the text stays for correcting.
        handleControlError();
        return false;
    }
    // Cleared before load(), which would otherwise return early while the dataset is in edit mode.
    m_dirty = false;
    load();
    return true;
}

void TDBEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (!m_dirty) load(); // the edit text, without the display format
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Another window coming up (a lookup dialog, a menu) leaves the typed text where it is: the
    // focus is still here when the window returns.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (!commit()) setFocus();
}

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dirty) {
        load();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key goes on only after the field took the text, so whatever Return triggers, such as
        // a default button, finds the field written.
        if (!commit()) return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(QWidget *parent, const QString &name)
    : QGroupBox(parent), m_link(new TFieldDataLink(this)), m_group(new QButtonGroup(this))
{
    setObjectName(name);
    new QGridLayout(this);
    connect(m_link, &TFieldDataLink::changed, this, &TDBRadioGroup::load);
    connect(m_group, &QButtonGroup::idClicked, this, &TDBRadioGroup::clicked);
}

void TDBRadioGroup::setItems(const QStringList &captions, const QStringList &values, int columns)
{
    m_captions = captions;
    m_values = values;
    auto *grid = static_cast<QGridLayout *>(layout());
    // Rounds up and fills column by column: 5 captions in 2 columns give (5 + 2 - 1) / 2 = 3 rows,
    // so item 4 lands in row 1, column 1. The button id is the item's index, which load() and
    // clicked() use to find its value.
    const int perColumn = (int(captions.size()) + columns - 1) / std::max(1, columns);
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions.at(i), this);
        m_group->addButton(b, i);
        grid->addWidget(b, i % perColumn, i / perColumn);
    }
    load();
}

int TDBRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void TDBRadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *b = m_group->button(index)) {
        b->setChecked(true);
        // setChecked() does not emit idClicked, so the write to the field is started here.
        clicked(index);
    }
}

void TDBRadioGroup::load()
{
    TField *f = m_link->field();
    const QString v = f ? f->AsString() : QString();
    m_loading = true;
    // Without a field v is empty, which still checks a button if the values include an empty text.
    const int at = m_values.indexOf(v);
    if (at >= 0) {
        m_group->button(at)->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    m_loading = false;
    // Many changed signals leave the value as it was; listeners hear of real changes only, after
    // m_value is updated.
    if (v != m_value) {
        m_value = v;
        emit valueChanged(v);
        if (OnChange) OnChange(this);
    }
}

void TDBRadioGroup::clicked(int index)
{
    if (m_loading) return;
    TField *f = m_link->field();
    if (!f || index < 0 || index >= m_values.size()) return;
    try {
        if (!m_link->edit()) {
            load();
            return;
        }
        f->setAsString(m_values.at(index));
    } catch (...) {
        handleControlError();
        load();
    }
}

// ---- TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent, const QString &name)
    : QComboBox(parent), m_link(new TFieldDataLink(this))
{
    setObjectName(name);
    setEditable(false);
    connect(m_link, &TFieldDataLink::changed, this, [this] {
        TField *f = m_link->field();
        if (f && f->LookupDataSet() != m_list) reload();
        load();
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, &TDBLookupComboBox::chosen);
}

void TDBLookupComboBox::setDataField(const QString &name)
{
    m_link->setDataField(name);
    reload();
}

void TDBLookupComboBox::reload()
{
    // The old connection goes first, as the one below is made on every reload and would otherwise
    // pile up.
    if (m_list) disconnect(m_list, nullptr, this, nullptr);
    TField *f = m_link->field();
    m_list = f ? f->LookupDataSet() : nullptr;
    m_loading = true;
    clear();
    if (m_list && m_list->Active()) {
        TField *key = m_list->FindField(f->LookupKeyFields());
        TField *result = m_list->FindField(f->LookupResultField());
        const int n = m_list->RecordCount();
        try {
            for (int row = 0; key && result && row < n; ++row)
                addItem(result->textOf(m_list->valueAt(row, result), true),
                        m_list->valueAt(row, key));
        } catch (...) {
            // A list that failed halfway is emptied, not shown in part.
            clear();
        }
    }
    shapeForItems(this);
    // Connected even while the list is closed, so that a later layoutReset fills it.
    if (m_list)
        connect(m_list, &TDataSet::layoutReset, this, [this] {
            reload();
            load();
        });
    m_loading = false;
}

void TDBLookupComboBox::load()
{
    TField *f = m_link->field();
    m_loading = true;
    int at = -1;
    if (f) {
        const QList<TField *> keys = f->DataSet()->fieldList(f->KeyFields());
        // Only a single-field key can be matched with an item; a null key or one not in the list
        // leaves the box without a selection.
        if (keys.size() == 1 && !keys.first()->IsNull())
            for (int i = 0; i < count() && at < 0; ++i)
                if (sameValue(itemData(i), keys.first()->Value())) at = i;
    }
    setCurrentIndex(at);
    m_loading = false;
}

void TDBLookupComboBox::chosen(int index)
{
    if (m_loading || index < 0) return;
    TField *f = m_link->field();
    if (!f) return;
    try {
        const QList<TField *> keys = f->DataSet()->fieldList(f->KeyFields());
        if (keys.size() != 1 || !m_link->edit()) return;
        // The key field is written, not the lookup field. The link reports a change of any field
        // for a lookup field, so the box is then loaded again.
        keys.first()->setValue(itemData(index));
    } catch (...) {
        handleControlError();
        load();
    }
}

// ---- TNotebook

TNotebook::TNotebook(QWidget *parent, const QString &name) : QStackedWidget(parent)
{
    setObjectName(name);
}

QWidget *TNotebook::addPage(const QString &caption)
{
    auto *page = new QWidget(this);
    page->setObjectName(caption);
    // Captions and pages are appended together, so a caption's index is its page's index; a page
    // added by addWidget() alone would break that.
    m_captions << caption;
    addWidget(page);
    return page;
}

} // namespace vxl
