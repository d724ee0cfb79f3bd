#pragma once
// Data-aware controls: each shows one field of its data source's current record and writes what
// the user gives it back into that field. Errors raised by the field (validation, conversion)
// go to the process-wide control error handler, which the application object sets.

#include "platform/db/DataSource.h"
#include "VxlWidgetsExport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>

namespace vxl
{

// Called from inside a catch block; the handler shows the exception being handled.
VXLWIDGETS_EXPORT void setControlErrorHandler(std::function<void()> handler);
VXLWIDGETS_EXPORT void handleControlError();

// Text shaping. Latin text (Spanish with its accents, digits, the usual punctuation and
// currency signs) needs none of the font's shaping rules: laid out without them it shows the
// same glyphs, kerned by the font's kerning table but without ligatures, at a fraction of the
// cost, and a window of a hundred controls and a grid lays out hundreds of texts for every
// showing. Any other text (a name in Arabic, letters with combining accents) is shaped, as Qt
// always does. A data-aware control follows its text in any window.
VXLWIDGETS_EXPORT bool needsShaping(QStringView text);
// `font` for laying out `text`: without shaping when the text needs none.
VXLWIDGETS_EXPORT QFont fontForText(const QFont &font, QStringView text);
// Gives the widget the font its text needs; changes nothing when it has it already.
VXLWIDGETS_EXPORT void shapeFor(QWidget *widget, QStringView text);
// A line edit that follows its own text, whatever sets it (a field, the user typing).
VXLWIDGETS_EXPORT void shapeAsTyped(QLineEdit *edit);
// A combo box set by the texts of its items as they stand; call after filling it.
VXLWIDGETS_EXPORT void shapeForItems(QComboBox *combo);
// A window of the program's own captions, Latin, laid out without shaping: set before its
// controls are made, so that they inherit it, and have each control that shows data (a field,
// a list, what the user types) follow its data with the calls above.
VXLWIDGETS_EXPORT void useUnshapedText(QWidget *window);

// What every data-aware control shares: the data source and the field name.
class VXLWIDGETS_EXPORT TFieldDataLink : public QObject
{
    Q_OBJECT
public:
    explicit TFieldDataLink(QObject *owner);
    ~TFieldDataLink() override;
    void setDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_source; }
    void setDataField(const QString &name);
    const QString &DataField() const { return m_fieldName; }
    TField *field() const;
    TDataSet *dataSet() const { return m_source ? m_source->DataSet() : nullptr; }
    // Puts the dataset into edit mode (or keeps insert); false when it cannot be edited.
    bool edit();
    // Runs when the dataset is about to post: write what the control holds, or throw.
    std::function<void()> onUpdateRecord;

signals:
    void changed();      // the shown value must be read again
    void fieldWritten(); // the field itself got a new value
    void stateChanged();

private:
    void hook();
    QPointer<TDataSource> m_source;
    QString m_fieldName;
    QPointer<TDataSet> m_hooked;
    int m_hookId = 0;
};

class VXLWIDGETS_EXPORT TDBEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit TDBEdit(QWidget *parent = nullptr, const QString &name = QString());
    TFieldDataLink *link() const { return m_link; }
    void setDataSource(TDataSource *source) { m_link->setDataSource(source); }
    void setDataField(const QString &name) { m_link->setDataField(name); }
    QString value() const { return text(); }
    void setValue(const QString &value);
    // Writes the typed text into the field; false when the field refused it.
    bool commit();

signals:
    void valueChanged(const QString &value);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    TFieldDataLink *m_link;
    bool m_dirty = false;
    bool m_loading = false;
};

class VXLWIDGETS_EXPORT TDBRadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)
public:
    explicit TDBRadioGroup(QWidget *parent = nullptr, const QString &name = QString());
    TFieldDataLink *link() const { return m_link; }
    void setDataSource(TDataSource *source) { m_link->setDataSource(source); }
    void setDataField(const QString &name) { m_link->setDataField(name); }
    // Captions and the values stored for them, in item order.
    void setItems(const QStringList &captions, const QStringList &values, int columns);
    const QStringList &Items() const { return m_captions; }
    const QStringList &Values() const { return m_values; }
    int ItemIndex() const;
    void setItemIndex(int index); // as a click on that item
    QString value() const { return m_value; }
    QAbstractButton *button(int index) const { return m_group->button(index); }

    // Runs whenever the shown value changes: a click, or a record change.
    std::function<void(QObject *)> OnChange;

signals:
    void valueChanged(const QString &value);

private:
    void load();
    void clicked(int index);
    TFieldDataLink *m_link;
    QButtonGroup *m_group;
    QStringList m_captions, m_values;
    QString m_value;
    bool m_loading = false;
};

// A combo box on a lookup field: it lists the lookup dataset's result values and, when one is
// chosen, writes its key into the key field.
class VXLWIDGETS_EXPORT TDBLookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr, const QString &name = QString());
    TFieldDataLink *link() const { return m_link; }
    void setDataSource(TDataSource *source) { m_link->setDataSource(source); }
    void setDataField(const QString &name);

private:
    void reload();
    void load();
    void chosen(int index);
    TFieldDataLink *m_link;
    QPointer<TDataSet> m_list;
    bool m_loading = false;
};

class VXLWIDGETS_EXPORT TNotebook : public QStackedWidget
{
    Q_OBJECT
public:
    explicit TNotebook(QWidget *parent = nullptr, const QString &name = QString());
    QWidget *addPage(const QString &caption);
    int PageIndex() const { return currentIndex(); }
    void setPageIndex(int index) { setCurrentIndex(index); }
    QStringList Pages() const { return m_captions; }

private:
    QStringList m_captions;
};

} // namespace vxl
