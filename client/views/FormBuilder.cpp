/*
 * Turns a window's design, given in twips, into Qt controls owned by that window. Each builder
 * call creates one control, sets its object name to the design's name and converts its place to
 * pixels. Browser panes are different: they place themselves in twips. anchorToWindow attaches one
 * PaneAnchors filter per window, and that filter recomputes every anchored pane on each resize of
 * the window. Close buttons can first ask a Yes/No question through the platform message box, and
 * close the window only on Yes.
 */
#include "views/FormBuilder.h"

#include "platform/BrowserPane.h"
#include "platform/Twips.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <vector>

namespace velomin::views {
namespace {

// Converts a design rectangle to pixels. labelSizedToText also uses it for a single point by
// passing a zero width and height.
QRect pixels(Twips t) {
    return platform::twipsRect(t.left, t.top, t.width, t.height);
}

// Shared tail of the control factories: names the control so findChild reaches it by its design
// name, places it, and returns the same pointer so each factory can return it directly.
template <class T>
T* named(T* control, const char* name, Twips place) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(pixels(place));
    return control;
}

// Applies the anchors of one window at each of its resizes.
class PaneAnchors : public QObject {
public:
    // The window is the parent, so it owns and deletes the filter. anchorToWindow searches for
    // this object name so that each window reuses one filter.
    explicit PaneAnchors(QWidget* form) : QObject(form), form_(form) {
        setObjectName(QStringLiteral("paneAnchors"));
        form->installEventFilter(this);
    }

    void add(platform::BrowserPane* pane, PaneAnchor anchor) { anchors_.push_back({pane, anchor}); }

protected:
    // Returning false lets the resize still reach the window and any other filters. Anchors are
    // applied in the order they were added.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Resize)
            for (const Entry& e : anchors_) apply(e);
        return false;
    }

private:
    struct Entry {
        // A QPointer becomes null when its pane is destroyed, so a pane deleted before its window
        // is skipped rather than touched.
        QPointer<platform::BrowserPane> pane;
        PaneAnchor anchor;
    };

    // The top always stays, left and width may stay, and the height always follows the window.
    // With anchor {0, 120, 2400} in a window of 15240 by 10665 twips, the pane moves to left 0
    // with width 15120 and height 8265.
    void apply(const Entry& e) const {
        if (!e.pane) return;
        const QRect now = e.pane->geometryTwips();
        const int width = platform::pixelsToTwips(form_->width());
        const int height = platform::pixelsToTwips(form_->height());
        const PaneAnchor& a = e.anchor;
        // A refused size keeps the pane as it was.
        e.pane->moveTwips(a.left == PaneAnchor::kKeep ? now.left() : a.left, now.top(),
                          a.widthReserve == PaneAnchor::kKeep ? now.width() : width - a.widthReserve,
                          height - a.heightReserve);
    }

    QWidget* form_;
    std::vector<Entry> anchors_;
};

}  // namespace

bool AskExitQuestion(const ExitQuestion& question) {
    return platform::MsgBox(question.text, platform::MsgIcon::Question, platform::MsgButtons::YesNo,
                            question.preselected) == platform::MsgAnswer::Yes;
}

void CentreOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

FormBuilder::FormBuilder(QWidget* form) : form_(form) {}

void FormBuilder::windowSize(int widthTwips, int heightTwips) {
    form_->resize(pixels({0, 0, widthTwips, heightTwips}).size());
}

QPushButton* FormBuilder::button(const char* name, const QString& caption, Twips place) {
    auto* b = named(new QPushButton(caption, form_), name, place);
    // Enter in a text box must not click the first button of the window.
    b->setAutoDefault(false);
    return b;
}

QPushButton* FormBuilder::exitButton(const char* name, const QString& caption, Twips place,
                                     std::optional<ExitQuestion> question) {
    QPushButton* b = button(name, caption, place);
    QWidget* form = form_;
    // The form is the connection's context, so the connection ends with the window. The optional
    // question is captured by value, so the caller's copy need not outlive this call.
    QObject::connect(b, &QPushButton::clicked, form, [form, question] {
        if (!question || AskExitQuestion(*question)) form->close();
    });
    return b;
}

QLabel* FormBuilder::label(const char* name, const QString& text, Twips place) {
    return named(new QLabel(text, form_), name, place);
}

QLabel* FormBuilder::labelSizedToText(const char* name, const QString& text, int left, int top,
                                      const QFont& font) {
    auto* l = new QLabel(text, form_);
    l->setObjectName(QString::fromLatin1(name));
    // The font must be set before adjustSize so the label is measured in it. Only the top-left of
    // the converted rectangle is used; the size comes from the text.
    l->setFont(font);
    l->adjustSize();
    l->move(pixels({left, top, 0, 0}).topLeft());
    return l;
}

QLineEdit* FormBuilder::textBox(const char* name, Twips place) {
    return named(new QLineEdit(form_), name, place);
}

QLineEdit* FormBuilder::passwordBox(const char* name, Twips place) {
    QLineEdit* box = textBox(name, place);
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}

QCheckBox* FormBuilder::checkBox(const char* name, const QString& caption, Twips place) {
    return named(new QCheckBox(caption, form_), name, place);
}

QRadioButton* FormBuilder::option(const char* name, const QString& caption, Twips place) {
    return named(new QRadioButton(caption, form_), name, place);
}

QListWidget* FormBuilder::list(const char* name, Twips place) {
    return named(new QListWidget(form_), name, place);
}

platform::BrowserPane* FormBuilder::browserPane(const char* name, Twips place) {
    platform::BrowserPane* pane = platform::createBrowserPane(form_);
    pane->setObjectName(QString::fromLatin1(name));
    // Both the pane object and its view widget carry the design name, so a search by that name
    // finds either one. A pane without a view keeps the name on the pane alone.
    if (QWidget* view = pane->widget()) view->setObjectName(QString::fromLatin1(name));
    // Placed through the pane's own twips call rather than pixels(), as the anchors do later.
    pane->moveTwips(place.left, place.top, place.width, place.height);
    return pane;
}

void FormBuilder::anchorToWindow(platform::BrowserPane* pane, PaneAnchor anchor) {
    // Looks only at direct children, by the name the PaneAnchors constructor sets. The filter is
    // created on the first anchored pane and reused after that.
    auto* anchors = dynamic_cast<PaneAnchors*>(
        form_->findChild<QObject*>(QStringLiteral("paneAnchors"), Qt::FindDirectChildrenOnly));
    if (!anchors) anchors = new PaneAnchors(form_);
    anchors->add(pane, anchor);
}

QFont FormBuilder::songTi(double points) {
    QFont font;
    // Families are tried in list order, so the first one available on the system is used.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(points);
    return font;
}

}  // namespace velomin::views
