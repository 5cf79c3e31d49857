// The keyword and rule pages of the member site: the keyword-group page
// posted with the member login, sixteen page buttons, and a close button
// that asks first.
#pragma once

#include "views/memberpages/MemberPagesForm.h"

namespace velomin::views {

class frmKeySet : public MemberPagesForm {
    Q_OBJECT
public:
    frmKeySet();

    // Opens the keyword-group page with the member login posted; 1.
    int qivLoginByWeb();

protected:
    void formLoad() override;
};

}  // namespace velomin::views
