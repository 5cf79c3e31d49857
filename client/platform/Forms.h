// Windows of the client. Each exists once and is addressed by its name:
// using a window that is not loaded loads it (creates it and runs its load
// handler); closing a window unloads it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

namespace velomin::platform {

class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(const QString& name, QWidget* parent = nullptr);
    const QString& formName() const { return name_; }

    // Closes and unloads the window (modal or not).
    void unloadForm();

    // Fixed dialog border of that size (twips), with a title and a close
    // button only, kept out of the task bar (a tool window to the window
    // manager).
    void useFixedDialogFrame(int widthTwips, int heightTwips);
    // A sizable window with minimise and maximise buttons.
    void useSizableFrame();

protected:
    // The window's Load and Unload events; each runs once per loaded instance.
    virtual void formLoad() {}
    virtual void formUnload() {}

    void closeEvent(QCloseEvent* event) override;
    // Escape closes no window: each closes by its own close button or its
    // title bar, with the question its close button asks.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class Forms;
    QString name_;
    bool modal_ = false;
    bool unloading_ = false;
};

class Forms {
public:
    using Factory = std::function<Form*()>;
    // A test stands in for the user while a window is shown modally.
    using ModalScript = std::function<void(Form&)>;

    static void registerForm(const QString& name, Factory factory);
    static bool isRegistered(const QString& name);

    // The loaded window, loading it first; nullptr when no such window is built.
    static Form* form(const QString& name);
    template <class T>
    static T* get(const QString& name) {
        return qobject_cast<T*>(form(name));
    }
    static bool isLoaded(const QString& name);
    static QStringList loadedNames();

    // Shows the window modally (loading it first) and returns after it is
    // closed; the window is then unloaded. A window that is not built shows
    // nothing.
    static void showModal(const QString& name);

    static void unload(const QString& name);
    // Unloads every loaded window, each once, except the one named.
    static void unloadAll(const QString& except = QString());

    static void setModalScript(const QString& name, ModalScript script);
    static void clearModalScripts();
    // Forgets every window and factory (tests).
    static void reset();
};

}  // namespace velomin::platform
