// The member site's batch firewall-log pages: start page, batch summary, log
// view, password setting and customer query, in one pane.
#pragma once

#include "views/memberpages/MemberPagesForm.h"

namespace velomin::views {

class frmBatchSerLog : public MemberPagesForm {
    Q_OBJECT
public:
    frmBatchSerLog();

protected:
    // The start page, posted with the member login when a member is logged
    // in, else by GET.
    void formLoad() override;

private:
    void login();
};

}  // namespace velomin::views
