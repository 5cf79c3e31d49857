// The install hint shown at start-up when runtime components are missing.
#pragma once

#include "platform/Forms.h"

namespace velomin::views {

class frmFileMsg : public platform::Form {
    Q_OBJECT
public:
    frmFileMsg();

    static QString HintText();

protected:
    void formLoad() override;

private:
    void onCmdFilePageClicked();
};

}  // namespace velomin::views
