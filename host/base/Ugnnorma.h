#pragma once
// The base framework's session globals and the application object that owns the module's forms
// and shows its errors. The frame of the maintenance windows is in UgnnormaForm.h.

#include "VorlixBaseExport.h"
#include "platform/remote/ServerRegistry.h"
#include "platform/rtl/StringList.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class ModuleUnits;

// Session globals, written by the host and, from the module's Session (Session.h), by the load.
extern VORLIXBASE_EXPORT int32_t gHandleTareas;
extern VORLIXBASE_EXPORT QString gStParSrv, gStParUsu, gStParPas, gStParEmp, gStParHpv;
extern VORLIXBASE_EXPORT vxl::TStringList *gSlParams;
extern VORLIXBASE_EXPORT QString gStAliasCnx, gStProtocolo;
extern VORLIXBASE_EXPORT QString gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet,
    gStPublicKeyToken;
extern VORLIXBASE_EXPORT QString gStVersionCliente, gStFechaCliente;
extern VORLIXBASE_EXPORT QString gStNombProg;
extern VORLIXBASE_EXPORT QString gStCodiUsua, gStCodiEmpr, gStTipoUsuario, gStPassUsua;

namespace Ugnnorma
{
// The list is the package's: a new one replaces (and frees) the one before.
VORLIXBASE_EXPORT void assignParams(std::unique_ptr<vxl::TStringList> list);
VORLIXBASE_EXPORT void initialization();
VORLIXBASE_EXPORT void finalization();
VORLIXBASE_EXPORT bool initialized();
// The package's units (Ugnnorma, Montoescrito and the control kit's), and at shut-down the
// pictures and kept connections, which go last while the application is still there.
VORLIXBASE_EXPORT void registerUnits(ModuleUnits &units);
} // namespace Ugnnorma

namespace Montoescrito
{
VORLIXBASE_EXPORT void initialization();
VORLIXBASE_EXPORT void finalization();
VORLIXBASE_EXPORT bool initialized();
} // namespace Montoescrito

// The application object of the module: Tag holds the current company code, Handle the owner
// window, and it creates the module's forms and data modules and shows their errors.
class VORLIXBASE_EXPORT TApplication : public QObject
{
    Q_OBJECT
public:
    TApplication();

    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int32_t Handle() const { return m_handle; }
    void setHandle(int32_t handle) { m_handle = handle; }
    QWidget *MainForm() const { return m_mainForm; }
    void setMainForm(QWidget *form) { m_mainForm = form; }

    // The form factory: the reference is set before the object's OnCreate runs, so a failing
    // OnCreate leaves a living object behind, freed at unload.
    template <class T, class... Args> void CreateForm(T *&reference, Args &&...args)
    {
        reference = new T(std::forward<Args>(args)...);
        emit componentCreated(reference);
        reference->DoCreate();
    }

    // Shows the exception being handled (call from a catch block) and swallows it.
    void HandleException();
    // The message leads; the detail (the database's own text), when there is one, is kept apart
    // from it: behind the box's details button, on its own line of the error stream.
    void ShowException(const QString &message, const QString &detail = QString());
    // Something the user should know that is not an error (a file others may read).
    void ShowWarning(const QString &message);
    // Tests and hosts may take the messages (errors and warnings) instead of a box; the detail
    // of the last one shown stays in lastDetail().
    void setExceptionSink(std::function<void(const QString &)> sink) { m_sink = std::move(sink); }
    const QString &lastDetail() const { return m_lastDetail; }
    // Warnings may go elsewhere than errors (a script counts errors only); without a sink of
    // their own they go where errors go.
    void setWarningSink(std::function<void(const QString &)> sink)
    {
        m_warningSink = std::move(sink);
    }
    // Asks a question in a box with one button per answer, in the order given; each answer's
    // "&" marks the letter that chooses it, Enter chooses defaultAnswer and Escape escapeAnswer.
    // Returns the index of the answer. Where nobody can answer (offscreen, minimal) the answer
    // is headlessAnswer; tests and hosts may answer instead (a yes/no sink answers yes with
    // defaultAnswer and no with escapeAnswer).
    int Ask(const QString &question, const QStringList &answers, int defaultAnswer,
            int escapeAnswer, int headlessAnswer);
    void setAskSink(std::function<int(const QString &, const QStringList &)> sink)
    {
        m_ask = std::move(sink);
    }
    // A question answered "Sí" or "No"; Enter answers yes only when defaultYes.
    bool Confirm(const QString &question, bool headlessAnswer, bool defaultYes = true);
    // Whether Ask answers without a box of its own (a sink, a host, nobody to see it): a
    // window with a dialog of its own asks through Ask then.
    bool answersForUser() const { return m_ask || m_confirm || nobodyToAsk(); }
    // Whether a question would get its headless answer: no sink and nobody to see a box.
    bool nobodyAnswers() const { return !m_ask && !m_confirm && nobodyToAsk(); }
    void setConfirmSink(std::function<bool(const QString &)> sink) { m_confirm = std::move(sink); }
    // Shows questions and errors in their boxes even where nobody would see them: for tests that
    // answer the boxes with the keyboard.
    void setAlwaysShowBoxes(bool always) { m_alwaysShowBoxes = always; }

signals:
    void componentCreated(QObject *component);

private:
    int m_tag = 0;
    int32_t m_handle = 0;
    QWidget *m_mainForm = nullptr;
    std::function<void(const QString &)> m_sink;
    QString m_lastDetail;
    std::function<void(const QString &)> m_warningSink;
    std::function<bool(const QString &)> m_confirm;
    std::function<int(const QString &, const QStringList &)> m_ask;
    bool m_alwaysShowBoxes = false;
    bool nobodyToAsk() const;
};

VORLIXBASE_EXPORT TApplication *Application();

// Runs f; an exception is shown by the application object and false returned.
VORLIXBASE_EXPORT bool guarded(const std::function<void()> &f);
