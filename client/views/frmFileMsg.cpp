/*
 * Shows the install hint in a fixed-size dialog. The dialog has a button that opens the download
 * page and a default "继续" button that closes it. HintText is static, so the text can be built
 * without the window. It reads the product site base from CurrentSiteBases on each call, so the
 * address it names follows the current site setting.
 */
#include "views/frmFileMsg.h"

#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/ClockRandom.h"
#include "platform/Shell.h"
#include "views/FormBuilder.h"
#include "views/FormNames.h"

#include <QLabel>
#include <QPushButton>

namespace velomin::views {

frmFileMsg::frmFileMsg() : Form(formname::frmFileMsg) {
    setWindowTitle(QStringLiteral("安装提示"));
    useFixedDialogFrame(9915, 7170);
    FormBuilder ui(this);

    // The label holds plain text, not an image; word wrap and the top-left alignment keep the long
    // text inside its 9225 by 5205 twip box.
    QLabel* imgFileHelp = ui.label("imgFileHelp", HintText(), {360, 360, 9225, 5205});
    imgFileHelp->setWordWrap(true);
    imgFileHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imgFileHelp->setFrameShape(QFrame::StyledPanel);
    imgFileHelp->setMargin(8);

    QPushButton* cmdFilePage = ui.button("cmdFilePage", QStringLiteral("进入软件下载页面 ..."), {360, 5880, 2655, 495});
    connect(cmdFilePage, &QPushButton::clicked, this, &frmFileMsg::onCmdFilePageClicked);
    // Made the default so Enter closes the hint.
    ui.exitButton("cmdSetupMsg", QStringLiteral("继续"), {6930, 5880, 2655, 495})->setDefault(true);
}

// The site address is inserted between the two literal parts on each call.
QString frmFileMsg::HintText() {
    // Names what this build loads at run time, not the files of other systems.
    return QStringLiteral(
               "本电脑可能缺少以下组件，或者客户端软件不是通过安装程序安装的，请安装这些组件：\n\n"
               "1. 客户端需要 Qt 6 WebEngine 浏览器组件（QtWebEngineProcess 辅助进程、资源文件和简体中文语言包）"
               "以及 GBK 字符转换组件（iconv）。从产品网站下载的软件包中有客户端管理文件夹及安装程序，"
               "它会安装客户端和这些组件。\n\n"
               "2. 客户端需要与它一起构建的 Qt 6 WebEngine 版本，其他版本不能代替；"
               "不同版本可以同时安装，但不能互相替代。\n\n"
               "3. 下载和详细说明请见产品网站的页面 ") +
           CurrentSiteBases().product +
           QStringLiteral("/iis.asp 。\n\n"
                          "4. 如有不明之处，请联系我们的客服人员。");
}

void frmFileMsg::formLoad() {
    CentreOnScreen(this);
}

// The address is built on each click from nClientVersion and the current time.
void frmFileMsg::onCmdFilePageClicked() {
    // A refused address or a missing handler is ignored; the hint stays open.
    platform::OpenWebAddress(DownloadPageUrl(nClientVersion, platform::Now()));
}

}  // namespace velomin::views
