// Builds a window's controls from its design, in twips (1/1440 inch).
//
// A window builds everything in its constructor:
//
//   FormBuilder ui(this);
//   ui.windowSize(15240, 10665);
//   cmdKeyGroup_ = ui.button("cmdKeyGroup", QStringLiteral("..."), {240, 120, 3855, 495});
//   connect(cmdKeyGroup_, &QPushButton::clicked, this, &frmKeySet::onKeyGroupClicked);
//   WebBrowser_ = ui.browserPane("WebBrowser", {120, 1920, 15015, 8655});
//   ui.anchorToWindow(WebBrowser_, {0, 120, 1920 + 480});  // left, width and height reserves
//   ui.exitButton("cmdExit", QStringLiteral("关闭"), {...}, ExitQuestion{QStringLiteral("确认关闭窗口吗？")});
//
// Each control's object name is its name in the design, so tests reach it
// with findChild<T>("cmdKeyGroup"); the window keeps its controls private.
// Buttons and labels keep their caption as accessible name (Qt's default).
#pragma once

#include "platform/MessageBox.h"

#include <QFont>
#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

namespace velomin::platform {
class BrowserPane;
}

namespace velomin::views {

// A place as designed: left, top, width, height in twips.
struct Twips {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// How a pane follows its window's size, run at every resize. kKeep leaves
// that value as it is. A size the pane refuses (negative, in a window made
// very small or minimised) leaves the pane where it was, silently.
struct PaneAnchor {
    static constexpr int kKeep = -1;
    int left = kKeep;          // the pane's new left
    int widthReserve = kKeep;  // new width: the window's width less this
    int heightReserve = 0;     // new height: the window's height less this (its top included)
};

// The Yes/No question (question icon) that a close button asks first.
struct ExitQuestion {
    QString text;
    platform::MsgAnswer preselected = platform::MsgAnswer::No;
};

// True when the user answers Yes.
bool AskExitQuestion(const ExitQuestion& question);

// Centres a window on the screen, keeping its size.
void CentreOnScreen(QWidget* window);

class FormBuilder {
public:
    explicit FormBuilder(QWidget* form);

    // The window's size as designed.
    void windowSize(int widthTwips, int heightTwips);

    QPushButton* button(const char* name, const QString& caption, Twips place);
    // A close button: asks the question first when there is one, then closes
    // the window.
    QPushButton* exitButton(const char* name, const QString& caption, Twips place,
                            std::optional<ExitQuestion> question = std::nullopt);
    QLabel* label(const char* name, const QString& text, Twips place);
    // A label at left, top, sized to its text in that font.
    QLabel* labelSizedToText(const char* name, const QString& text, int left, int top, const QFont& font);
    QLineEdit* textBox(const char* name, Twips place);
    // Shows "*" for each character.
    QLineEdit* passwordBox(const char* name, Twips place);
    QCheckBox* checkBox(const char* name, const QString& caption, Twips place);
    QRadioButton* option(const char* name, const QString& caption, Twips place);
    QListWidget* list(const char* name, Twips place);
    platform::BrowserPane* browserPane(const char* name, Twips place);

    void anchorToWindow(platform::BrowserPane* pane, PaneAnchor anchor);

    // "宋体" at that size, with fallbacks that carry the same characters.
    static QFont songTi(double points);

private:
    QWidget* form_;
};

}  // namespace velomin::views
