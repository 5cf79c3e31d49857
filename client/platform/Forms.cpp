/*
 * Keeps one process-wide registry, keyed by window name, of window factories, modal test scripts
 * and loaded windows. Forms::form looks among the loaded windows first and otherwise builds the
 * window with its factory, records it and runs its load handler. Form::unloadForm takes the window
 * off the list, runs its unload handler, hides it and schedules its deletion. Loaded windows are
 * held as QPointers, so one deleted elsewhere reads as null and is skipped. showModal marks its
 * window modal so that closing it only ends the modal wait; the window is unloaded once, after
 * exec or the script returns.
 */
#include "platform/Forms.h"

#include "platform/Twips.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QHash>
#include <QPointer>

namespace velomin::platform {
namespace {

struct Registry {
    QHash<QString, Forms::Factory> factories;
    QHash<QString, Forms::ModalScript> scripts;
    // Loaded windows in load order, so that unloading all is predictable.
    QList<QPointer<Form>> loaded;
};

// A function-local static, created on first use and shared by every Form and Forms call.
Registry& registry() {
    static Registry r;
    return r;
}

// Null entries (windows already deleted) are skipped; the first window with that name wins.
Form* findLoaded(const QString& name) {
    for (const auto& f : registry().loaded)
        if (f && f->formName() == name) return f;
    return nullptr;
}

}  // namespace

Form::Form(const QString& name, QWidget* parent) : QDialog(parent), name_(name) {
    setObjectName(name);
}

void Form::useFixedDialogFrame(int widthTwips, int heightTwips) {
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(twipsRect(0, 0, widthTwips, heightTwips).size());
}

void Form::useSizableFrame() {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
}

void Form::unloadForm() {
    // Later calls do nothing, so the unload handler runs once even when unloadAll, showModal and a
    // close event all reach the same window.
    if (unloading_) return;
    unloading_ = true;
    // Taken off the list before the handler runs, so isLoaded and loadedNames no longer report
    // this window inside formUnload.
    registry().loaded.removeAll(QPointer<Form>(this));
    formUnload();
    // Hiding also ends a modal window's exec.
    hide();
    // Deleted only once control is back in the event loop, so callers still on the stack
    // (closeEvent, showModal) keep a live object.
    deleteLater();
}

void Form::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // A modal window is left loaded here; showModal unloads it after its wait ends.
    if (event->isAccepted() && !modal_) unloadForm();
}

void Form::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject(), closing the window without its question.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Forms::registerForm(const QString& name, Factory factory) {
    registry().factories.insert(name, std::move(factory));
}

bool Forms::isRegistered(const QString& name) {
    return registry().factories.contains(name);
}

Form* Forms::form(const QString& name) {
    if (Form* f = findLoaded(name)) return f;
    const auto it = registry().factories.constFind(name);
    if (it == registry().factories.constEnd()) return nullptr;
    // A factory may return nullptr; nothing is then recorded and the caller gets nullptr.
    Form* f = (*it)();
    if (!f) return nullptr;
    registry().loaded.append(f);
    // Recorded before formLoad, so a load handler that asks form() for its own name gets this
    // instance instead of building a second one.
    f->formLoad();
    return f;
}

bool Forms::isLoaded(const QString& name) {
    return findLoaded(name) != nullptr;
}

QStringList Forms::loadedNames() {
    QStringList names;
    for (const auto& f : registry().loaded)
        if (f) names << f->formName();
    return names;
}

void Forms::showModal(const QString& name) {
    // Guarded because the script or the modal loop may delete the window, for example through
    // reset.
    QPointer<Form> f = form(name);
    if (!f) return;
    f->modal_ = true;
    const auto script = registry().scripts.constFind(name);
    if (script != registry().scripts.constEnd()) {
        f->show();
        // Run from a copy: a script that calls setModalScript or clearModalScripts would otherwise
        // destroy the function it is running.
        const ModalScript run = *script;
        run(*f);
    } else {
        f->exec();
    }
    // Null when the window was deleted during the wait; unloadForm is then skipped.
    if (f) {
        f->unloadForm();
    }
}

void Forms::unload(const QString& name) {
    if (Form* f = findLoaded(name)) f->unloadForm();
}

void Forms::unloadAll(const QString& except) {
    // Snapshot: an unload handler may load or unload other windows.
    const QList<QPointer<Form>> snapshot = registry().loaded;
    for (const auto& f : snapshot)
        if (f && f->formName() != except) f->unloadForm();
}

void Forms::setModalScript(const QString& name, ModalScript script) {
    registry().scripts.insert(name, std::move(script));
}

void Forms::clearModalScripts() {
    registry().scripts.clear();
}

// Deletes at once, without running any unload handler; the list is emptied first so nothing finds
// a window that is being deleted.
void Forms::reset() {
    const QList<QPointer<Form>> snapshot = registry().loaded;
    registry().loaded.clear();
    for (const auto& f : snapshot)
        if (f) delete f.data();
    registry().factories.clear();
    registry().scripts.clear();
}

}  // namespace velomin::platform
