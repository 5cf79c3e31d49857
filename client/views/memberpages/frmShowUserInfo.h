// The member site's pages of saved server logins: the list posted with the
// member login at load, the list and adding pages by their buttons.
#pragma once

#include "views/memberpages/MemberPagesForm.h"

namespace velomin::views {

class frmShowUserInfo : public MemberPagesForm {
    Q_OBJECT
public:
    frmShowUserInfo();

protected:
    void formLoad() override;
};

}  // namespace velomin::views
